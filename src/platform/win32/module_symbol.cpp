/*
 * Loads a DLL named by a UTF-8 path and looks up one export in it, giving its address, or null
 * with the reason in `error`.
 */
#include "platform/module_symbol.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

namespace {

std::string LastErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocated the text itself, so it is copied out before LocalFree; a code without
  // a system message gives "error 1234" instead.
  std::string out = n > 0 ? WideToUtf8(std::wstring(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string* error) {
  std::wstring wide = Utf8ToWide(path);
  // The altered search path needs backslashes: C:/a/b.dll becomes C:\a\b.dll.
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // A full path: the DLL's own imports are looked up in its folder first,
  // never in the current folder.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    *error = LastErrorText(GetLastError());
    return nullptr;
  }
  FARPROC address = GetProcAddress(module, symbol);
  if (address == nullptr) {
    *error = std::string("no entry ") + symbol;
    return nullptr;
  }
  // The module stays loaded, as the address holds only while it is.
  return reinterpret_cast<void*>(address);
}

}  // namespace quorvane::platform
