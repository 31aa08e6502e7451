// Windows has no Wayland: the screen is read through GDI there, and asking
// for the Wayland screen (QUORVANE_BACKEND=wayland) fails the opening.
#include "capture/wayland/wayland_screen.h"

#include "platform/screencast_session.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::capture {

int WaylandScreen::Setup(AVFormatContext* s) {
  av_log(s, AV_LOG_ERROR, "There is no Wayland screen on Windows.\n");
  return AVERROR(EIO);
}

WaylandScreen::~WaylandScreen() = default;

bool WaylandScreen::Grab(AVFormatContext*) { return false; }

void WaylandScreen::DrawPointer() {}

}  // namespace quorvane::capture
