/*
 * Lists the monitors and finds the primary one's rectangle through RandR, over a connection that
 * each call opens and closes again. Both public functions use one helper, whose empty list can
 * mean that RandR 1.5 is not there as well as that no monitor was found; the rectangle then falls
 * back to the whole default screen.
 */
#include "platform/primary_screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/x11_connection.h"

namespace quorvane::platform {

namespace {

// RandR 1.5 monitors: outputs joined into one monitor, or set by
// `xrandr --setmonitor`, count as one, as the desktop counts them.
std::vector<Monitor> RandrMonitors(Display* d) {
  std::vector<Monitor> list;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Versions compare as major * 100 + minor: 1.5 gives 105 and passes, 1.4 gives 104 and ends with
  // the empty list.
  if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 105) {
    return list;
  }
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  if (!monitors) return list;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.width <= 0 || m.height <= 0) continue;
    Monitor monitor;
    // Xlib allocates the name, so it is copied before XFree; a null result leaves the monitor in
    // the list without a name.
    if (char* name = XGetAtomName(d, m.name)) {
      monitor.name = name;
      XFree(name);
    }
    monitor.x = m.x;
    monitor.y = m.y;
    monitor.width = m.width;
    monitor.height = m.height;
    monitor.primary = m.primary != 0;
    list.push_back(std::move(monitor));
  }
  XRRFreeMonitors(monitors);
  return list;
}

}  // namespace

std::vector<Monitor> ListMonitors() {
  auto connection = X11Connection::Open();
  if (!connection) return {};
  return RandrMonitors(connection->display());
}

bool PrimaryScreenRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  *left = *top = *width = *height = 0;
  auto connection = X11Connection::Open();
  if (!connection) return false;
  Display* d = connection->display();
  for (const Monitor& m : RandrMonitors(d)) {
    if (!m.primary) continue;
    *left = m.x;
    *top = m.y;
    *width = m.width;
    *height = m.height;
    return true;
  }
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  return true;
}

}  // namespace quorvane::platform
