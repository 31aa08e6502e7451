#pragma once
// A thin coloured ring on top of everything around the recorded area: only a
// border of `border` pixels exists, and the area inside shows through and
// receives input. Each system implements it once (an override-redirect,
// shaped X window; a layered click-through window on Windows). The window
// holds its own connection to the display, so the thread that drives it
// needs no other lock.

#include <cstdint>
#include <memory>

#include "platform/screen_rect.h"

namespace quorvane::platform {

class FrameWindow {
 public:
  // Creates and shows the ring whose outer rectangle is `outer`, in the
  // colour `rgb` (0xRRGGBB). Null when the display cannot be reached.
  static std::unique_ptr<FrameWindow> Create(const ScreenRect& outer, int border, uint32_t rgb);
  // Frame windows alive in the process now.
  static int LiveCount();
  virtual ~FrameWindow() = default;
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  // The system's id of the ring's window.
  virtual unsigned long id() const = 0;
  virtual int left() const = 0;
  virtual int top() const = 0;
  // The display went away: the calls below do nothing from then on.
  virtual bool Lost() const = 0;

  // Moves the window without resizing it, and raises it.
  virtual void MoveAndRaise(int x, int y) = 0;
  // Raises it above every other window.
  virtual void Raise() = 0;
  // Repaints the ring in `rgb`.
  virtual void SetColor(uint32_t rgb) = 0;

  // Through the ring's own connection: the window whose rectangle places a
  // capture of `window` (the screen's for 0, the window itself when
  // `client`, else its frame; 0 when it does not exist), and that window's
  // rectangle on the screen, with its border or its inside only (false when
  // it cannot be read).
  virtual unsigned long TargetWindow(unsigned long window, bool client) = 0;
  virtual bool WindowRect(unsigned long window, bool with_border, ScreenRect* rect) = 0;

 protected:
  FrameWindow() = default;
};

}  // namespace quorvane::platform
