/*
 * Shows a coloured ring on the screen as one X window cut down to four strips, and moves, raises
 * or recolours it later. Create opens the connection first, since both the colour conversion and
 * the window need it, and maps the window once its shape is set. The object owns both: the
 * destructor destroys the window while the connection member is still alive. Later calls that
 * would reach the server return early once the connection is lost.
 */
#include "platform/x11/x11_frame_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <atomic>
#include <bit>

#include "platform/x11/x11_window_geometry.h"

namespace quorvane::platform {

namespace {
std::atomic<int> g_live_frames{0};
}

int FrameWindow::LiveCount() { return g_live_frames.load(); }

unsigned long X11FrameWindow::PixelOf(uint32_t rgb) const {
  Display* d = display();
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  // Scale each 8-bit channel into the visual's mask (TrueColor visuals).
  auto channel = [](uint32_t value8, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    // For a red mask of 0xF800 the shift is 11 and max is 31. Adding 127 before the division
    // rounds to the nearest step: 255 gives 31, and 128 gives (3968 + 127) / 255 = 16, which is
    // then shifted into place.
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift;
  };
  return channel((rgb >> 16) & 0xFF, visual->red_mask) | channel((rgb >> 8) & 0xFF, visual->green_mask) |
         channel(rgb & 0xFF, visual->blue_mask);
}

std::unique_ptr<FrameWindow> FrameWindow::Create(const ScreenRect& outer, int border, uint32_t rgb) {
  return X11FrameWindow::Create(outer, border, rgb);
}

unsigned long X11FrameWindow::TargetWindow(unsigned long window, bool client) {
  if (connection_->Lost()) return 0;
  return CaptureTargetWindow(connection_->display(), window, client);
}

bool X11FrameWindow::WindowRect(unsigned long window, bool with_border, ScreenRect* rect) {
  if (connection_->Lost()) return false;
  return WindowRectOnScreen(connection_->display(), window, with_border, rect);
}

std::unique_ptr<X11FrameWindow> X11FrameWindow::Create(const ScreenRect& outer, int border, uint32_t rgb) {
  std::unique_ptr<X11FrameWindow> frame(new X11FrameWindow());
  frame->connection_ = X11Connection::Open();
  if (!frame->connection_) return nullptr;
  Display* d = frame->display();
  const int screen = DefaultScreen(d);

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = frame->PixelOf(rgb);
  attrs.border_pixel = 0;
  // X refuses a window with a zero width or height, so an empty or negative size becomes 1.
  const auto w = static_cast<unsigned>(outer.width > 0 ? outer.width : 1);
  const auto h = static_cast<unsigned>(outer.height > 0 ? outer.height : 1);
  frame->window_ =
      XCreateWindow(d, RootWindow(d, screen), outer.x, outer.y, w, h, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attrs);
  ++g_live_frames;
  frame->left_ = outer.x;
  frame->top_ = outer.y;

  XStoreName(d, frame->window_, "Quorvane capture frame");
  // The ring: four strips around the hole over the captured area.
  const int b = border;
  const auto ub = static_cast<unsigned short>(b);
  const auto uw = static_cast<unsigned short>(w);
  // The side strips fill the height between the top and bottom ones: h = 100 and b = 3 give 94. h
  // is unsigned, so the comparison comes first; with h = 5 and b = 3 the subtraction would wrap
  // round, and 0 is used instead.
  const auto inner_h = static_cast<unsigned short>(h > static_cast<unsigned>(2 * b) ? h - 2 * b : 0);
  XRectangle strips[4] = {
      {0, 0, uw, ub},                                                   // top
      {0, static_cast<short>(h - b), uw, ub},                           // bottom
      {0, static_cast<short>(b), ub, inner_h},                          // left
      {static_cast<short>(w - b), static_cast<short>(b), ub, inner_h},  // right
  };
  XShapeCombineRectangles(d, frame->window_, ShapeBounding, 0, 0, strips, 4, ShapeSet, Unsorted);
  // Clicks fall through the ring too.
  XShapeCombineRectangles(d, frame->window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  // Mapped after the shape is set, so that the full rectangle is not shown over the captured area
  // first.
  XMapRaised(d, frame->window_);
  XFlush(d);
  return frame;
}

X11FrameWindow::~X11FrameWindow() {
  // The count drops before the check for a loss, so a frame whose server has gone is counted out
  // too.
  if (window_) --g_live_frames;
  if (Lost()) return;
  if (window_) XDestroyWindow(display(), window_);
  // Waits until the server has handled the destruction, so the ring is gone from its window tree
  // when the destructor returns.
  XSync(display(), False);
}

// A lost connection takes no more requests: Xlib keeps them in its buffer,
// which is never sent again, and fails once the buffer is full.
void X11FrameWindow::MoveAndRaise(int x, int y) {
  if (Lost()) return;
  XMoveWindow(display(), window_, x, y);
  XRaiseWindow(display(), window_);
  XFlush(display());
  left_ = x;
  top_ = y;
}

void X11FrameWindow::Raise() {
  if (Lost()) return;
  XRaiseWindow(display(), window_);
  XFlush(display());
}

void X11FrameWindow::SetColor(uint32_t rgb) {
  if (Lost()) return;
  // A new background alone does not change pixels already on the screen; clearing the window
  // repaints it in the new colour.
  XSetWindowBackground(display(), window_, PixelOf(rgb));
  XClearWindow(display(), window_);
  XFlush(display());
}

}  // namespace quorvane::platform
