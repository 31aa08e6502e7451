#pragma once
// The XDG base directory rule for the settings folder, apart from the
// environment so that it can be tested.

#include <string>

namespace quorvane::platform {

// `xdg_config_home` + "/quorvane" when it is an absolute path (a relative one
// is invalid and ignored, as the base directory rules say), else `home` +
// "/.config/quorvane"; empty when neither gives an absolute folder.
std::string ConfigHomeSettingsFolder(const std::string& xdg_config_home, const std::string& home);

}  // namespace quorvane::platform
