// The user's videos folder on Windows, from the shell.
#include "platform/videos_folder.h"

#include "platform/win32/known_folder.h"

namespace quorvane::platform {

std::string GetSpecialFolderPath(int csidl) {
  if (csidl != CSIDL_MYVIDEO) return {};
  return KnownFolderPath(FOLDERID_Videos);
}

}  // namespace quorvane::platform
