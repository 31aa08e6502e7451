#pragma once
// The shell's known folders (SHGetKnownFolderPath) as UTF-8 paths.

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace quorvane::platform {

// The path of the known folder `id`, with "/" between folders and no
// trailing "/"; empty when the shell cannot name it.
std::string KnownFolderPath(REFKNOWNFOLDERID id);

}  // namespace quorvane::platform
