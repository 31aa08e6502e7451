#pragma once
// The screen read from the desktop's screen cast, in the place of the
// screen source and frame image where the desktop lets programs see the
// screen only that way (Wayland; where there is none, Windows, Setup fails
// and says so): frames come from the ScreenCast portal's PipeWire stream of
// the monitor. Each grab copies the newest picture the stream has delivered (the
// same one again when the screen is still, since the compositor then sends
// nothing) into this source's frame, cropped to the captured area. The
// pointer is in the picture already when the compositor draws it; when the
// portal sends it as metadata instead, DrawPointer draws it into the frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/draw_icon.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace quorvane::platform {
class ScreenCastSession;
}

namespace quorvane::capture {

class ScreenCastInput {
 public:
  // The screen-cast side of setup_video: takes the session the caller lent (or
  // opens one), sizes the capture from the request and the stream (a region
  // is a crop of the monitor, in logical coordinates scaled to the picture's
  // pixels) and sets the context's size, depth and pixel format. 0 or
  // AVERROR(EIO) after logging why.
  static int Setup(AVFormatContext* s);
  ~ScreenCastInput();
  ScreenCastInput(const ScreenCastInput&) = delete;
  ScreenCastInput& operator=(const ScreenCastInput&) = delete;

  // Copies the newest picture into the frame. False once the stream has
  // ended (the portal session closed), with the reason logged on `s`.
  bool Grab(AVFormatContext* s);
  const uint8_t* bits() const { return frame_.data(); }
  // Draws the pointer the stream told as metadata into the frame, through
  // the program's pointer drawing entry (as on X11); nothing when the
  // compositor draws it, or the pointer is hidden.
  void DrawPointer();

 private:
  ScreenCastInput() = default;
  std::unique_ptr<platform::ScreenCastSession> session_;
  std::vector<uint8_t> frame_;
  int width_ = 0;
  int height_ = 0;
  int x_ = 0;  // top-left of the captured area in the picture's pixels
  int y_ = 0;
  platform::CursorImage pointer_;
  uint64_t pointer_serial_ = 0;
};

}  // namespace quorvane::capture
