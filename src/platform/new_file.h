#pragma once
// Creating a file that must not exist yet. The test for an existing name and
// the creation are one step of the file system, so that of two programs
// asking for the same name at the same moment exactly one gets it, and a
// file that is already there is never opened, let alone emptied.

#include <string>

namespace quorvane::platform {

// Creates `path` (UTF-8) as a new, empty file and closes it again. Returns 0,
// EEXIST when something of that name is already there, or the system's
// error number (errno values, also on Windows) for any other failure.
int CreateNewFile(const std::string& path);

}  // namespace quorvane::platform
