#pragma once
// The shape of a window of the program's own (a toolkit's window, named by
// its native id), for a window whose see-through parts must stay see-through
// where nothing honours its alpha channel: an X server without a compositing
// manager shows only the pixels of the shape. Where windows' alpha is always
// honoured (Windows' desktop composition), CompositorRunning is true and
// shaping is not offered.

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane::platform {

class WindowShape {
 public:
  WindowShape();
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // True when a window's alpha channel is honoured.
  bool CompositorRunning();
  // Gives `window` the bounding shape of `inside` (width x height, one byte
  // a pixel, non-zero where the window is), the newly uncovered parts filled
  // with `rgb` until the toolkit paints. False when refused or not offered.
  bool ShapeToMask(unsigned long window, const std::vector<uint8_t>& inside, int width, int height,
                   uint32_t rgb);

 private:
  // What the system needs (a display connection on X11).
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace quorvane::platform
