#pragma once
// Loads a shared library (a .so on Linux, a DLL on Windows) for the rest of
// the process's life and finds one function in it: the program's windows come
// from such a library, loaded only when they are needed.

#include <string>

namespace quorvane::platform {

// The address of `symbol` in the library at `path` (UTF-8, a full path). The
// library stays loaded until the process ends. nullptr with `error` set to a
// readable reason when the library cannot be loaded or lacks the symbol.
void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string* error);

}  // namespace quorvane::platform
