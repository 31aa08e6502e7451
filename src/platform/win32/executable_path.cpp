/*
 * Finds the running program's path as UTF-8 with forward slashes, or empty when Windows fails.
 */
#include "platform/executable_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

std::string RunningExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A truncated path fills the buffer and returns its size, so 260 of 260 retries with 520.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path = WideToUtf8(buffer);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace quorvane::platform
