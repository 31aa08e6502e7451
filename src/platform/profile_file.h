#pragma once
// A settings (INI) file with the profile-file rules the program relies on:
// sections in brackets, one "key=value" line per key; a missing file, section
// or key reads as the caller's default; each write updates the file on disk
// at once and fails with ProfileWriteError ("Unable to write to <path>").

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvane::platform {

class ProfileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProfileFile {
 public:
  explicit ProfileFile(std::string path);
  const std::string& FileName() const { return path_; }

  // Integers: decimal, or hexadecimal with a "0x" or "$" prefix; anything else
  // gives `def`.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Read as an integer; non-zero is true.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

 private:
  std::string path_;
};

}  // namespace quorvane::platform
