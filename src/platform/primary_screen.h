#pragma once
// The monitors of the desktop, and the one a recording of the whole screen
// takes: the primary monitor.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::platform {

// One monitor, in the coordinates captures use: the X root window's on X11
// (whose 0,0 is the top-left of all monitors together, not necessarily the
// primary's), the virtual screen's on Windows (0,0 is the primary's).
struct Monitor {
  std::string name;  // the system's name for it: DP-1, HDMI-2, \\.\DISPLAY1...
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool primary = false;
};

// The monitors in the system's order (RandR's monitor list on X11, the
// display enumeration on Windows). Empty when there is no screen to read (no
// X server) or the system tells no monitors.
std::vector<Monitor> ListMonitors();

// The primary monitor's rectangle. On X11 the RandR primary monitor; the whole
// root window at 0,0 when RandR marks none primary or is missing. On Windows
// the primary monitor. False, with all 0, when there is no screen to read.
bool PrimaryScreenRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height);

// The monitor `choice` names: its exact name, else its index in
// ListMonitors() written in decimal. Null when none matches.
const Monitor* FindMonitor(const std::vector<Monitor>& monitors, const std::string& choice);

}  // namespace quorvane::platform
