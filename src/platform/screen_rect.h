#pragma once
// A rectangle on the screen, in the whole screen's coordinates.

namespace quorvane::platform {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace quorvane::platform
