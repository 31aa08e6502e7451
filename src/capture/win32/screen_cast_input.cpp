// Windows has no screen cast: the screen is read through GDI there, and
// asking for one (QUORVANE_BACKEND=wayland) fails the opening.
#include "capture/screen_cast_input.h"

#include "platform/screencast_session.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::capture {

int ScreenCastInput::Setup(AVFormatContext* s) {
  av_log(s, AV_LOG_ERROR, "There is no screen cast on Windows.\n");
  return AVERROR(EIO);
}

ScreenCastInput::~ScreenCastInput() = default;

bool ScreenCastInput::Grab(AVFormatContext*) { return false; }

void ScreenCastInput::DrawPointer() {}

}  // namespace quorvane::capture
