// A window's shape on X11: the Shape extension over a connection of its own.
#include "platform/window_shape.h"

#include "platform/x11/x11_top_windows.h"
#include "platform/x11/x11_window_shape.h"

namespace quorvane::platform {

struct WindowShape::Native {
  XDisplayConnection display;  // null without an X server (on Wayland)
};

WindowShape::WindowShape() : native_(std::make_unique<Native>()) {}
WindowShape::~WindowShape() = default;

bool WindowShape::CompositorRunning() { return platform::CompositorRunning(native_->display.get()); }

bool WindowShape::ShapeToMask(unsigned long window, const std::vector<uint8_t>& inside, int width, int height,
                              uint32_t rgb) {
  return ShapeWindowToMask(native_->display.get(), window, inside, width, height, rgb);
}

}  // namespace quorvane::platform
