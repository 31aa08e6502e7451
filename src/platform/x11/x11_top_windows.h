#pragma once
// The top-level windows of the X screen in the window manager's stacking
// order (top_windows.h), on a given X connection.

#include <optional>

#include "platform/top_windows.h"

typedef struct _XDisplay Display;

namespace quorvane::platform {

using XWindowId = unsigned long;

// A connection of its own to the X server named by $DISPLAY, closed with the
// object; null when none can be opened.
class XDisplayConnection {
 public:
  XDisplayConnection();
  ~XDisplayConnection();
  XDisplayConnection(const XDisplayConnection&) = delete;
  XDisplayConnection& operator=(const XDisplayConnection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// The whole rectangle of a top-level window in root coordinates: the window
// manager's frame around it when it has one. Nothing when it cannot be read.
std::optional<WindowRect> GetWholeWindowRect(Display* display, XWindowId window);

// The first window, from the top of the stacking order (the EWMH
// _NET_CLIENT_LIST_STACKING, or the root's children without a window
// manager) down, whose whole rectangle holds (x, y) with all four edges
// counting as inside. Passed over: `skip`, windows that are not shown
// (unmapped, minimised), maximised windows (vertically and horizontally), and
// windows whose rectangle cannot be read. 0 when none is found.
XWindowId FindTopWindowAt(Display* display, int x, int y, XWindowId skip);

// The pointer's position in root coordinates (the screen's own pixels,
// whatever scale the toolkit draws at). False when it cannot be read.
bool QueryPointerPosition(Display* display, int* x, int* y);

}  // namespace quorvane::platform
