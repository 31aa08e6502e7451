/*
 * Finds the user's videos folder. GetSpecialFolderPath locates and reads user-dirs.dirs, then
 * ResolveVideosFolder scans its text line by line and has ValuePath decode each matching value. A
 * missing or unreadable file just leaves the text empty, which leads to the default below the home
 * folder.
 */
#include "platform/videos_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/linux/user_dirs.h"

namespace quorvane::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // The entry's strings live in `buffer`, so pw_dir is copied into `home` before the buffer goes
  // away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir) {
    home = result->pw_dir;
  }
  return home;
}

// A lone "/" is kept, so the root does not turn into an empty path; "/a//" becomes "/a".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path a user-dirs.dirs value stands for: the file holds shell-quoted
// text that is either "$HOME/..." or absolute; anything else is unusable.
std::optional<std::string> ValuePath(std::string_view raw, const std::string& home) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  std::string value;
  bool closed = false;
  for (size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // A backslash takes the next character literally, so an escaped quote does not end the value.
    if (c == '\\' && i + 1 < raw.size()) {
      value += raw[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // The name must end right there or at a slash: "$HOME/Clips" matches, "$HOMEX/Clips" does not
  // and is then refused for not being absolute.
  if (value.compare(0, kHome.size(), kHome) == 0 &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    if (home.empty()) return std::nullopt;
    // With home "/home/u/" and the value "$HOME/Clips/" this gives "/home/u/Clips".
    return WithoutTrailingSlashes(WithoutTrailingSlashes(home) + value.substr(kHome.size()));
  }
  if (!value.empty() && value.front() == '/') return WithoutTrailingSlashes(value);
  return std::nullopt;
}

}  // namespace

std::string ResolveVideosFolder(const std::string& user_dirs_text, const std::string& home) {
  std::istringstream lines(user_dirs_text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    }
    constexpr std::string_view kKey = "XDG_VIDEOS_DIR=";
    // The key must start the trimmed line, so a line commented out with "#" is passed over.
    if (text.substr(0, kKey.size()) != kKey) continue;
    // As in the shell that the file is written for, the last setting wins.
    if (auto path = ValuePath(text.substr(kKey.size()), home)) found = std::move(path);
  }
  // An unusable later setting does not clear an earlier usable one, because `found` changes only
  // when ValuePath succeeds.
  if (found) return *found;
  if (home.empty()) return {};
  return WithoutTrailingSlashes(home) + "/Videos";
}

std::string GetSpecialFolderPath(int csidl) {
  if (csidl != CSIDL_MYVIDEO) return {};
  const std::string home = HomeFolder();
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (config.empty() || config.front() != '/') {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::string text;
  std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
  if (file) {
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
  }
  return ResolveVideosFolder(text, home);
}

}  // namespace quorvane::platform
