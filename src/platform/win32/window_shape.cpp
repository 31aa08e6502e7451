// Windows composes every window on the desktop, its alpha channel honoured:
// no window needs a shape to stay see-through, and none is offered.
#include "platform/window_shape.h"

namespace quorvane::platform {

struct WindowShape::Native {};

WindowShape::WindowShape() = default;
WindowShape::~WindowShape() = default;

bool WindowShape::CompositorRunning() { return true; }

bool WindowShape::ShapeToMask(unsigned long, const std::vector<uint8_t>&, int, int, uint32_t) {
  return false;
}

}  // namespace quorvane::platform
