#pragma once
// A pointer device for the headless compositor of the Wayland test desktop,
// which has no input devices: a Wayland client of the wlroots virtual
// pointer protocol (zwlr_virtual_pointer_v1). While it lives the seat has a
// pointer, which the compositor shows where it is moved.

#include <memory>

struct wl_display;
struct wl_proxy;

namespace quorvane::testing {

class VirtualPointer {
 public:
  VirtualPointer();
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  // False when there is no compositor or it lacks the protocol.
  bool ok() const { return pointer_ != nullptr; }
  // Puts the pointer at (x, y) of a screen of width x height pixels.
  bool MoveTo(int x, int y, int width, int height);

 private:
  wl_display* display_ = nullptr;
  wl_proxy* seat_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* pointer_ = nullptr;
};

}  // namespace quorvane::testing
