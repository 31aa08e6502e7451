#pragma once
// Where the program keeps its settings when it is not a portable copy, and
// whether a portable copy can keep them beside itself.

#include <string>

namespace quorvane::platform {

// The account's own folder for this program's settings, by the system's
// rule, with "/" between folders and no trailing "/": on Linux
// $XDG_CONFIG_HOME/quorvane (an absolute $XDG_CONFIG_HOME only), else
// ~/.config/quorvane; on Windows the roaming application data folder's
// Quorvane. Empty when the system names no such folder. The folder need not
// exist.
std::string UserSettingsFolder();

// Whether this process may write into `folder` (UTF-8).
bool FolderWritable(const std::string& folder);

}  // namespace quorvane::platform
