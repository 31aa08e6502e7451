#include "app/exe/window_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/exe/windows_entry.h"
#include "app/pub.h"

namespace quorvane::app {
namespace {

// The module's full path, or empty when it is in neither folder.
std::string FindWindowModule(const std::string& app_dir, const char* installed_dir) {
  const std::string candidates[] = {
      app_dir + kWindowsModuleName,
      (std::filesystem::path(app_dir + installed_dir) / kWindowsModuleName).lexically_normal().string(),
  };
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace

int RunWindowModule(int argc, char** argv, const char* installed_dir) {
  const std::string executable = ExecutablePath();
  const std::string module =
      executable.empty() ? std::string() : FindWindowModule(AppDirOf(executable), installed_dir);
  if (module.empty()) {
    std::fprintf(stderr,
                 "quorvane: the windows' module %s is missing; see quorvane --help for the command line\n",
                 kWindowsModuleName);
    return 2;
  }
  // Kept loaded until the process ends: the windows' static objects and
  // Qt's exit handlers live in it.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "quorvane: cannot load the windows: %s\n", ::dlerror());
    return 2;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kWindowsEntryName));
  if (entry == nullptr) {
    std::fprintf(stderr, "quorvane: %s has no entry %s\n", module.c_str(), kWindowsEntryName);
    return 2;
  }
  return entry(argc, argv);
}

}  // namespace quorvane::app
