/*
 * Reads the pixel size of the X display's default screen, leaving 0 by 0 and returning false when
 * no connection opens.
 */
#include "platform/primary_screen.h"

#include <X11/Xlib.h>

#include "platform/x11_connection.h"

namespace quorvane::platform {

bool PrimaryScreenSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  auto connection = X11Connection::Open();
  if (!connection) return false;
  Display* d = connection->display();
  *width = DisplayWidth(d, DefaultScreen(d));
  *height = DisplayHeight(d, DefaultScreen(d));
  return true;
}

}  // namespace quorvane::platform
