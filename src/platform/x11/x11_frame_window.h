#pragma once
// A thin coloured ring on top of everything: an override-redirect X window
// (the window manager neither frames nor moves it) shaped with the Shape
// extension so that only a border of `border` pixels exists; the hole lets the
// area inside show and receive input. The window holds its own X connection,
// so the thread that drives it needs no other lock.

#include <cstdint>
#include <memory>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_geometry.h"

namespace quorvane::platform {

class X11FrameWindow {
 public:
  // Creates, shapes and shows the ring whose outer rectangle is `outer`, in
  // the colour `rgb` (0xRRGGBB). Null when the X server cannot be reached.
  static std::unique_ptr<X11FrameWindow> Create(const ScreenRect& outer, int border, uint32_t rgb);
  ~X11FrameWindow();
  X11FrameWindow(const X11FrameWindow&) = delete;
  X11FrameWindow& operator=(const X11FrameWindow&) = delete;

  // Frame windows alive in the process now.
  static int LiveCount();

  Display* display() const { return connection_->display(); }
  unsigned long id() const { return window_; }
  int left() const { return left_; }
  int top() const { return top_; }
  // The X server went away: the calls below do nothing from then on.
  bool Lost() const { return connection_->Lost(); }

  // Moves the window without resizing it, and raises it.
  void MoveAndRaise(int x, int y);
  // Raises it above every other window.
  void Raise();
  // Repaints the ring in `rgb`.
  void SetColor(uint32_t rgb);

 private:
  X11FrameWindow() = default;
  unsigned long PixelOf(uint32_t rgb) const;
  std::unique_ptr<X11Connection> connection_;
  // What the system's own window needs besides (on Windows: the thread that
  // owns the window and runs its messages).
  struct Native;
  std::unique_ptr<Native> native_;
  unsigned long window_ = 0;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace quorvane::platform
