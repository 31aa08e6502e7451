/*
 * Walks the window tree and queries live attributes to turn a window id into a place on the
 * screen; nothing is cached, so each answer holds only for the moment of the call.
 */
#include "platform/x11/x11_window_geometry.h"

#include <X11/Xlib.h>

namespace quorvane::platform {

unsigned long FrameOfWindow(Display* display, unsigned long window) {
  Window current = window;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (current == root || parent == root || parent == 0) return current;
    current = parent;
  }
}

bool WindowRectOnScreen(Display* display, unsigned long window, bool with_border, ScreenRect* rect) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display, window, &attrs)) return false;
  Window child = 0;
  int x = 0;
  int y = 0;
  if (!XTranslateCoordinates(display, window, attrs.root, 0, 0, &x, &y, &child)) return false;
  const int border = with_border ? attrs.border_width : 0;
  // The translated point is the inside corner, so the border is stepped back over: corner 100,
  // border 2 and width 300 give x 98 and width 304.
  rect->x = x - border;
  rect->y = y - border;
  rect->width = attrs.width + 2 * border;
  rect->height = attrs.height + 2 * border;
  return true;
}

unsigned long CaptureTargetWindow(Display* display, unsigned long window, bool client) {
  if (window == 0) return DefaultRootWindow(display);
  return client ? window : FrameOfWindow(display, window);
}

}  // namespace quorvane::platform
