/*
 * Copies the argument bytes as they are, without converting or checking them.
 */
#include "platform/process_arguments.h"

namespace quorvane::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorvane::platform
