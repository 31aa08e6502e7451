#pragma once
// Text at the Win32 edge: the program keeps UTF-8 everywhere, Win32's wide
// functions take and give UTF-16.

#include <string>

namespace quorvane::platform {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);

}  // namespace quorvane::platform
