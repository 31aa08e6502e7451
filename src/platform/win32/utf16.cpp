/*
 * Converts between UTF-8 and UTF-16 in two calls, one to measure and one to fill; empty input or a
 * failed measurement gives an empty string.
 */
#include "platform/win32/utf16.h"

#include <windows.h>

#include <cwchar>

namespace quorvane::platform {

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  // With the length given, no terminator is counted: "é" is 2 bytes in, 1 unit out. Flags of 0
  // replace malformed bytes instead of failing.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr,
                      nullptr);
  return narrow;
}

// std::wstring cannot be built from null.
std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring(text)) : std::string(); }

}  // namespace quorvane::platform
