// The screen side of read_header: the source, the size of the captured area,
// its pixel format, the frame image, the screen thread and the video stream.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "capture/capture_state.h"
#include "capture/capture_steps.h"
#include "capture/frame_form.h"
#include "capture/gdi_capture_context.h"
#include "capture/screen_cast_input.h"
#include "capture/screen_thread.h"
#include "platform/screen_backend.h"
#include "platform/screen_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorvane::capture {

namespace {

// Option strings may be null when not given, and passing null to %s is undefined.
const char* text_or_none(const char* text) { return text ? text : "(none)"; }

// Reports the option texts as the user gave them, not the numbers worked out from them.
int invalid_size(AVFormatContext* s, const Tgdi_capture* ctx) {
  av_log(s, AV_LOG_ERROR, "Invalid offset %s or size %s, aborting.\n", text_or_none(ctx->capture_offset),
         text_or_none(ctx->video_size));
  return AVERROR(EIO);
}

// Has to be the last step of the set-up, because the thread starts inside the constructor and
// works on the same context. The exception is turned into an error code here, since callers check
// return values.
int start_screen_thread(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  try {
    ctx->state->ScreenThread = std::make_unique<TScreenThread>(s);
  } catch (const std::system_error&) {
    av_log(s, AV_LOG_ERROR, "Could not start the screen thread.\n");
    return AVERROR(EIO);
  }
  return 0;
}

}  // namespace

int setup_video(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  if (platform::ChooseScreenBackend() == platform::ScreenBackend::Wayland) {
    // On Wayland the whole set-up of area and format is left to ScreenCastInput, and nothing below
    // runs. The thread is started only if that succeeded.
    const int ret = ScreenCastInput::Setup(s);
    return ret < 0 ? ret : start_screen_thread(s);
  }

  long x_error = 0;
  std::unique_ptr<platform::ScreenSource> source =
      platform::ScreenSource::Open(ctx->window_handle, ctx->client != 0, &x_error);
  if (!source) {
    av_log(s, AV_LOG_ERROR, "Could not get window DC: GetDC() or GetWindowDC() error %li.\n", x_error);
    return AVERROR(EIO);
  }
  platform::ScreenSource& src = *source;
  // The reference stays valid: moving the unique_ptr changes the owner, not the object's address.
  ctx->state->source = std::move(source);

  const int vw = src.virtual_width();
  const int vh = src.virtual_height();
  int width = vw;
  int height = vh;
  if (ctx->window_handle != 0) {
    platform::ScreenRect rect;
    // A window that vanished since it was opened has no size to take.
    if (!src.TargetRect(&rect)) return invalid_size(s, ctx);
    width = rect.width;
    height = rect.height;
  }
  // Each requested dimension replaces its own default separately, so a width alone keeps the full
  // height of the window or screen.
  if (ctx->requested_width > 0) width = ctx->requested_width;
  if (ctx->requested_height > 0) height = ctx->requested_height;
  // Cuts the area at the right and bottom edges: offset 1000 with width 1280 on a 1920 screen
  // leaves 920. An offset at or past the edge leaves 0 or less, which the check below rejects. The
  // sum is 64-bit so that a large offset cannot overflow.
  if (ctx->check_bound) {
    if (int64_t{ctx->x_off} + width > vw) width = vw - ctx->x_off;
    if (int64_t{ctx->y_off} + height > vh) height = vh - ctx->y_off;
  }
  if (width < 1 || height < 1) return invalid_size(s, ctx);
  ctx->width = width;
  ctx->height = height;

  ctx->bpp = src.bits_per_pixel();
  // Whole bytes per pixel are required because the size check below divides by 8.
  if (ctx->bpp <= 0 || ctx->bpp % 8 != 0) {
    av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
    return AVERROR(EIO);
  }

  // One frame must fit one packet.
  if (int64_t{width} * height * (ctx->bpp / 8) > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    return invalid_size(s, ctx);

  std::unique_ptr<platform::FrameImage> image = platform::FrameImage::Create(src, width, height, &x_error);
  if (!image) {
    av_log(s, AV_LOG_ERROR, "CreateCompatibleBitmap() error %li\n", x_error);
    return AVERROR(EIO);
  }
  platform::FrameImage& img = *image;
  ctx->state->frame_image = std::move(image);
  // The sizes print in hexadecimal, so a width of 1920 appears as 780.
  av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n", 0L,
         static_cast<long>(img.width()), static_cast<long>(img.height()), img.bits_per_pixel(), 1,
         static_cast<long>(img.bytes_per_line()));

  // The pixel format follows the depth of the screen.
  const int depth = src.depth();
  // Four-byte pixels give BGRA at either depth. At 16 bits per pixel the depth decides: 16 means
  // six bits of green, 15 means five.
  if (ctx->bpp == 32 && (depth == 24 || depth == 32)) {
    ctx->pix_fmt = AV_PIX_FMT_BGRA;
  } else if (ctx->bpp == 16 && depth == 16) {
    ctx->pix_fmt = AV_PIX_FMT_RGB565LE;
  } else if (ctx->bpp == 16 && depth == 15) {
    ctx->pix_fmt = AV_PIX_FMT_RGB555LE;
  } else {
    av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", ctx->bpp);
    return AVERROR(EIO);
  }

  // Uses the image's real line length, which may include padding beyond width times pixel size.
  // Set before the thread starts.
  ctx->bmp_size = img.bytes_per_line() * img.height();
  return start_screen_thread(s);
}

// Runs after setup_video, which fills in the size, pixel format and frame size used here.
int create_video_stream(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  st->id = 0;
  ctx->screen_st_idx = st->index;

  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->width = ctx->width;
  par->height = ctx->height;
  par->format = ctx->pix_fmt;
  // Computed in floating point to avoid integer overflow: 8294400 bytes per frame at 30/1 gives
  // 1990656000 bits per second.
  par->bit_rate = std::llround(static_cast<double>(ctx->bmp_size) * ctx->requested_framerate.num /
                               ctx->requested_framerate.den * 8.0);
  // Added, not assigned, so that the total covers other streams too.
  s->bit_rate += par->bit_rate;

  st->r_frame_rate = ctx->requested_framerate;
  st->avg_frame_rate = ctx->requested_framerate;
  // Each packet is one complete raw picture with known parameters, so there is nothing to parse or
  // probe for.
  s->flags |= AVFMT_FLAG_NOPARSE;
  s->probesize = 0;
  // Microseconds, independent of the frame rate, so a late grab can keep its actual time.
  st->time_base = AVRational{1, 1000000};

  if (ctx->show_frame) ctx->state->FrameForm = TFrameForm::Create(ctx);

  av_log(s, AV_LOG_INFO, "ready for screen capturing %ix%ix%i at (%i,%i)\n", ctx->width, ctx->height,
         ctx->bpp, ctx->x_off, ctx->y_off);
  return 0;
}

}  // namespace quorvane::capture
