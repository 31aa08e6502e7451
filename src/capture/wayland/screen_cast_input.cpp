/*
 * Feeds the capture with BGRA pictures taken from a screen-cast session. Setup obtains the
 * session, settles which rectangle to record and writes the picture's size and format into the
 * context; the object passes to the capture's state only as the last step, so a failed Setup
 * leaves that state untouched. Grab then fills frame_ with the rectangle, and DrawPointer paints
 * over that same buffer, so it has to follow Grab.
 */
#include "capture/screen_cast_input.h"

#include <climits>
#include <string>
#include <utility>

#include "capture/capture_state.h"
#include "capture/gdi_capture_context.h"
#include "platform/screencast_session.h"
#include "platform/wayland/screencast_parts.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::capture {

namespace {

// Rounds a fractional rate up, so 25/2 gives (25 + 1) / 2 = 13; a denominator of zero or less
// falls back to 30.
int fps_of(const Tgdi_capture* ctx) {
  const AVRational r = ctx->requested_framerate;
  return r.den > 0 ? (r.num + r.den - 1) / r.den : 30;
}

}  // namespace

int ScreenCastInput::Setup(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  std::unique_ptr<ScreenCastInput> screen(new ScreenCastInput());
  // A lent session is used as it stands: the cursor choice and the frame rate reach only a session
  // opened here.
  screen->session_ = platform::ScreenCastSession::TakeLent();
  if (!screen->session_) {
    platform::ScreenCastRequest request;
    request.cursor = ctx->cursor != 0;
    std::string error;
    screen->session_ = platform::ScreenCastSession::Open(request, fps_of(ctx), &error);
    if (!screen->session_) {
      av_log(s, AV_LOG_ERROR, "Could not start the screen cast: %s\n", error.c_str());
      return AVERROR(EIO);
    }
  }
  platform::ScreenCastSession& session = *screen->session_;
  if (ctx->window_handle != 0) {
    av_log(s, AV_LOG_ERROR, "Recording one window is not available on Wayland yet.\n");
    return AVERROR(EIO);
  }

  // The area is in the screen's pixels, which are the picture's: on a
  // scaled output the portal sends the monitor at its full resolution.
  const int vw = session.width();
  const int vh = session.height();
  // A window the user chose in the portal's dialog is its stream, whole.
  const bool window = session.parts().portal->window();
  const int x = window ? 0 : ctx->x_off;
  const int y = window ? 0 : ctx->y_off;
  int width = ctx->requested_width > 0 && !window ? ctx->requested_width : vw;
  int height = ctx->requested_height > 0 && !window ? ctx->requested_height : vh;
  // With x 1000, width 1280 and a 1920 screen, the width becomes 920. An offset past the edge
  // gives a negative size, which the check below refuses.
  if (ctx->check_bound) {
    if (int64_t{x} + width > vw) width = vw - x;
    if (int64_t{y} + height > vh) height = vh - y;
  }
  // Rounds down to even sizes: 1367 becomes 1366, and 1 becomes 0 and is refused.
  width = width / 2 * 2;
  height = height / 2 * 2;
  // Computed in 64 bits, so that the int product stored in bmp_size cannot overflow.
  if (width < 2 || height < 2 || int64_t{width} * height * 4 > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
    av_log(s, AV_LOG_ERROR, "Invalid offset %d,%d or size %dx%d for a %dx%d screen, aborting.\n", ctx->x_off,
           ctx->y_off, width, height, vw, vh);
    return AVERROR(EIO);
  }
  screen->width_ = width;
  screen->height_ = height;
  screen->x_ = x;
  screen->y_ = y;
  screen->frame_.assign(static_cast<size_t>(width) * height * 4, 0);

  ctx->width = width;
  ctx->height = height;
  ctx->bpp = 32;
  ctx->pix_fmt = AV_PIX_FMT_BGRA;
  ctx->bmp_size = width * height * 4;
  // The frame ring around the area is an X11 window: not ours to show here.
  ctx->show_frame = 0;
  if (ctx->cursor && !session.parts().portal->cursor_embedded() &&
      !session.parts().portal->cursor_metadata()) {
    av_log(s, AV_LOG_WARNING, "The screen-sharing portal cannot show the pointer; it is left out.\n");
  }
  ctx->state->screen_cast = std::move(screen);
  return 0;
}

ScreenCastInput::~ScreenCastInput() = default;

bool ScreenCastInput::Grab(AVFormatContext* s) {
  platform::PipeWireFrames& frames = *session_->parts().frames;
  if (frames.ended()) {
    av_log(s, AV_LOG_ERROR, "The screen cast ended: %s\n", frames.ended_reason().c_str());
    return false;
  }
  frames.CopyNewest(frame_.data(), width_ * 4, width_, height_, x_, y_);
  return true;
}

void ScreenCastInput::DrawPointer() {
  if (!session_->parts().portal->cursor_metadata()) return;
  int x = 0;
  int y = 0;
  if (!session_->parts().frames->CopyPointer(&pointer_, &pointer_serial_, &x, &y)) return;
  // The pointer's position is relative to the whole screen: at 1010 with x_ 1000 it is drawn at
  // column 10.
  platform::ImageTarget target{frame_.data(), width_, height_, width_ * 4};
  platform::CallDrawIcon(target, x - x_, y - y_, pointer_);
}

}  // namespace quorvane::capture
