#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvane::platform {
namespace {

// A settings file is a few hundred bytes; anything larger than this is not
// one of ours and is treated as unreadable rather than loaded into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

enum class ReadStatus { kOk, kMissing, kUnreadable };

ReadStatus ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kUnreadable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    return ReadStatus::kUnreadable;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return ReadStatus::kUnreadable;
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > static_cast<size_t>(kMaxFileSize)) {
      content.clear();
      return ReadStatus::kUnreadable;
    }
  }
  return ReadStatus::kOk;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Section and key names match without regard to ASCII case, as profile files
// always have; values are returned exactly as stored.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct Line {
  std::string text;  // without its line break
  std::string eol;   // "\n", "\r\n" or "" (last line without a break)
};

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // for keys
};

ParsedLine Parse(std::string_view text, bool first_line) {
  if (first_line && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  const std::string_view trimmed = TrimBlanks(text);
  ParsedLine parsed;
  if (trimmed.empty() || trimmed.front() == ';') return parsed;
  if (trimmed.front() == '[') {
    std::string_view inner = trimmed.substr(1);
    const auto close = inner.find(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    parsed.kind = LineKind::kSection;
    parsed.name = TrimBlanks(inner);
    return parsed;
  }
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.name = TrimBlanks(trimmed.substr(0, equals));
  if (parsed.name.empty()) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.value = TrimBlanks(trimmed.substr(equals + 1));
  return parsed;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    const auto newline = content.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back(Line{content.substr(start), ""});
      break;
    }
    size_t end = newline;
    std::string eol = "\n";
    if (end > start && content[end - 1] == '\r') {
      --end;
      eol = "\r\n";
    }
    lines.push_back(Line{content.substr(start, end - start), eol});
    start = newline + 1;
  }
  return lines;
}

// Where a section's lines are: [header, end) with end the next header or the
// end of the file. Only the first section of that name counts.
struct SectionSpan {
  size_t header = 0;
  size_t end = 0;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine p = Parse(lines[i].text, i == 0);
    if (p.kind != LineKind::kSection || !SameName(p.name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && Parse(lines[end].text, false).kind != LineKind::kSection) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

// The first line of the section that sets `key` (a later duplicate is
// ignored, as profile readers do).
std::optional<size_t> FindKey(const std::vector<Line>& lines, const SectionSpan& span,
                              std::string_view key) {
  for (size_t i = span.header + 1; i < span.end; ++i) {
    const ParsedLine p = Parse(lines[i].text, false);
    if (p.kind == LineKind::kKey && SameName(p.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> LookUp(const std::string& path, const std::string& section,
                                  const std::string& key) {
  std::string content;
  if (ReadWholeFile(path, content) != ReadStatus::kOk) return std::nullopt;
  const std::vector<Line> lines = SplitLines(content);
  const auto span = FindSection(lines, section);
  if (!span) return std::nullopt;
  const auto index = FindKey(lines, *span, key);
  if (!index) return std::nullopt;
  return std::string(Parse(lines[*index].text, *index == 0).value);
}

// Decimal, or hexadecimal after "0x", "0X" or "$", with an optional sign.
// Hexadecimal covers the whole 32-bit pattern (0xFFFFFFFF is -1).
std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    base = 16;
    text.remove_prefix(2);
  } else if (text.substr(0, 1) == "$") {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  auto bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

// A line break inside a value would end the line early and turn the rest
// into lines of their own (other keys, even sections); only the part before
// the first break is stored.
std::string SingleLine(const std::string& value) {
  const auto cut = value.find_first_of("\r\n");
  return cut == std::string::npos ? value : value.substr(0, cut);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces `target` with `content` so that a reader (or a crash) sees either
// the old file or the new one, never a part: a new file in the same folder,
// flushed, then renamed over the old one.
bool ReplaceFile(const std::string& target, const std::string& content) {
  std::string folder = ".";
  std::string base = target;
  if (const auto slash = target.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  if (base.empty()) return false;

  struct stat old {};
  const bool had_file = ::stat(target.c_str(), &old) == 0;
  if (had_file && !S_ISREG(old.st_mode)) return false;

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    // New files get 0666 less the umask, like any file the program creates.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return false;
  }
  if (raw_fd < 0) return false;
  FileDescriptor fd(raw_fd);

  bool ok = true;
  if (had_file) {
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    // Keep the owner when we may (running as another user than the file's).
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
    }
  }
  // Flushed before the rename, so that after a crash the name holds either
  // the old content or the whole new content.
  ok = ok && WriteAll(fd.get(), content) && ::fdatasync(fd.get()) == 0;
  ok = (fd.Close() == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The file the path names: a symbolic link is followed, so that writing
// updates the linked file instead of replacing the link.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  auto value = LookUp(path_, section, key);
  return value ? *value : def;
}

int32_t ProfileFile::ReadInteger(const std::string& section, const std::string& key,
                                 int32_t def) const {
  const auto value = LookUp(path_, section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

bool ProfileFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileFile::WriteInteger(const std::string& section, const std::string& key,
                               int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void ProfileFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  const ProfileWriteError failure("Unable to write to " + path_);
  const std::string target = ResolveTarget(path_);

  std::string content;
  // A file we cannot read is not rewritten: that would lose what it holds.
  if (ReadWholeFile(target, content) == ReadStatus::kUnreadable) throw failure;

  std::vector<Line> lines = SplitLines(content);
  std::string eol = "\n";
  for (const auto& line : lines) {
    if (!line.eol.empty()) {
      eol = line.eol;
      break;
    }
  }
  const std::string entry = key + "=" + SingleLine(value);

  auto insert_at = [&](size_t position, std::vector<Line> added) {
    // The line before the insertion point needs a break of its own.
    if (position > 0 && lines[position - 1].eol.empty()) lines[position - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  };

  if (const auto span = FindSection(lines, section)) {
    if (const auto index = FindKey(lines, *span, key)) {
      lines[*index].text = entry;
    } else {
      // After the section's last non-blank line, so blank separators stay last.
      size_t position = span->end;
      while (position > span->header + 1 && TrimBlanks(lines[position - 1].text).empty()) {
        --position;
      }
      insert_at(position, {Line{entry, eol}});
    }
  } else {
    insert_at(lines.size(), {Line{"[" + section + "]", eol}, Line{entry, eol}});
  }

  std::string updated;
  updated.reserve(content.size() + entry.size() + section.size() + 8);
  for (const auto& line : lines) updated += line.text + line.eol;
  if (!ReplaceFile(target, updated)) throw failure;
}

}  // namespace quorvane::platform
