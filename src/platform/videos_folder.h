#pragma once
// The user's special folders. Only the videos folder is asked for: it is
// where recordings go until the user picks another folder.

#include <string>

namespace quorvane::platform {

// The number that names the user's videos folder.
inline constexpr int CSIDL_MYVIDEO = 0x0E;

// The file-system path of the special folder `csidl`, without a trailing
// "/"; empty when the folder is unknown or cannot be resolved. For
// CSIDL_MYVIDEO: on Linux XDG_VIDEOS_DIR from user-dirs.dirs in
// $XDG_CONFIG_HOME (or ~/.config), else $HOME/Videos; on Windows the shell's
// Videos folder. The folder need not exist.
std::string GetSpecialFolderPath(int csidl);

}  // namespace quorvane::platform
