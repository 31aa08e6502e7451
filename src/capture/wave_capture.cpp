#include "capture/wave_capture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "capture/capture_state.h"
#include "capture/gdi_capture_context.h"
#include "capture/packet_list.h"
#include "platform/sound_level.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

namespace wi = quorvane::platform;

// The device and everything the sound side keeps for one capture.
struct WaveCapture {
  WaveCapture() = default;
  ~WaveCapture();
  WaveCapture(const WaveCapture&) = delete;
  WaveCapture& operator=(const WaveCapture&) = delete;

  quorvane::capture::Tgdi_capture* ctx = nullptr;  // the capture it records for
  bool system = false;                             // what the computer plays, not the chosen device
  int stream_index = -1;                           // the stream its packets go to
  int buf_idx = 0;                                 // the next buffer to queue
  wi::WaveInHandle handle = nullptr;               // open device, closed by the destructor
  std::atomic<bool> live{false};                   // false once the device reported closing
  wi::WaveFormat format{};
  std::array<wi::WaveHeader, 4> headers{};
  std::array<uint8_t*, 4> buffers{};

  // Pause spans seen by the watcher, oldest first (guarded by pause_mutex).
  std::mutex pause_mutex;
  std::vector<quorvane::capture::PauseSpan> pauses;
  std::thread pause_watcher;
  std::atomic<bool> stop_watcher{false};

  std::vector<uint8_t> kept;  // the kept part of the buffer at hand
  // Where the last buffer's sound ended; 0 until sound has been handed on.
  int64_t sound_end = 0;
  // How far the buffers' time line (the device's stamps, moved on where
  // they would overlap sound handed on) is ahead of the device's stamps,
  // which estimate the system clock: the pause edges are taken on the
  // buffers' time line.
  std::atomic<int64_t> stamp_shift{0};
  // Set when the capture ends: sound recorded from then on is left out.
  std::atomic<int64_t> end_time{0};
  // What the user is told about the sound: null, or why it went silent (set
  // once, at the first loss of the source, and kept).
  std::atomic<const char*> notice{nullptr};
  std::atomic<bool> lost{false};  // the source is gone now
  // Whether the source has been heard: frames of sound handed on so far,
  // whether any was louder than silence, and (set once) that the first
  // kSilenceCheckFrames were all silent.
  uint64_t heard_frames = 0;
  bool loud = false;
  std::atomic<bool> silent{false};
};

