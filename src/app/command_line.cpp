#include "app/command_line.h"

#include <cstdio>
#include <cstring>

namespace quorvane::app {

bool IsCommandLineVerb(const char* arg) {
  return arg && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0);
}

int RunCommandLine(int argc, char** argv) {
  (void)argc;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("quorvane 2021.5.19.1");
    return 0;
  }
  std::puts("usage: quorvane [record|devices|--help|--version]");
  return 0;
}

}  // namespace quorvane::app
