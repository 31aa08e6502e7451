#pragma once
// Where the running program's executable is.

#include <string>

namespace quorvane::platform {

// The executable's full path, UTF-8: /proc/self/exe on Linux, the module's
// file name on Windows with "/" between folders (as the rest of the program
// joins paths). Empty when it cannot be read.
std::string RunningExecutablePath();

}  // namespace quorvane::platform