namespace quorvane::capture {
namespace {

// How often the watcher looks at the pause flag: the pause edges it records
// cut the sound within this much of where the picture stops and resumes.
constexpr auto kPausePoll = std::chrono::milliseconds(5);
// How long the end of a capture waits for the source to deliver the sound up
// to the moment of the stop; what is still missing then is filled with
// silence later. A source that hands over large blocks brings that sound
// with its next block, due up to a block's length after the stop: the wait
// lasts until that block is due (and somewhat late), at least
// kTailWaitUsec and at most kMaxTailWaitUsec.
constexpr int64_t kTailWaitUsec = 1'000'000;
constexpr int64_t kMaxTailWaitUsec = 3'000'000;
// How late a due delivery may come on a busy machine.
constexpr int64_t kLateDeliveryUsec = 250'000;
// A source whose first seconds of sound hold nothing above this level
// (of full scale; about -72 dBFS, below any live microphone's own noise)
// is taken for muted or the wrong device.
constexpr double kSilentPeak = 8.0 / 32768.0;
constexpr int64_t kSilenceCheckSeconds = 3;

void watch_pause(WaveCapture* wc) {
  Tgdi_capture* ctx = wc->ctx;
  while (!wc->stop_watcher.load(std::memory_order_acquire)) {
    const bool paused = pause_flag_set(ctx);
    {
      std::lock_guard lock(wc->pause_mutex);
      const bool open = !wc->pauses.empty() && wc->pauses.back().end == 0;
      // The edge on the buffers' time line: a buffer returned after it is
      // judged by the clock that stamps it, so the span cut out of the
      // sound is the span taken off its time stamps.
      const int64_t now = av_gettime_relative() + wc->stamp_shift.load(std::memory_order_relaxed);
      if (paused && !open) wc->pauses.push_back({now, 0});
      if (!paused && open) wc->pauses.back().end = now;
    }
    std::this_thread::sleep_for(kPausePoll);
  }
}

void log_wave_error(Tgdi_capture* ctx, unsigned result) {
  av_log(ctx->s, AV_LOG_ERROR, "%s\n", wave_error_text(result).c_str());
}

int64_t frame_time(int64_t first_time, uint64_t frame, uint32_t rate) {
  return first_time + static_cast<int64_t>(frame * 1000000ull / rate);
}

}  // namespace

bool keep_recorded_sound(const uint8_t* data, uint32_t frames, uint32_t block, uint32_t rate,
                         int64_t first_time, int64_t time_start, const std::vector<PauseSpan>& pauses,
                         std::vector<uint8_t>* kept, int64_t* pts) {
  bool any = false;
  size_t next_pause = 0;  // pauses ending at or before the frame at hand
  int64_t paused_before = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const int64_t t = frame_time(first_time, i, rate);
    if (t < time_start) continue;
    while (next_pause < pauses.size() && pauses[next_pause].end != 0 && pauses[next_pause].end <= t) {
      const PauseSpan& p = pauses[next_pause++];
      if (p.end > time_start) paused_before += p.end - std::max(p.begin, time_start);
    }
    bool in_pause = false;
    for (size_t k = next_pause; k < pauses.size() && !in_pause; ++k)
      in_pause = pauses[k].begin <= t && (pauses[k].end == 0 || t < pauses[k].end);
    if (in_pause) continue;
    if (!any) {
      *pts = t - time_start - paused_before;
      any = true;
    }
    kept->insert(kept->end(), data + static_cast<size_t>(i) * block,
                 data + static_cast<size_t>(i + 1) * block);
  }
  return any;
}

const char* wave_lost_text(unsigned reason) {
  return reason == wi::kWaveErrNoServer ? "the sound server went away" : "the sound source was removed";
}

const char* system_sound_lost_text(unsigned reason) {
  return reason == wi::kWaveErrNoServer ? "the sound server went away"
                                        : "the computer's sound output was removed";
}

const char* wave_notice(const Tgdi_capture* ctx) {
  for (const WaveCapture* wc : {ctx->state->wave_capture.get(), ctx->state->system_capture.get()}) {
    if (wc == nullptr) continue;
    if (const char* text = wc->notice.load()) return text;
  }
  return nullptr;
}

bool wave_silent(const Tgdi_capture* ctx) {
  // The chosen device; what the computer plays only when it is the one source.
  const WaveCapture* wc = ctx->state->wave_capture.get();
  if (wc == nullptr) wc = ctx->state->system_capture.get();
  return wc != nullptr && wc->silent.load();
}

std::string wave_error_text(unsigned result) {
  std::string text = wi::WaveInGetErrorText(result);
  if (text.size() > 256) text.resize(256);
  return text;
}

