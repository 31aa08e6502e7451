// The user's special folders on Windows, from the shell.
#include "platform/videos_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

std::string GetSpecialFolderPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  // "/" between folders, as the program joins its paths.
  std::string folder = WideToUtf8(path);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

}  // namespace quorvane::platform
