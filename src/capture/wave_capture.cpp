#include "capture/wave_capture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "capture/capture_state.h"
#include "capture/gdi_capture_context.h"
#include "capture/packet_list.h"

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

  wi::WaveInHandle handle = nullptr;  // open device, closed by the destructor
  std::atomic<bool> live{false};      // false once the device reported closing
  wi::WaveFormat format{};
  std::array<wi::WaveHeader, 4> headers{};
  std::array<uint8_t*, 4> buffers{};

  // Pause spans seen by the watcher, oldest first (guarded by pause_mutex).
  std::mutex pause_mutex;
  std::vector<quorvane::capture::PauseSpan> pauses;
  std::thread pause_watcher;
  std::atomic<bool> stop_watcher{false};

  std::vector<uint8_t> kept;  // the kept part of the buffer at hand
  // Where the sound of the last buffer ended: a sharper estimate of the
  // device's clock may stamp a buffer earlier than that, but the sound goes
  // on from there, without overlap.
  int64_t sound_end = 0;
  bool kept_any = false;  // a packet has been made: the sound has begun
};

namespace quorvane::capture {
namespace {

// How often the watcher looks at the pause flag: the pause edges it records
// cut the sound within this much of where the picture stops and resumes.
constexpr auto kPausePoll = std::chrono::milliseconds(5);

void watch_pause(Tgdi_capture* ctx, WaveCapture* wc) {
  while (!wc->stop_watcher.load(std::memory_order_acquire)) {
    const bool paused = pause_flag_set(ctx);
    {
      std::lock_guard lock(wc->pause_mutex);
      const bool open = !wc->pauses.empty() && wc->pauses.back().end == 0;
      if (paused && !open) wc->pauses.push_back({av_gettime_relative(), 0});
      if (!paused && open) wc->pauses.back().end = av_gettime_relative();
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
                         int64_t first_time, int64_t time_start,
                         const std::vector<PauseSpan>& pauses, std::vector<uint8_t>* kept,
                         int64_t* pts) {
  bool any = false;
  size_t next_pause = 0;  // pauses ending at or before the frame at hand
  int64_t paused_before = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const int64_t t = frame_time(first_time, i, rate);
    if (t < time_start) continue;
    while (next_pause < pauses.size() && pauses[next_pause].end != 0 &&
           pauses[next_pause].end <= t) {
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

std::string wave_error_text(unsigned result) {
  std::string text = wi::WaveInGetErrorText(result);
  if (text.size() > 256) text.resize(256);
  return text;
}

bool open_wave(Tgdi_capture* ctx) {
  if (wi::WaveInGetNumDevs() == 0) {
    av_log(ctx->s, AV_LOG_ERROR, "No wave audio recording devices found.\n");
    return false;
  }
  try {
    ctx->state->wave_capture.reset(new WaveCapture);
  } catch (const std::bad_alloc&) {
    av_log(ctx->s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
    return false;
  }
  WaveCapture* wc = ctx->state->wave_capture.get();

  // A channel count beyond 16 bits cannot be described: it is left at 0,
  // which the device refuses as a bad format.
  wi::WaveFormat& f = wc->format;
  f.format_tag = wi::kWaveFormatPcm;
  f.channels = ctx->channels > 0 && ctx->channels <= UINT16_MAX
                   ? static_cast<uint16_t>(ctx->channels)
                   : 0;
  f.samples_per_sec = static_cast<uint32_t>(ctx->sample_rate);
  f.bits_per_sample = static_cast<uint16_t>(ctx->sample_format);
  f.block_align = static_cast<uint16_t>(f.channels * f.bits_per_sample / 8);
  if (f.block_align == 0) f.block_align = 1;
  f.avg_bytes_per_sec = f.samples_per_sec * f.block_align;

  const uint32_t size = static_cast<uint32_t>(ctx->wave_bufsize) -
                        static_cast<uint32_t>(ctx->wave_bufsize) % f.block_align;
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

  unsigned r = wi::WaveInOpen(nullptr, ctx->device, &f, nullptr, nullptr, wi::kWaveFormatQuery);
  if (r != wi::kWaveNoError) {
    log_wave_error(ctx, r);
    return false;
  }
  r = wi::WaveInOpen(&wc->handle, ctx->device, &f, &wave_in_proc, ctx, 0);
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
  ctx->WaveBufIdx = 0;
  for (size_t i = 0; i < wc->headers.size(); ++i)
    if (!add_wave_buffer(ctx)) return false;

  if (ctx->Paused != 0) {
    try {
      wc->pause_watcher = std::thread(watch_pause, ctx, wc);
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

bool add_wave_buffer(Tgdi_capture* ctx) {
  WaveCapture* wc = ctx->state->wave_capture.get();
  if (wc == nullptr || wc->handle == nullptr || !wc->live) {
    av_log(ctx->s, AV_LOG_DEBUG, "WaveHandle is invalid.\n");
    return false;
  }
  const unsigned r = wi::WaveInAddBuffer(wc->handle, &wc->headers[ctx->WaveBufIdx]);
  if (r != wi::kWaveNoError) {
    stop_with_error(ctx, AVERROR(EIO));
    log_wave_error(ctx, r);
    return false;
  }
  ctx->WaveBufIdx = (ctx->WaveBufIdx + 1) % 4;
  return true;
}

void wave_in_proc(wi::WaveInHandle, unsigned message, void* instance, wi::WaveHeader* header) {
  auto* ctx = static_cast<Tgdi_capture*>(instance);
  if (load_flag(ctx->Stoped)) return;
  WaveCapture* wc = ctx->state->wave_capture.get();

  if (message == wi::kWimOpen) {
    av_log(ctx->s, AV_LOG_INFO, "waveIn device opened.\n");
    return;
  }
  if (message == wi::kWimClose) {
    wc->live = false;
    store_flag(ctx->Stoped, 1);
    ctx->state->event.set();  // wake read_packet: capture has ended
    av_log(ctx->s, AV_LOG_INFO, "waveIn device closed.\n");
    return;
  }
  if (message != wi::kWimData || header == nullptr) return;

  const uint32_t bytes = header->bytes_recorded;
  const uint32_t block = wc->format.block_align;
  const uint32_t rate = wc->format.samples_per_sec;
  const uint32_t frames = bytes / block;
  // The layer knows when the first sample was recorded; should it not, the
  // buffer's length back from now is the next best guess.
  int64_t first_time = header->first_sample_time;
  const int64_t length = static_cast<int64_t>(uint64_t{frames} * 1000000ull / rate);
  if (first_time == 0) first_time = av_gettime_relative() - length;
  if (wc->kept_any && first_time < wc->sound_end) first_time = wc->sound_end;
  wc->sound_end = first_time + length;

  if (frames == 0) {
    add_wave_buffer(ctx);
    return;
  }
  if (!load_flag(ctx->Started)) {
    add_wave_buffer(ctx);
    av_log(ctx->s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n",
           static_cast<int>(bytes));
    return;
  }
  int64_t time_start = load_time(ctx->time_start);
  if (time_start == 0) {
    // With video the first frame sets the origin, and every sample of a
    // buffer that came back before it was recorded before it.
    if (ctx->screen == 1) {
      add_wave_buffer(ctx);
      return;
    }
    time_start = first_time;
    store_time(ctx->time_start, time_start);
  }

  int64_t pts = 0;
  bool any = false;
  wc->kept.clear();
  {
    std::lock_guard lock(wc->pause_mutex);
    any = keep_recorded_sound(header->data, frames, block, rate, first_time, time_start,
                              wc->pauses, &wc->kept, &pts);
    // For whoever looks at the context: the pause under way and the paused
    // time taken out of the sound so far.
    ctx->PauseTime = !wc->pauses.empty() && wc->pauses.back().end == 0 ? wc->pauses.back().begin
                                                                       : 0;
    int64_t total = 0;
    for (const PauseSpan& p : wc->pauses)
      if (p.end != 0 && p.end > time_start) total += p.end - std::max(p.begin, time_start);
    ctx->TotalPauseTime = total;
  }
  if (!any) {
    add_wave_buffer(ctx);
    return;
  }

  {
    std::lock_guard lock(ctx->state->mutex());
    if (load_flag(ctx->Stoped)) return;
    if (append_packet_locked(ctx, ctx->wave_st_idx, pts, wc->kept.data(),
                             static_cast<int>(wc->kept.size())) < 0)
      return;
  }
  wc->kept_any = true;
  add_wave_buffer(ctx);
}

int create_audio_stream(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  AVStream* st = avformat_new_stream(s, nullptr);
  if (st == nullptr) return AVERROR(ENOMEM);
  st->id = 1;
  ctx->wave_st_idx = st->index;

  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = ctx->wave_codec_id;
  // The count of channels only: the source says nothing of their layout.
  av_channel_layout_uninit(&par->ch_layout);
  par->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
  par->ch_layout.nb_channels = ctx->channels;
  par->sample_rate = ctx->sample_rate;
  const WaveCapture* wc = ctx->state->wave_capture.get();
  par->block_align = wc != nullptr ? wc->format.block_align : 0;
  par->format = ctx->sample_fmt;
  par->bit_rate = static_cast<int64_t>(ctx->sample_rate) * ctx->channels * ctx->sample_format;
  s->bit_rate += par->bit_rate;

  s->flags |= AVFMT_FLAG_NOPARSE;
  s->probesize = 0;
  st->time_base = AVRational{1, 1000000};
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
    // The callbacks the reset and the close cause find Stoped set and do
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
