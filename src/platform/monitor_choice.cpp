#include <cstdlib>

#include "platform/primary_screen.h"

namespace quorvane::platform {

const Monitor* FindMonitor(const std::vector<Monitor>& monitors, const std::string& choice) {
  for (const Monitor& m : monitors) {
    if (m.name == choice) return &m;
  }
  // An index only when the whole text is decimal digits: "1x" names nothing.
  if (choice.empty() || choice.size() > 4 || choice.find_first_not_of("0123456789") != std::string::npos) {
    return nullptr;
  }
  const size_t index = std::strtoul(choice.c_str(), nullptr, 10);
  return index < monitors.size() ? &monitors[index] : nullptr;
}

}  // namespace quorvane::platform
