#pragma once
// The user's special folders. Only the videos folder is asked for: it is
// where recordings go until the user picks another folder.

#include <string>

namespace quorvane::platform {

// The number that names the user's videos folder.
inline constexpr int CSIDL_MYVIDEO = 0x0E;

// The file-system path of the special folder `csidl`, without a trailing
// "/"; empty when the folder is unknown or cannot be resolved. For
// CSIDL_MYVIDEO: XDG_VIDEOS_DIR from user-dirs.dirs in $XDG_CONFIG_HOME (or
// ~/.config), else $HOME/Videos. The folder need not exist.
std::string GetSpecialFolderPath(int csidl);

// The videos folder from the text of a user-dirs.dirs file and the home
// folder: the value of XDG_VIDEOS_DIR, "$HOME/..." or absolute, unquoted and
// unescaped; "$HOME/Videos" when the file does not set it usably. Empty when
// `home` is empty and the file gives no absolute path.
std::string ResolveVideosFolder(const std::string& user_dirs_text, const std::string& home);

}  // namespace quorvane::platform