namespace {

bool add_wave_buffer(WaveCapture* wc);

// Opens and starts one source into `slot`: the device numbered `device`,
// or (`system`) what the computer plays.
bool open_source(Tgdi_capture* ctx, WaveCapturePtr& slot, uint32_t device, bool system) {
  try {
    slot.reset(new WaveCapture);
  } catch (const std::bad_alloc&) {
    av_log(ctx->s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
    return false;
  }
  WaveCapture* wc = slot.get();
  wc->ctx = ctx;
  wc->system = system;

  // A channel count beyond 16 bits cannot be described: it is left at 0,
  // which the device refuses as a bad format.
  wi::WaveFormat& f = wc->format;
  f.format_tag = wi::kWaveFormatPcm;
  f.channels = ctx->channels > 0 && ctx->channels <= UINT16_MAX ? static_cast<uint16_t>(ctx->channels) : 0;
  f.samples_per_sec = static_cast<uint32_t>(ctx->sample_rate);
  f.bits_per_sample = static_cast<uint16_t>(ctx->sample_format);
  f.block_align = static_cast<uint16_t>(f.channels * f.bits_per_sample / 8);
  if (f.block_align == 0) f.block_align = 1;
  f.avg_bytes_per_sec = f.samples_per_sec * f.block_align;

  const uint32_t size =
      static_cast<uint32_t>(ctx->wave_bufsize) - static_cast<uint32_t>(ctx->wave_bufsize) % f.block_align;
  for (size_t i = 0; i < wc->headers.size(); ++i) {
    wc->buffers[i] = static_cast<uint8_t*>(av_mallocz(std::max<uint32_t>(size, 1)));
    if (wc->buffers[i] == nullptr) {
      av_log(ctx->s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
      return false;
    }
    wc->headers[i] = wi::WaveHeader{};
    wc->headers[i].data = wc->buffers[i];
    wc->headers[i].buffer_length = size;
  }
  wc->kept.reserve(size);

  unsigned r = wi::WaveInOpen(nullptr, device, &f, nullptr, nullptr, wi::kWaveFormatQuery);
  if (r != wi::kWaveNoError) {
    if (system) av_log(ctx->s, AV_LOG_ERROR, "The computer's sound cannot be recorded here.\n");
    log_wave_error(ctx, r);
    return false;
  }
  // A source that goes away is waited for: the recording goes on with silence.
  r = wi::WaveInOpen(&wc->handle, device, &f, &wave_in_proc, wc, wi::kWaveReconnect);
  if (r != wi::kWaveNoError) {
    log_wave_error(ctx, r);
    return false;
  }
  wc->live = true;
  for (auto& h : wc->headers) {
    r = wi::WaveInPrepareHeader(wc->handle, &h);
    if (r != wi::kWaveNoError) {
      log_wave_error(ctx, r);
      return false;
    }
  }
  wc->buf_idx = 0;
  for (size_t i = 0; i < wc->headers.size(); ++i)
    if (!add_wave_buffer(wc)) return false;

  if (ctx->Paused != 0) {
    try {
      wc->pause_watcher = std::thread(watch_pause, wc);
    } catch (const std::system_error&) {
      log_wave_error(ctx, wi::kWaveErrNoMemory);
      return false;
    }
  }
  r = wi::WaveInStart(wc->handle);
  if (r != wi::kWaveNoError) {
    log_wave_error(ctx, r);
    return false;
  }
  return true;
}

bool add_wave_buffer(WaveCapture* wc) {
  Tgdi_capture* ctx = wc->ctx;
  if (wc->handle == nullptr || !wc->live) {
    av_log(ctx->s, AV_LOG_DEBUG, "WaveHandle is invalid.\n");
    return false;
  }
  const unsigned r = wi::WaveInAddBuffer(wc->handle, &wc->headers[wc->buf_idx]);
  if (r != wi::kWaveNoError) {
    stop_with_error(ctx, AVERROR(EIO));
    log_wave_error(ctx, r);
    return false;
  }
  wc->buf_idx = (wc->buf_idx + 1) % static_cast<int>(wc->headers.size());
  if (wc == ctx->state->wave_capture.get()) ctx->WaveBufIdx = wc->buf_idx;
  return true;
}

}  // namespace

bool open_wave(Tgdi_capture* ctx) {
  if (ctx->wave == 1) {
    if (wi::WaveInGetNumDevs() == 0) {
      av_log(ctx->s, AV_LOG_ERROR, "No wave audio recording devices found.\n");
      return false;
    }
    if (!open_source(ctx, ctx->state->wave_capture, ctx->device, false)) return false;
  }
  if (ctx->system_sound == 1 && !open_source(ctx, ctx->state->system_capture, wi::kWaveSystemSound, true))
    return false;
  return true;
}

namespace {

// The device opened or went away: only logged, or the capture ends.
void on_wave_open(WaveCapture* wc) {
  Tgdi_capture* ctx = wc->ctx;
  if (wc->lost.exchange(false)) {
    av_log(ctx->s, AV_LOG_WARNING, "%s is back; the sound goes on.\n",
           wc->system ? "The computer's sound" : "The sound source");
    return;
  }
  av_log(ctx->s, AV_LOG_INFO, "waveIn device opened.\n");
}

// The source went away: the device fills silence and looks for it again;
// the recording goes on. The user is told once.
void on_wave_lost(WaveCapture* wc) {
  Tgdi_capture* ctx = wc->ctx;
  wc->lost = true;
  const unsigned reason = wi::WaveInGetLostReason(wc->handle);
  const char* text = wc->system ? system_sound_lost_text(reason) : wave_lost_text(reason);
  const char* none = nullptr;
  if (wc->notice.compare_exchange_strong(none, text))
    av_log(ctx->s, AV_LOG_WARNING, "%s; the recording goes on with silence until it comes back.\n", text);
}

void on_wave_close(WaveCapture* wc) {
  Tgdi_capture* ctx = wc->ctx;
  wc->live = false;
  store_flag(ctx->Stopped, 1);
  ctx->state->event.set();  // wake read_packet: capture has ended
  av_log(ctx->s, AV_LOG_INFO, "waveIn device closed.\n");
}

// The monotonic time of the buffer's first sample. The layer knows it; should
// it not, the buffer's length back from now is the next best guess.
int64_t first_sample_time(const wi::WaveHeader* header, uint32_t frames, uint32_t rate) {
  if (header->first_sample_time != 0) return header->first_sample_time;
  return av_gettime_relative() - static_cast<int64_t>(uint64_t{frames} * 1000000ull / rate);
}

// At most this part of a buffer may overlap the one before: a device whose
// clock runs fast stamps its buffers slightly closer together than their
// length, and the transcoder follows by resampling. A larger overlap (a
// source that handed over sound ahead of time, or a sharper first estimate)
// is not taken: the sound goes on where it ended, without a cut.
constexpr double kMaxOverlap = 0.005;

int64_t buffer_length(const WaveCapture* wc, uint32_t frames) {
  return static_cast<int64_t>(uint64_t{frames} * 1000000ull / wc->format.samples_per_sec);
}

// The time of the buffer's first sample on the buffers' time line. Only sound
// handed on is kept continuous: before, there is nothing to cut, and the
// first stamps, given while the clock estimate has seen little of the source
// (a block source's first block comes in parts), can lie a second or more
// after the later estimate; going on from them would stamp all the sound
// that much later than it was recorded.
int64_t continued_time(const WaveCapture* wc, int64_t first_time, uint32_t frames) {
  if (wc->sound_end == 0) return first_time;
  const int64_t length = buffer_length(wc, frames);
  return std::max(first_time, wc->sound_end - static_cast<int64_t>(length * kMaxOverlap));
}

// How many of the buffer's frames were recorded before the end of the
// capture (all of them while it goes on).
uint32_t frames_before_end(const WaveCapture* wc, int64_t first_time, uint32_t frames) {
  const int64_t end = wc->end_time.load(std::memory_order_acquire);
  if (end == 0) return frames;
  if (end <= first_time) return 0;
  const uint64_t before = static_cast<uint64_t>(end - first_time) * wc->format.samples_per_sec / 1000000u;
  return static_cast<uint32_t>(std::min<uint64_t>(before, frames));
}

// The origin of the time stamps, or 0 while the buffer at hand lies before
// it. With video the first frame sets the origin, and every sample of a
// buffer that came back before it was recorded before it; sound alone
// begins with its first buffer.
int64_t sound_origin(Tgdi_capture* ctx, int64_t first_time) {
  const int64_t time_start = load_time(ctx->time_start);
  if (time_start != 0 || ctx->screen == 1) return time_start;
  // Two sources may both come first: the one that does sets the origin.
  int64_t expected = 0;
  std::atomic_ref<int64_t>(ctx->time_start).compare_exchange_strong(expected, first_time);
  return expected != 0 ? expected : first_time;
}

// Takes from the buffer what was recorded from the origin on and outside the
// pauses into wc->kept; updates the pause figures of the context. False when
// nothing is kept.
bool keep_buffer(WaveCapture* wc, const wi::WaveHeader* header, uint32_t frames, int64_t first_time,
                 int64_t time_start, int64_t* pts) {
  Tgdi_capture* ctx = wc->ctx;
  wc->kept.clear();
  std::lock_guard lock(wc->pause_mutex);
  const bool any =
      keep_recorded_sound(header->data, frames, wc->format.block_align, wc->format.samples_per_sec,
                          first_time, time_start, wc->pauses, &wc->kept, pts);
  // For whoever looks at the context: the pause under way and the paused
  // time taken out of the sound so far (by the first source's time line).
  const bool first = wc == ctx->state->wave_capture.get() || ctx->state->wave_capture == nullptr;
  if (!first) return any;
  ctx->PauseTime = !wc->pauses.empty() && wc->pauses.back().end == 0 ? wc->pauses.back().begin : 0;
  int64_t total = 0;
  for (const PauseSpan& p : wc->pauses)
    if (p.end != 0 && p.end > time_start) total += p.end - std::max(p.begin, time_start);
  ctx->TotalPauseTime = total;
  return any;
}

// Hands the kept sound on as one packet. False once the capture has ended.
bool deliver_kept(WaveCapture* wc, int64_t pts) {
  Tgdi_capture* ctx = wc->ctx;
  std::lock_guard lock(ctx->state->mutex());
  if (load_flag(ctx->Stopped)) return false;
  return append_packet_locked(ctx, wc->stream_index, pts, wc->kept.data(),
                              static_cast<int>(wc->kept.size())) >= 0;
}

// A buffer came back: its sound from the first frame on becomes a packet,
// and the buffer goes back to the device.
// Notes whether the sound handed on is heard; after the first
// kSilenceCheckSeconds of nothing but silence the source counts as silent.
void listen(WaveCapture* wc) {
  if (wc->loud || wc->silent.load(std::memory_order_relaxed)) return;
  wc->heard_frames += wc->kept.size() / wc->format.block_align;
  wc->loud = wi::PeakLevel(wc->kept.data(), wc->kept.size(), wc->format.bits_per_sample) > kSilentPeak;
  if (!wc->loud && wc->heard_frames >= uint64_t{wc->format.samples_per_sec} * kSilenceCheckSeconds)
    wc->silent = true;
}

void on_wave_data(WaveCapture* wc, wi::WaveHeader* header) {
  Tgdi_capture* ctx = wc->ctx;
  const uint32_t frames = header->bytes_recorded / wc->format.block_align;
  if (frames == 0) {
    add_wave_buffer(wc);
    return;
  }
  if (!load_flag(ctx->Started)) {
    add_wave_buffer(wc);
    av_log(ctx->s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n",
           static_cast<int>(header->bytes_recorded));
    return;
  }
  const int64_t stamp = first_sample_time(header, frames, wc->format.samples_per_sec);
  const int64_t first_time = continued_time(wc, stamp, frames);
  wc->stamp_shift.store(first_time - stamp, std::memory_order_relaxed);
  const uint32_t kept_frames = frames_before_end(wc, first_time, frames);
  const int64_t time_start = sound_origin(ctx, first_time);
  int64_t pts = 0;
  const bool any = time_start != 0 && kept_frames > 0 &&
                   keep_buffer(wc, header, kept_frames, first_time, time_start, &pts);
  if (any || wc->sound_end != 0) wc->sound_end = first_time + buffer_length(wc, frames);
  if (any) listen(wc);
  if (any && !deliver_kept(wc, pts)) return;
  add_wave_buffer(wc);
}

}  // namespace

void wave_in_proc(wi::WaveInHandle, unsigned message, void* instance, wi::WaveHeader* header) {
  auto* wc = static_cast<WaveCapture*>(instance);
  if (load_flag(wc->ctx->Stopped)) return;
  switch (message) {
    case wi::kWimOpen:
      on_wave_open(wc);
      break;
    case wi::kWimClose:
      on_wave_close(wc);
      break;
    case wi::kWimLost:
      on_wave_lost(wc);
      break;
    case wi::kWimData:
      if (header != nullptr) on_wave_data(wc, header);
      break;
    default:
      break;
  }
}

namespace {

// Marks the end of one source's sound; its recording goes on until stopped.
void mark_end(WaveCapture* wc, int64_t end) {
  if (wc != nullptr) wc->end_time.store(end, std::memory_order_release);
}

// Waits for one source's sound up to `end` and stops it (see finish_wave).
void finish_source(WaveCapture* wc, int64_t end, int64_t start) {
  if (wc == nullptr || wc->handle == nullptr || !wc->live) return;
  int64_t deadline = start + kTailWaitUsec;
  for (;;) {
    int64_t recorded = 0;
    if (wi::WaveInGetRecordedUntil(wc->handle, &recorded) != wi::kWaveNoError) break;
    if (recorded >= end) break;
    int64_t due = 0;
    if (wi::WaveInGetNextDelivery(wc->handle, &due) == wi::kWaveNoError)
      deadline = std::clamp(due + kLateDeliveryUsec, start + kTailWaitUsec, start + kMaxTailWaitUsec);
    if (av_gettime_relative() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The partly filled buffer comes back through wave_in_proc.
  wi::WaveInStop(wc->handle);
}

// Declares the PCM stream of one source.
int add_audio_stream(AVFormatContext* s, WaveCapture* wc, int id) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  AVStream* st = avformat_new_stream(s, nullptr);
  if (st == nullptr) return AVERROR(ENOMEM);
  st->id = id;
  wc->stream_index = st->index;

  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = ctx->wave_codec_id;
  // The count of channels only: the source says nothing of their layout.
  av_channel_layout_uninit(&par->ch_layout);
  par->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
  par->ch_layout.nb_channels = ctx->channels;
  par->sample_rate = ctx->sample_rate;
  par->block_align = wc->format.block_align;
  par->format = ctx->sample_fmt;
  par->bit_rate = static_cast<int64_t>(ctx->sample_rate) * ctx->channels * ctx->sample_format;
  s->bit_rate += par->bit_rate;

  s->flags |= AVFMT_FLAG_NOPARSE;
  s->probesize = 0;
  st->time_base = AVRational{1, 1000000};
  return 0;
}

}  // namespace

void finish_wave(Tgdi_capture* ctx, int64_t end) {
  WaveCapture* sources[] = {ctx->state->wave_capture.get(), ctx->state->system_capture.get()};
  // Both sources end at the same moment; each then gets the same wait for
  // its sound up to it, counted from here.
  for (WaveCapture* wc : sources) mark_end(wc, end);
  const int64_t start = av_gettime_relative();
  for (WaveCapture* wc : sources) finish_source(wc, end, start);
}

int create_audio_stream(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  int ret = 0;
  if (WaveCapture* wc = ctx->state->wave_capture.get()) {
    if ((ret = add_audio_stream(s, wc, 1)) < 0) return ret;
    ctx->wave_st_idx = wc->stream_index;
  }
  if (WaveCapture* wc = ctx->state->system_capture.get()) {
    if ((ret = add_audio_stream(s, wc, 2)) < 0) return ret;
    ctx->system_st_idx = wc->stream_index;
  }
  av_log(s, AV_LOG_INFO, "ready for wave recording...\n");
  return 0;
}

void WaveCaptureDelete::operator()(WaveCapture* wc) const { delete wc; }

}  // namespace quorvane::capture

WaveCapture::~WaveCapture() {
  if (pause_watcher.joinable()) {
    stop_watcher = true;
    pause_watcher.join();
  }
  if (handle != nullptr) {
    // The callbacks the reset and the close cause find Stopped set and do
    // nothing; once WaveInClose returns no callback runs any more.
    wi::WaveInReset(handle);
    for (auto& h : headers) wi::WaveInUnprepareHeader(handle, &h);
    wi::WaveInClose(handle);
    handle = nullptr;
  }
  for (uint8_t*& b : buffers) {
    av_free(b);
    b = nullptr;
  }
}
