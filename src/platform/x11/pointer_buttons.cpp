/*
 * Reads the state of the mouse buttons from the X server, over a private connection opened on the
 * first call and kept for later ones. The mutex makes callers on several threads take turns; no
 * display, a lost connection and a failed query all read as no buttons held.
 */
#include "platform/pointer_buttons.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/x11/x11_connection.h"

namespace quorvane::platform {

struct PointerButtons::Native {
  std::mutex mutex;  // guards the connection
  std::unique_ptr<X11Connection> connection;
  bool tried = false;
};

PointerButtons::PointerButtons() : native_(std::make_unique<Native>()) {}
PointerButtons::~PointerButtons() = default;

int PointerButtons::Held() {
  std::lock_guard lock(native_->mutex);
  std::unique_ptr<X11Connection>& connection = native_->connection;
  if (!connection && !native_->tried) {
    native_->tried = true;  // one attempt: no display, no buttons, and no retry per frame
    connection = X11Connection::Open();
  }
  if (!connection || connection->Lost()) return 0;
  Display* display = connection->display();
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask)) {
    return 0;
  }
  // Bit 0 stands for X button 1 and bit 1 for X button 3, so both held give 1 | 2 = 3; the other
  // buttons are left out.
  return ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0);
}

}  // namespace quorvane::platform
