#pragma once
// The program's arguments as UTF-8, as the rest of the program takes text.

#include <string>
#include <vector>

namespace quorvane::platform {

// argv as given on Linux. On Windows, where main's argv is in the system's
// code page, the arguments are read again from the wide command line; the
// console is also set to show UTF-8 output there.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace quorvane::platform
