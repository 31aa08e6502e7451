/*
 * Picks the settings folder from the environment, with the account database as fallback for the
 * home folder. The rule itself takes plain strings, so it reads no environment.
 */
#include "platform/settings_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/config_home.h"

namespace quorvane::platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $HOME, or the account's home folder when it is not set.
std::string HomeFolder() {
  if (std::string home = Environment("HOME"); !home.empty()) return home;
  // The entry lies in storage the library reuses, so the path is copied into the returned string
  // at once.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

}  // namespace

std::string ConfigHomeSettingsFolder(const std::string& xdg_config_home, const std::string& home) {
  if (!xdg_config_home.empty() && xdg_config_home.front() == '/') return xdg_config_home + "/quorvane";
  if (home.empty() || home.front() != '/') return {};
  return home + "/.config/quorvane";
}

std::string UserSettingsFolder() {
  return ConfigHomeSettingsFolder(Environment("XDG_CONFIG_HOME"), HomeFolder());
}

// Also false when the folder does not exist; access checks with the real user id.
bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace quorvane::platform
