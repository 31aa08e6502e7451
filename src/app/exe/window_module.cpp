#include "app/exe/window_module.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/exe/windows_entry.h"
#include "app/pub.h"
#include "platform/module_symbol.h"
#include "platform/utf8_path.h"

namespace quorvane::app {
namespace {

// The module's full path, or empty when it is in neither folder.
std::string FindWindowModule(const std::string& app_dir, const char* installed_dir) {
  const std::string candidates[] = {
      app_dir + kWindowsModuleName,
      platform::PathToUtf8(
          (platform::Utf8Path(app_dir + installed_dir) / kWindowsModuleName).lexically_normal()),
  };
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(platform::Utf8Path(candidate), ec)) return candidate;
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
  std::string error;
  void* address = platform::LoadModuleSymbol(module, kWindowsEntryName, &error);
  if (address == nullptr) {
    std::fprintf(stderr, "quorvane: cannot load the windows from %s: %s\n", module.c_str(), error.c_str());
    return 2;
  }
  using Entry = int (*)(int, char**);
  return reinterpret_cast<Entry>(address)(argc, argv);
}

}  // namespace quorvane::app
