#include "platform/win32/known_folder.h"

#include <algorithm>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

std::string KnownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // The shell allocates the path; it is freed on every outcome.
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::string folder = SUCCEEDED(result) && path != nullptr ? WideToUtf8(path) : std::string();
  CoTaskMemFree(path);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 3 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace quorvane::platform
