#pragma once
// The XDG user-dirs.dirs file's videos folder, apart from the environment so
// that it can be tested.

#include <string>

namespace quorvane::platform {

// The videos folder from the text of a user-dirs.dirs file and the home
// folder: the value of XDG_VIDEOS_DIR, "$HOME/..." or absolute, unquoted and
// unescaped; "$HOME/Videos" when the file does not set it usably. Empty when
// `home` is empty and the file gives no absolute path.
std::string ResolveVideosFolder(const std::string& user_dirs_text, const std::string& home);

}  // namespace quorvane::platform
