#include "capture/screen_thread.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "capture/capture_state.h"
#include "capture/capture_steps.h"
#include "capture/packet_list.h"
#include "capture/screen_cast_input.h"
#include "capture/screen_gone.h"
#include "platform/draw_icon.h"
#include "platform/screen_source.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

namespace quorvane::capture {

namespace {

// Fill thresholds in percent, used in turn: from 62 % one frame in four is
// dropped, from 75 % two, from 87 % three, from 100 % all.
constexpr uint32_t DropScores[4] = {62, 75, 87, 100};

// The longest single sleep, so that a pause is seen quickly even at low frame
// rates (a terminate request wakes the sleep at once).
constexpr int64_t kMaxSleepUs = 10000;

// Whole frames the real-time buffer holds at the least. A limit in bytes
// below one frame (a 3840x2160 screen, 33 MB a frame, against the default)
// would drop every frame that waits even a moment behind the one being read.
constexpr int64_t kMinHeldFrames = 3;

// The real-time buffer's limit in bytes (0: none): the format's, raised to
// kMinHeldFrames frames.
int64_t realtime_limit(const AVFormatContext* s, int frame_bytes) {
  if (s->max_picture_buffer == 0) return 0;
  return std::max<int64_t>(s->max_picture_buffer, kMinHeldFrames * std::max(frame_bytes, 0));
}

// Frames lent out at most: what the real-time buffer can hold, plus the one
// being grabbed and those the reader has in hand. Past that, frames are
// copied as usual.
int pool_size(const AVFormatContext* s, int frame_bytes) {
  constexpr int kInFlight = 3;
  constexpr int kMaxSegments = 8;
  int held = 3;
  const int64_t limit = realtime_limit(s, frame_bytes);
  if (limit > 0 && frame_bytes > 0)
    held = static_cast<int>(std::min<int64_t>(limit / frame_bytes, kMaxSegments));
  return std::clamp(held + kInFlight, kInFlight, kMaxSegments);
}

void return_frame(void* opaque, uint8_t*) { static_cast<platform::LentFrame*>(opaque)->Return(); }

// Why a grab failed: the screen went away, or anything else.
int GrabFailure(const Tgdi_capture* ctx) {
  if (ctx->state->screen_cast) return kScreenCastEndedError;
  if (ctx->state->source && ctx->state->source->Lost()) return kDisplayLostError;
  return AVERROR(EIO);
}

}  // namespace

void TScreenThread::EnableFramePool(Tgdi_capture* ctx) {
  if (!ctx->state->frame_image) return;
  ctx->state->frame_image->EnablePool(pool_size(ctx->s, ctx->bmp_size), AV_INPUT_BUFFER_PADDING_SIZE);
}

int TScreenThread::AppendFrameLocked(Tgdi_capture* ctx, int64_t pts) {
  if (ctx->state->screen_cast) {
    return append_packet_locked(ctx, ctx->screen_st_idx, pts, ctx->state->screen_cast->bits(), ctx->bmp_size);
  }
  platform::LentFrame* frame = ctx->state->frame_image->TakeFrame();
  if (!frame)
    return append_packet_locked(ctx, ctx->screen_st_idx, pts, ctx->state->frame_image->bits(), ctx->bmp_size);
  AVBufferRef* buf =
      av_buffer_create(frame->bits(), static_cast<size_t>(ctx->bmp_size) + AV_INPUT_BUFFER_PADDING_SIZE,
                       return_frame, frame, 0);
  if (!buf) {
    frame->Return();
    stop_with_error(ctx, AVERROR(ENOMEM));
    av_log(ctx->s, AV_LOG_ERROR, "av_new_packet() error\n");
    return AVERROR(ENOMEM);
  }
  return append_buffer_locked(ctx, ctx->screen_st_idx, pts, buf, ctx->bmp_size);
}

bool check_realtime_buffer(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  // A limit of 0 means no limit: nothing is ever dropped.
  const int64_t limit = realtime_limit(s, ctx->bmp_size);
  uint32_t fill = 0;
  if (limit != 0) fill = static_cast<uint32_t>(ctx->curbufsize * 100 / limit);
  ++ctx->video_frame_num;
  const uint32_t threshold = DropScores[ctx->video_frame_num % 4];
  if (limit != 0 && fill >= threshold) {
    av_log(s, AV_LOG_ERROR, "real-time buffer %d%% full! frame dropped!\n", static_cast<int>(fill));
    return true;
  }
  return false;
}

TScreenThread::TScreenThread(AVFormatContext* s) : ctx(static_cast<Tgdi_capture*>(s->priv_data)) {
  thread_ = std::thread([this] { Execute(); });
  pthread_setname_np(thread_.native_handle(), "screen-capture");
}

TScreenThread::~TScreenThread() {
  Terminate();
  WaitFor();
}

void TScreenThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

double TScreenThread::CpuSeconds() {
  clockid_t clock = 0;
  if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool TScreenThread::FrameOrigin(Tgdi_capture* ctx, int* x, int* y, long* x_error) {
  *x = ctx->x_off;
  *y = ctx->y_off;
  if (ctx->window_handle != 0) {
    platform::ScreenRect rect;
    if (!ctx->state->source->TargetRect(&rect)) {
      *x_error = ctx->state->source->TakeError();
      return false;
    }
    *x += rect.x;
    *y += rect.y;
  }
  return true;
}

bool TScreenThread::GrabFrame(Tgdi_capture* ctx, long* x_error) {
  if (ctx->state->screen_cast) return ctx->state->screen_cast->Grab(ctx->s);
  int x = 0;
  int y = 0;
  return FrameOrigin(ctx, &x, &y, x_error) && ctx->state->frame_image->Grab(x, y, x_error);
}

TScreenThread::PointerSpot TScreenThread::LocatePointer(Tgdi_capture* ctx) {
  PointerSpot spot;
  // On Wayland the compositor puts the pointer into the picture itself.
  if (ctx->state->screen_cast || !load_flag(ctx->cursor)) return spot;
  AVFormatContext* s = ctx->s;
  platform::ScreenSource& source = *ctx->state->source;
  const platform::CursorImage* image = nullptr;
  int px = 0;
  int py = 0;
  if (!source.Pointer(&image, &px, &py)) {
    store_flag(ctx->cursor, 0);
    av_log(s, AV_LOG_ERROR, "Couldn not get cursor info: GetCursorInfo() error %li\n", source.TakeError());
    return spot;
  }
  // An empty pointer picture is a hidden pointer: nothing to draw this time.
  if (image->width <= 0 || image->height <= 0) return spot;

  int x = px - image->xhot;
  int y = py - image->yhot;
  if (ctx->window_handle != 0) {
    platform::ScreenRect rect;
    if (source.TargetRect(&rect)) {
      x -= rect.x;
      y -= rect.y;
    } else {
      store_flag(ctx->cursor, 0);
      if (!load_flag(ctx->Stopped)) {
        av_log(s, AV_LOG_ERROR, "Could not draw icon: GetClientRect() or GetWindowRect() error %li\n",
               source.TakeError());
      }
    }
  }
  x -= ctx->x_off;
  y -= ctx->y_off;
  spot.image = image;
  spot.x = x;
  spot.y = y;
  spot.serial = source.pointer_serial();
  // A pointer wholly off the frame draws nothing, wherever it is.
  spot.shown = x < ctx->width && y < ctx->height && x + image->width > 0 && y + image->height > 0;
  return spot;
}

void TScreenThread::DrawPointer(Tgdi_capture* ctx, const PointerSpot& spot) {
  if (!spot.shown) return;
  // The draw routine blends into 32-bit pixels only.
  platform::ImageTarget target = ctx->state->frame_image->target();
  const bool drawn = ctx->bpp == 32 && platform::CallDrawIcon(target, spot.x, spot.y, *spot.image);
  if (!drawn) {
    store_flag(ctx->cursor, 0);
    if (!load_flag(ctx->Stopped))
      av_log(ctx->s, AV_LOG_ERROR, "Could not draw icon: DrawIcon() error %li\n", 0L);
  }
}

void TScreenThread::DrawCursor(Tgdi_capture* ctx) {
  // On Wayland the compositor puts the pointer into the picture itself, or
  // tells it beside the picture for us to draw.
  if (ctx->state->screen_cast) {
    ctx->state->screen_cast->DrawPointer();
    return;
  }
  DrawPointer(ctx, LocatePointer(ctx));
}

bool TScreenThread::StartTracking(Tgdi_capture* ctx) {
  return !ctx->state->screen_cast && ctx->state->frame_image && ctx->state->frame_image->TrackChanges();
}

bool TScreenThread::GrabTracked(Tgdi_capture* ctx, ChangeTracker* tracker, bool* repeat, long* x_error) {
  // Damage reports stop with a lost display, which would look like a still
  // screen: the grab fails instead.
  if (ctx->state->source->Lost()) return false;
  *repeat = false;
  tracker->pointer = LocatePointer(ctx);
  int x = 0;
  int y = 0;
  bool changed = true;
  if (!FrameOrigin(ctx, &x, &y, x_error) || !ctx->state->frame_image->GrabChanges(x, y, &changed, x_error))
    return false;
  // A replaced draw routine (the click highlighting) may draw another picture
  // for the same pointer (a held button): a frame with the pointer in it is
  // repeated only when the routine tells that its drawing would look the
  // same. Frames without the pointer (not recorded, hidden or off the area)
  // call no routine at all.
  if (!changed && tracker->reader_current && tracker->pointer.SameAs(tracker->last_pointer) &&
      (!tracker->pointer.shown || platform::PointerLookUnchanged())) {
    *repeat = true;
    return true;
  }
  if (!ctx->state->frame_image->NewPicture(x_error)) return false;
  DrawPointer(ctx, tracker->pointer);
  return true;
}

void TScreenThread::Start() {
  {
    std::lock_guard guard(wake_lock_);
    store_flag(ctx->Started, 1);
  }
  wake_.notify_all();
}

void TScreenThread::Nap(int64_t us) {
  std::unique_lock guard(wake_lock_);
  wake_.wait_for(guard, std::chrono::microseconds(us), [this] { return Terminated(); });
}

void TScreenThread::EndAt(int64_t stop) {
  const int64_t start = load_time(ctx->time_start);
  if (start == 0 || ctx->requested_framerate.num <= 0) return;
  const int64_t period = av_rescale(1000000, ctx->requested_framerate.den, ctx->requested_framerate.num);
  const int64_t end = pause_start_ != 0 ? std::min(pause_start_, stop) : stop;
  const int64_t end_pts = end - start - pause_total_;
  std::unique_lock lock(ctx->state->mutex());
  if (load_flag(ctx->Stopped)) return;
  // What the reader already took stays in the picture, even from after
  // the end.
  int64_t kept_pts = ctx->state->taken_frame_pts;
  bool removed = false;
  ctx->curbufsize -= ctx->state->event.RemoveLocked([&](const AVPacket& pkt) {
    if (pkt.stream_index != ctx->screen_st_idx) return false;
    if (pkt.pts >= end_pts && pkt.pts > ctx->state->taken_frame_pts) return removed = true;
    kept_pts = std::max(kept_pts, pkt.pts);
    return false;
  });
  int64_t last = LastFrameTime();
  if (removed) last = kept_pts >= 0 ? start + pause_total_ + kept_pts : end - period;
  last_frame_time_.store(last, std::memory_order_release);
  // The last frame covers its own slot; a slot left before the end is one
  // the grabs did not reach.
  const int64_t at = end - period;
  if (!ctx->repeat_unchanged || at - last < period / 2) return;
  if (append_packet_locked(ctx, ctx->screen_st_idx, at - start - pause_total_, nullptr, 0) < 0) return;
  last_frame_time_.store(at, std::memory_order_release);
}

void TScreenThread::Execute() {
  AVFormatContext* s = ctx->s;
  const AVRational rate = ctx->requested_framerate;
  const double frame_duration = static_cast<double>(rate.den) / rate.num;

  {
    // Start() and Terminate() change what this waits for under the lock and
    // wake it.
    std::unique_lock guard(wake_lock_);
    wake_.wait(guard, [this] { return Terminated() || load_flag(ctx->Started); });
  }
  // Frames are grabbed into pooled shared memory and handed on without a copy.
  EnableFramePool(ctx);
  ChangeTracker tracker;
  if (ctx->repeat_unchanged) tracker.on = StartTracking(ctx);

  int64_t& pause_start = pause_start_;
  int64_t& pause_total = pause_total_;
  while (!Terminated() && !load_flag(ctx->Stopped)) {
    if (pause_flag_set(ctx)) {
      if (pause_start == 0) pause_start = av_gettime_relative();
      Nap(10000);
      continue;
    }
    if (pause_start != 0) {
      if (load_time(ctx->time_start) != 0) pause_total += av_gettime_relative() - pause_start;
      pause_start = 0;
    }

    // Wait for this frame's time on the schedule; the first frame goes at once.
    if (load_time(ctx->time_start) != 0) {
      for (;;) {
        if (Terminated()) return;
        const int64_t delay = std::llround(static_cast<double>(ctx->time_frame) * frame_duration -
                                           static_cast<double>(av_gettime_relative()));
        if (delay > 0) {
          Nap(std::min(delay, kMaxSleepUs));
          continue;
        }
        const int64_t period = std::llround(frame_duration * 1000000.0);
        const auto lost = static_cast<int32_t>(-delay / period);
        if (lost > 0) {
          ctx->time_frame += int64_t{1000000} * lost;
          av_log(s, AV_LOG_INFO,
                 "We lost %d frames. It might be caused by paused or bad performance or frame rate is too "
                 "high.\n",
                 lost);
        }
        ctx->time_frame += 1000000;
        break;
      }
    }

    // The drop rule comes before the grab, so that a frame the reader has no
    // room for costs nothing (under load, when the reader falls behind, the
    // grab and its copy would take time from the reader). A dropped frame
    // leaves the change tracking as it was: whatever changed meanwhile is
    // still in the server's damage for the next frame.
    {
      std::unique_lock lock(ctx->state->mutex());
      if (Terminated() || load_flag(ctx->Stopped)) return;
      if (check_realtime_buffer(s)) continue;
    }

    long x_error = 0;
    bool repeat = false;
    // The frame's time is taken before the grab: the server reads the screen
    // as it starts on the request, while the grab's own length (several
    // milliseconds for a large area on a busy server) would otherwise put
    // every frame that much late, most of a frame period at high rates.
    const int64_t now = av_gettime_relative();
    const bool grabbed =
        tracker.on ? GrabTracked(ctx, &tracker, &repeat, &x_error) : GrabFrame(ctx, &x_error);
    if (!grabbed) {
      if (load_flag(ctx->Stopped)) return;
      stop_with_error(ctx, GrabFailure(ctx));
      av_log(s, AV_LOG_ERROR, "Failed to capture image: BitBlt() error %li\n", x_error);
      return;
    }

    int64_t pts = 0;
    if (load_time(ctx->time_start) == 0) {
      store_time(ctx->time_start, now);
      ctx->time_frame = std::llround(static_cast<double>(now) * rate.num / rate.den);
    } else {
      pts = now - load_time(ctx->time_start) - pause_total;
    }

    if (!repeat && !tracker.on && load_flag(ctx->cursor)) DrawCursor(ctx);

    std::unique_lock lock(ctx->state->mutex());
    if (Terminated() || load_flag(ctx->Stopped)) return;
    if (repeat) {
      if (append_packet_locked(ctx, ctx->screen_st_idx, pts, nullptr, 0) < 0) return;
      last_frame_time_.store(now, std::memory_order_release);
      continue;
    }
    if (AppendFrameLocked(ctx, pts) < 0) return;
    last_frame_time_.store(now, std::memory_order_release);
    tracker.Delivered();
  }
}

}  // namespace quorvane::capture
