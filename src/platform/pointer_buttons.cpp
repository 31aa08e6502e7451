/*
 * Reads the held mouse buttons from the X server over a connection opened at the first call and
 * kept until destruction.
 */
#include "platform/pointer_buttons.h"

#include <X11/Xlib.h>

namespace quorvane::platform {

PointerButtons::~PointerButtons() {
  if (display_) XCloseDisplay(display_);
}

int PointerButtons::Held() {
  std::lock_guard lock(mutex_);
  if (!display_ && !tried_) {
    tried_ = true;  // one attempt: no display, no buttons, and no retry per frame
    display_ = XOpenDisplay(nullptr);
  }
  if (!display_) return 0;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x,
                     &win_y, &mask)) {
    return 0;
  }
  // X numbers the right button 3 and the middle one 2; left and right together give 1 | 2 = 3.
  return ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0);
}

}  // namespace quorvane::platform
