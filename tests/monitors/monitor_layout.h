#pragma once
// The monitors of the two-monitor test desktops (scripts/test-desktop.sh
// --two-monitors), as the desktop tells them in QUORVANE_TEST_MONITORS:
// "NAME:WxH+X+Y NAME:WxH+X+Y", the primary one (on Wayland the portal's
// first choice) first.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::testing {

struct TestMonitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

// Empty outside a two-monitor desktop.
inline std::vector<TestMonitor> TestMonitors() {
  std::vector<TestMonitor> list;
  const char* text = std::getenv("QUORVANE_TEST_MONITORS");
  if (!text) return list;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return {};
    TestMonitor m;
    m.name = item.substr(0, colon);
    if (std::sscanf(item.c_str() + colon + 1, "%dx%d+%d+%d", &m.width, &m.height, &m.x, &m.y) != 4) return {};
    list.push_back(m);
  }
  return list.size() == 2 ? list : std::vector<TestMonitor>{};
}

}  // namespace quorvane::testing
