#pragma once
// The frame ring on X11: an override-redirect X window (the window manager
// neither frames nor moves it) shaped with the Shape extension so that only a
// border of `border` pixels exists. The window holds its own X connection.

#include <cstdint>
#include <memory>

#include "platform/frame_window.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_geometry.h"

namespace quorvane::platform {

class X11FrameWindow final : public FrameWindow {
 public:
  // Creates, shapes and shows the ring whose outer rectangle is `outer`, in
  // the colour `rgb` (0xRRGGBB). Null when the X server cannot be reached.
  static std::unique_ptr<X11FrameWindow> Create(const ScreenRect& outer, int border, uint32_t rgb);
  ~X11FrameWindow() override;

  Display* display() const { return connection_->display(); }
  unsigned long id() const override { return window_; }
  int left() const override { return left_; }
  int top() const override { return top_; }
  bool Lost() const override { return connection_->Lost(); }

  void MoveAndRaise(int x, int y) override;
  void Raise() override;
  void SetColor(uint32_t rgb) override;

  unsigned long TargetWindow(unsigned long window, bool client) override;
  bool WindowRect(unsigned long window, bool with_border, ScreenRect* rect) override;

 private:
  X11FrameWindow() = default;
  unsigned long PixelOf(uint32_t rgb) const;
  std::unique_ptr<X11Connection> connection_;
  unsigned long window_ = 0;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace quorvane::platform
