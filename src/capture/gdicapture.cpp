// The "gdicapture" input format: its record, read_header, read_packet and
// read_close.
#include "capture/gdicapture.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "capture/capture_state.h"
#include "capture/capture_steps.h"
#include "capture/gdi_capture_context.h"
#include "capture/packet_list.h"
#include "capture/screen_thread.h"
#include "capture/wave_capture.h"
#include "platform/frame_window.h"
#include "platform/screen_source.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

namespace quorvane::capture {

namespace {

Tgdi_capture* context_of(AVFormatContext* s) { return static_cast<Tgdi_capture*>(s->priv_data); }

// What the platform counts of this process's display resources, in the place
// of graphics and window object counts: open connections and frame windows.
void log_object_counts(AVFormatContext* s) {
  av_log(s, AV_LOG_DEBUG, "Count of GDI objects: %d, Count of USER objects: %d\n",
         platform::ScreenSource::LiveConnections(), platform::FrameWindow::LiveCount());
}

// Opens the sound sources on a thread of its own while the screen is set
// up: opening a source waits for the sound server and for the source's first
// sound, and the screen's connection, images and thread need none of it, so
// the two waits overlap in place of adding up. Sound that comes back before
// the first frame lies before the recording's origin either way. Without a
// thread to spare, the sources open in turn when waited for.
class SoundOpening {
 public:
  SoundOpening(Tgdi_capture* ctx, bool wanted) : ctx_(ctx), wanted_(wanted) {
    if (!wanted_) return;
    try {
      thread_ = std::thread([this] { opened_ = open_wave(ctx_); });
    } catch (const std::system_error&) {
    }
  }
  ~SoundOpening() {
    if (thread_.joinable()) thread_.join();
  }
  SoundOpening(const SoundOpening&) = delete;
  SoundOpening& operator=(const SoundOpening&) = delete;

  // Whether every wanted source opened (true when none was wanted).
  bool Wait() {
    if (!wanted_) return true;
    if (thread_.joinable()) {
      thread_.join();
      return opened_;
    }
    return open_wave(ctx_);
  }

 private:
  Tgdi_capture* ctx_;
  bool wanted_;
  bool opened_ = false;
  std::thread thread_;
};

int read_header_steps(AVFormatContext* s) {
  Tgdi_capture* ctx = context_of(s);
  ctx->s = s;
  // Measured in bytes of held packets; ten times the format's real-time
  // buffer size.
  const unsigned int rtbuf = s->max_picture_buffer;
  s->max_picture_buffer = rtbuf > UINT_MAX / 10 ? UINT_MAX : rtbuf * 10;

  int ret = parse_input_name(s);
  if (ret < 0) return ret;
  try {
    ctx->state = std::make_unique<CaptureState>(ctx).release();
  } catch (const std::bad_alloc&) {
    av_log(s, AV_LOG_ERROR, "Could not create Mutex.\n");
    return AVERROR(EIO);
  }
  const bool sound = ctx->wave == 1 || ctx->system_sound == 1;
  if (ctx->screen == 1 && (ret = parse_video_options(s)) < 0) return ret;
  if (sound && (ret = parse_audio_options(s)) < 0) return ret;
  if (ctx->screen == 1) {
    // The sound opens meanwhile (joined on every way out of this block).
    SoundOpening opening(ctx, sound);
    if ((ret = setup_video(s)) < 0) return ret;
    if ((ret = create_video_stream(s)) < 0) return ret;
    if (!opening.Wait()) return AVERROR(EIO);
  } else if (sound && !open_wave(ctx)) {
    return AVERROR(EIO);
  }
  if (sound && (ret = create_audio_stream(s)) < 0) return ret;
  return 0;
}

// Ends the capture: the state's destructor stops every producer and
// releases everything in its order. The producers reach the state through
// ctx->state while they stop, so the pointer is cleared only afterwards.
// Nothing touches the context once this has returned.
void destroy_state(AVFormatContext* s) {
  Tgdi_capture* ctx = context_of(s);
  delete ctx->state;
  ctx->state = nullptr;
}

}  // namespace

int read_header(AVFormatContext* s) {
  const int ret = read_header_steps(s);
  if (ret < 0) destroy_state(s);
  return ret;
}

int read_packet(AVFormatContext* s, AVPacket* pkt) {
  Tgdi_capture* ctx = context_of(s);
  if (!load_flag(ctx->Started)) {
    if (ctx->state->ScreenThread) {
      ctx->state->ScreenThread->Start();
    } else {
      store_flag(ctx->Started, 1);
    }
    log_object_counts(s);
  }
  auto ended = [ctx] {
    const int err = load_flag(ctx->error);
    return err < 0 ? err : AVERROR_EOF;
  };
  if (load_flag(ctx->Stopped)) return ended();

  for (;;) {
    bool taken = false;
    {
      std::lock_guard lock(ctx->state->mutex());
      taken = take_head_locked(ctx, pkt);
      ctx->state->event.ResetLocked();
    }
    if (taken) return pkt->size;
    if (s->flags & AVFMT_FLAG_NONBLOCK) {
      av_log(s, AV_LOG_DEBUG, "non-block, need read again\n");
      return AVERROR(EAGAIN);
    }
    if (!ctx->state->event.WaitFor(std::chrono::milliseconds(1000))) {
      av_log(s, AV_LOG_DEBUG, "wait timeout, need read again\n");
      return AVERROR(EAGAIN);
    }
    if (load_flag(ctx->Stopped)) return ended();
  }
}

int request_end(AVFormatContext* s, int64_t stop_us) {
  Tgdi_capture* ctx = context_of(s);
  const int64_t stop = av_gettime_relative();
  // No frame after the stop; the frames taken before it stay in the list.
  if (ctx->state->ScreenThread) {
    ctx->state->ScreenThread->Terminate();
    ctx->state->ScreenThread->WaitFor();
    // The picture ends where the stop was asked for: the reader may come
    // here later, after a long piece of work.
    ctx->state->ScreenThread->EndAt(std::min(stop_us, stop));
  }
  // The sound goes on to where the picture ends: the last frame taken lasts
  // a frame period. Measured from that frame rather than from the stop, since
  // the stop can fall anywhere in the wait for the next frame's slot (or
  // after a late one), and the sound would then run on past the picture.
  int64_t end = stop;
  if (ctx->screen == 1 && ctx->requested_framerate.num > 0) {
    const int64_t last = ctx->state->ScreenThread ? ctx->state->ScreenThread->LastFrameTime() : 0;
    end = (last != 0 ? last : stop) +
          av_rescale(1000000, ctx->requested_framerate.den, ctx->requested_framerate.num);
  }
  finish_wave(ctx, end);
  s->flags |= AVFMT_FLAG_NONBLOCK;
  return 0;
}

const char* notice(AVFormatContext* s) { return wave_notice(context_of(s)); }

int silent_sound(AVFormatContext* s) { return wave_silent(context_of(s)) ? 1 : 0; }

int read_close(AVFormatContext* s) {
  log_object_counts(s);
  destroy_state(s);
  return 0;
}

const InputFormat& gdicapture_input_format() {
  static const InputFormat format = {
      "gdicapture",
      "GDI(Screen/Wave) capture",
      AVFMT_NOFILE,
      gdicapture_class(),
      static_cast<int>(sizeof(Tgdi_capture)),
      &read_header,
      &read_packet,
      &read_close,
      &request_end,
      &notice,
      &silent_sound,
  };
  return format;
}

void register_gdicapture(InputFormatRegistrar registrar) {
  if (registrar) registrar(gdicapture_input_format());
}

}  // namespace quorvane::capture
