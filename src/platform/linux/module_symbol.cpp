#include "platform/module_symbol.h"

#include <dlfcn.h>

namespace quorvane::platform {

void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string* error) {
  // Local binding: the module's own copies of the layers below the windows
  // stay its own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = ::dlerror();
    return nullptr;
  }
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) *error = std::string("no entry ") + symbol;
  return address;
}

}  // namespace quorvane::platform
