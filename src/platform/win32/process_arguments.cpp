/*
 * Rebuilds the arguments as UTF-8 from the wide command line, with `argv` as the fallback, and
 * sets the console's output to UTF-8.
 */
#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/utf16.h"

namespace quorvane::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  // One block holds the array and its strings.
  LocalFree(wide);
  return args;
}

}  // namespace quorvane::platform
