#include "platform/wave_in.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sound_clock.h"
#include "platform/sound_holes.h"
#include "platform/sound_pace.h"
#include "platform/sound_sources.h"

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::platform {
namespace {

// How long opening may wait for the server before giving up.
constexpr pa_usec_t kOpenTimeLimit = 3 * PA_USEC_PER_SEC;
// The server hands us data in pieces of about this length (when the source
// can): the arrival of a short piece closely bounds when it was recorded.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;
// How often the reader wakes while no data comes: a lost source's silence
// is filled at this pace.
constexpr pa_usec_t kTickUsec = 100 * PA_USEC_PER_MSEC;
// A lost source is looked for again this often...
constexpr int64_t kRetryUsec = 1'000'000;
// ...and one attempt waits for the server at most this long (a server
// that has just started again can be slow to answer); a stop ends the wait.
constexpr pa_usec_t kRetryTimeLimit = 3 * PA_USEC_PER_SEC;

}  // namespace

struct WaveInDevice {
  WaveFormat format{};
  WaveInCallback callback = nullptr;
  void* instance = nullptr;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;  // null while a lost source is looked for
  pa_stream* stream = nullptr;
  bool timed_out = false;       // opening timer fired (mainloop lock)
  std::string source;           // the source's name; empty: the server's default
  bool reconnect = false;       // opened with kWaveReconnect
  bool follow_default = false;  // kWaveSystemSound: moves with the default output
  int64_t next_try = 0;         // when a lost source is looked for next (reader)

  // The reader thread and its stop request (the request under the mainloop lock).
  std::thread reader;
  bool stop_reader = false;
  // Sound goes into the buffers (mainloop lock); before WaveInStart the
  // reader only follows the stream, for the clock.
  bool recording = false;

  // Queued headers, oldest first; the head is the one being filled.
  std::mutex queue_mutex;
  WaveHeader* queue_head = nullptr;
  WaveHeader* queue_tail = nullptr;

  pa_time_event* tick = nullptr;  // wakes the reader while no data comes

  // Reader state (mainloop lock): bytes taken from the stream, silence
  // filled in for holes included, since the device was opened.
  uint64_t bytes_read = 0;
  uint64_t bytes_dropped = 0;  // recorded while no buffer was queued
  SoundClock clock{1};
  SoundHoles holes;
  SoundPace pace;
  // Sound the hole decision holds back (see SoundHoles), with what was
  // waiting behind its last piece and when that piece arrived.
  std::vector<uint8_t> held;
  std::vector<uint8_t> piece;  // the piece at hand, copied off the stream
  size_t held_beyond = 0;
  int64_t held_arrival = 0;
  // Bytes still to leave out of the pieces to come: the part of a returning
  // stream's backlog that overlaps the silence of the loss (see DropOverlap).
  size_t overlap_left = 0;

  std::atomic<bool> lost{false};                    // the server or the source went away
  std::atomic<unsigned> lost_reason{kWaveNoError};  // why, for WaveInGetLostReason
  std::atomic<bool> close_reported{false};
};

namespace {

bool IsValidHandle(WaveInHandle device) { return device != nullptr; }

void Deliver(WaveInDevice* d, unsigned message, WaveHeader* header) {
  if (d->callback != nullptr) d->callback(d, message, d->instance, header);
}

void ReportClosed(WaveInDevice* d) {
  if (!d->close_reported.exchange(true)) Deliver(d, kWimClose, nullptr);
}

void OnContextState(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
void OnStreamState(pa_stream*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
void OnStreamRead(pa_stream*, size_t, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
// The time `usec` from now, as the mainloop's timers take it. The timers
// are the mainloop's own, not a context's: they outlive a lost connection.
timeval FromNow(pa_usec_t usec) {
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, usec);
  return tv;
}
void OnTick(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
  auto* d = static_cast<WaveInDevice*>(userdata);
  const timeval next = FromNow(kTickUsec);
  api->time_restart(e, &next);
  pa_threaded_mainloop_signal(d->loop, 0);
}
void OnOpenTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* d = static_cast<WaveInDevice*>(userdata);
  d->timed_out = true;
  pa_threaded_mainloop_signal(d->loop, 0);
}

// What the computer plays follows the default output: when the server's
// default changes, the stream moves to the new default output's monitor.
// Mainloop thread, lock held.
void OnDefaultSink(pa_context* c, const pa_sink_info* sink, int eol, void* userdata) {
  auto* d = static_cast<WaveInDevice*>(userdata);
  if (eol != 0 || sink == nullptr || sink->monitor_source_name == nullptr) return;
  if (d->context != c || d->stream == nullptr || pa_stream_get_state(d->stream) != PA_STREAM_READY) return;
  const char* now = pa_stream_get_device_name(d->stream);
  if (now != nullptr && std::strcmp(now, sink->monitor_source_name) == 0) return;
  if (pa_operation* op = pa_context_move_source_output_by_name(c, pa_stream_get_index(d->stream),
                                                               sink->monitor_source_name, nullptr, nullptr))
    pa_operation_unref(op);
}
void OnServerInfo(pa_context* c, const pa_server_info* info, void* userdata) {
  if (info == nullptr || info->default_sink_name == nullptr) return;
  if (pa_operation* op =
          pa_context_get_sink_info_by_name(c, info->default_sink_name, OnDefaultSink, userdata))
    pa_operation_unref(op);
}
// When its output goes away the server moves the stream to its default
// source, which may be a microphone: that is no longer what the computer
// plays, and the stream counts as lost (the reader then looks for the
// default output's monitor again). Mainloop thread, lock held.
void OnMovedTo(pa_context* c, const pa_source_info* source, int eol, void* userdata) {
  auto* d = static_cast<WaveInDevice*>(userdata);
  if (eol != 0 || source == nullptr || source->monitor_of_sink != PA_INVALID_INDEX) return;
  if (d->context != c || d->stream == nullptr || pa_stream_get_state(d->stream) != PA_STREAM_READY) return;
  if (source->index != pa_stream_get_device_index(d->stream)) return;  // moved on since
  pa_stream_disconnect(d->stream);
  pa_threaded_mainloop_signal(d->loop, 0);
}
void OnStreamMoved(pa_stream* s, void* userdata) {
  if (pa_operation* op = pa_context_get_source_info_by_index(
          pa_stream_get_context(s), pa_stream_get_device_index(s), OnMovedTo, userdata))
    pa_operation_unref(op);
}
void OnServerChange(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* userdata) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  if (pa_operation* op = pa_context_get_server_info(c, OnServerInfo, userdata)) pa_operation_unref(op);
}

bool StreamAlive(const WaveInDevice* d) {
  return d->context != nullptr && d->stream != nullptr &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context)) &&
         PA_STREAM_IS_GOOD(pa_stream_get_state(d->stream));
}

unsigned CheckFormat(const WaveFormat* f) {
  if (f == nullptr) return kWaveErrInvalidParam;
  if (f->format_tag != kWaveFormatPcm) return kWaveErrBadFormat;
  if (f->bits_per_sample != 8 && f->bits_per_sample != 16) return kWaveErrBadFormat;
  if (f->channels < 1 || f->channels > PA_CHANNELS_MAX) return kWaveErrBadFormat;
  if (f->samples_per_sec < 1 || f->samples_per_sec > PA_RATE_MAX) return kWaveErrBadFormat;
  if (f->block_align != f->channels * f->bits_per_sample / 8) return kWaveErrBadFormat;
  return kWaveNoError;
}

// The source name for a device number: empty for the server's default.
unsigned SourceName(uint32_t device, std::string* name) {
  const auto sources = ListSoundSources();
  if (!sources) return kWaveErrNoServer;
  if (device == kWaveMapper) {
    name->clear();
    return kWaveNoError;
  }
  if (device == kWaveSystemSound) {
    *name = "@DEFAULT_MONITOR@";  // the server resolves it at each connection
    return kWaveNoError;
  }
  if (device >= sources->size()) return kWaveErrBadDeviceId;
  *name = (*sources)[device].name;
  return kWaveNoError;
}

unsigned ServerError(int pa_error) {
  switch (pa_error) {
    case PA_ERR_NOENTITY:
      return kWaveErrBadDeviceId;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
      return kWaveErrBadFormat;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_CONNECTIONTERMINATED:
      return kWaveErrNoServer;
    default:
      return kWaveErrUnspecified;
  }
}

// Lets go of the stream and the context; the mainloop is locked.
void DisconnectLocked(WaveInDevice* d) {
  if (d->stream != nullptr) {
    pa_stream_set_state_callback(d->stream, nullptr, nullptr);
    pa_stream_set_read_callback(d->stream, nullptr, nullptr);
    pa_stream_set_moved_callback(d->stream, nullptr, nullptr);
    pa_stream_disconnect(d->stream);
    pa_stream_unref(d->stream);
    d->stream = nullptr;
  }
  if (d->context != nullptr) {
    pa_context_set_state_callback(d->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
    pa_context_disconnect(d->context);
    pa_context_unref(d->context);
    d->context = nullptr;
  }
}

// Everything of the device but the reader thread; the mainloop must be
// unlocked (or never started).
void FreeDevice(WaveInDevice* d) {
  if (d->loop != nullptr) {
    pa_threaded_mainloop_lock(d->loop);
    if (d->tick != nullptr) {
      pa_threaded_mainloop_get_api(d->loop)->time_free(d->tick);
      d->tick = nullptr;
    }
    DisconnectLocked(d);
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
    d->loop = nullptr;
  }
  delete d;
}

// Connects the context and a record stream from d->source, waiting at most
// `limit`; with `wait_for_sound`, also for the stream's first sound. The
// mainloop is locked.
unsigned ConnectLocked(WaveInDevice* d, pa_usec_t limit, bool wait_for_sound) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(d->loop);
  d->timed_out = false;
  d->context = pa_context_new(api, "Quorvane");
  if (d->context == nullptr) return kWaveErrNoMemory;
  pa_context_set_state_callback(d->context, OnContextState, d);
  const timeval at = FromNow(limit);
  pa_time_event* timer = api->time_new(api, &at, OnOpenTimeout, d);
  auto result = [&](unsigned r) {
    if (timer != nullptr) api->time_free(timer);
    timer = nullptr;
    return r;
  };

  if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return result(kWaveErrNoServer);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(d->context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || d->timed_out || d->stop_reader) return result(kWaveErrNoServer);
    pa_threaded_mainloop_wait(d->loop);
  }

  pa_sample_spec spec{};
  spec.format = d->format.bits_per_sample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  spec.rate = d->format.samples_per_sec;
  spec.channels = static_cast<uint8_t>(d->format.channels);
  pa_channel_map map;
  if (pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr)
    return result(kWaveErrBadFormat);
  d->stream = pa_stream_new(d->context, "Quorvane recording", &spec, &map);
  if (d->stream == nullptr) return result(ServerError(pa_context_errno(d->context)));
  pa_stream_set_state_callback(d->stream, OnStreamState, d);
  pa_stream_set_read_callback(d->stream, OnStreamRead, d);

  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // server defaults for all but fragsize
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(d->stream, d->source.empty() ? nullptr : d->source.c_str(), &attr, flags) < 0)
    return result(ServerError(pa_context_errno(d->context)));
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(d->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return result(ServerError(pa_context_errno(d->context)));
    if (d->timed_out || d->stop_reader) return result(kWaveErrNoServer);
    pa_threaded_mainloop_wait(d->loop);
  }
  if (d->follow_default) {
    pa_stream_set_moved_callback(d->stream, OnStreamMoved, d);
    pa_context_set_subscribe_callback(d->context, OnServerChange, d);
    if (pa_operation* op = pa_context_subscribe(d->context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(op);
  }
  // The stream runs from here on; until WaveInStart its sound only feeds
  // the clock estimate. Opening waits for the first sound: a source adopts
  // the short delivery period we ask for only at its next wake-up, which for
  // a timer-driven source (a null sink's monitor) can be up to two seconds
  // away, and the sound it handed over before then is gone for us. Waiting
  // here moves that delay before the recording's start. (Corking the stream
  // until the start instead makes sources that render ahead of time, as the
  // sine source does, hand over seconds more ahead when it resumes.) A
  // source that delivers nothing is waited for until the open time limit.
  while (wait_for_sound && !d->timed_out && pa_stream_readable_size(d->stream) == 0 && StreamAlive(d))
    pa_threaded_mainloop_wait(d->loop);
  if (d->tick == nullptr) {
    const timeval next = FromNow(kTickUsec);
    d->tick = api->time_new(api, &next, OnTick, d);
    if (d->tick == nullptr) return result(kWaveErrNoMemory);
  }
  return result(kWaveNoError);
}

// Bytes of silence for the format.
uint8_t SilenceByte(const WaveInDevice* d) { return d->format.bits_per_sample == 8 ? 0x80 : 0x00; }

// Stamps a buffer that leaves the queue holding `bytes_recorded` bytes whose
// last one is byte `d->bytes_read` of the stream.
void StampLeaving(WaveInDevice* d, WaveHeader* h) {
  const uint32_t block = d->format.block_align;
  const uint64_t first_frame = d->bytes_read / block - h->bytes_recorded / block;
  h->first_sample_time = d->clock.valid() ? d->clock.TimeOf(first_frame) : 0;
}

// Copies up to `size` bytes (silence when `data` is null) into the queued
// buffers, moving the ones it fills to `full`, and returns how many it took:
// fewer than `size` only when no buffer is left in the queue.
// Reader thread, mainloop locked.
size_t FillQueued(WaveInDevice* d, const uint8_t* data, size_t size, std::vector<WaveHeader*>* full) {
  std::lock_guard<std::mutex> lock(d->queue_mutex);
  size_t offset = 0;
  while (offset < size && d->queue_head != nullptr) {
    WaveHeader* h = d->queue_head;
    const size_t n = std::min<size_t>(size - offset, h->buffer_length - h->bytes_recorded);
    if (data != nullptr)
      std::memcpy(h->data + h->bytes_recorded, data + offset, n);
    else
      std::memset(h->data + h->bytes_recorded, SilenceByte(d), n);
    h->bytes_recorded += static_cast<uint32_t>(n);
    offset += n;
    d->bytes_read += n;
    if (h->bytes_recorded == h->buffer_length) {
      // Stamped once full, with everything known by then about the clock.
      StampLeaving(d, h);
      d->queue_head = h->next_in_queue;
      if (d->queue_head == nullptr) d->queue_tail = nullptr;
      h->next_in_queue = nullptr;
      h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
      full->push_back(h);
    }
  }
  return offset;
}

// Stores `size` bytes of sound (silence when `data` is null) in the queued
// buffers and hands every buffer it fills to the callback, with the mainloop
// unlocked, so that the caller can queue it again before the rest is stored.
// What finds no queued buffer is dropped; its place in the stream is kept.
// Reader thread, mainloop locked.
void Store(WaveInDevice* d, const uint8_t* data, size_t size) {
  if (!d->recording) {  // before WaveInStart: the sound only keeps its place
    d->bytes_read += size;
    return;
  }
  std::vector<WaveHeader*> full;
  size_t offset = 0;
  while (offset < size) {
    offset += FillQueued(d, data != nullptr ? data + offset : nullptr, size - offset, &full);
    if (full.empty()) {
      d->bytes_dropped += size - offset;
      d->bytes_read += size - offset;
      return;
    }
    pa_threaded_mainloop_unlock(d->loop);
    for (WaveHeader* h : full) Deliver(d, kWimData, h);
    full.clear();
    pa_threaded_mainloop_lock(d->loop);
  }
}

// Fills silence for `usec` microseconds of the device's time.
void StoreSilence(WaveInDevice* d, int64_t usec) {
  const uint64_t frames = d->clock.FramesIn(usec);
  if (frames > 0) Store(d, nullptr, frames * d->format.block_align);
}

uint64_t FramesRead(const WaveInDevice* d) { return d->bytes_read / d->format.block_align; }

// Stores what the hole decision held back: `silence` µs of silence for the
// hole before it, then the held sound; the clock sees the held sound's
// delivery once the silence has taken its place in the stream.
// Reader thread, mainloop locked.
void ReleaseHeld(WaveInDevice* d, int64_t silence) {
  StoreSilence(d, silence);
  if (d->held.empty()) return;
  d->clock.Observe((d->bytes_read + d->held.size() + d->held_beyond) / d->format.block_align, d->held_arrival,
                   FramesRead(d));
  std::vector<uint8_t> held;
  held.swap(d->held);
  Store(d, held.data(), held.size());
}

// The sound that ends a loss reaches `usec` back into the silence the loss
// already filled: a source that hands over a backlog at once when it is
// connected again (a source with a fixed latency gives its latency's worth
// of sound at the first read) would otherwise be stored after that silence,
// late by the backlog, and the stream would run that much longer than the
// time it covers. The overlap goes from the front of the held sound, and
// what the held sound does not cover from the pieces waiting behind it.
// Reader thread, mainloop locked.
void DropOverlap(WaveInDevice* d, int64_t usec) {
  const uint32_t block = d->format.block_align;
  size_t bytes = d->clock.FramesIn(usec) * block;
  const size_t from_held = std::min(bytes, d->held.size());
  d->held.erase(d->held.begin(), d->held.begin() + static_cast<std::ptrdiff_t>(from_held));
  bytes -= from_held;
  d->overlap_left = std::min(bytes, d->held_beyond);
  d->held_beyond -= d->overlap_left;
}

// One piece of data from the stream (silence when `data` is null: a hole the
// server itself reported). `available` bytes, the piece included, had been
// recorded and were waiting for us at `arrival`. Reader thread, mainloop locked.
void TakePiece(WaveInDevice* d, const uint8_t* data, size_t size, size_t available, int64_t arrival) {
  const uint32_t block = d->format.block_align;
  if (d->overlap_left > 0) {  // the rest of a returning stream's overlap
    const size_t skip = std::min(d->overlap_left, size);
    d->overlap_left -= skip;
    if (data != nullptr) data += skip;
    size -= skip;
    available -= std::min(available, skip);
    if (size == 0) return;
  }
  const size_t beyond = std::max(size, available) - size;
  using Verdict = SoundHoles::Verdict;
  Verdict verdict{Verdict::kStore, 0};
  if (d->clock.valid()) {
    const uint64_t end = (d->bytes_read + d->held.size() + size + beyond) / block;
    verdict = d->holes.Piece(arrival, d->clock.Lateness(end, arrival));
  }
  // Sound held back or ending a hole says nothing of the source's pace.
  d->pace.Delivered(arrival, verdict.kind == Verdict::kStore);
  if (verdict.kind == Verdict::kStore) {
    d->clock.Observe((d->bytes_read + size + beyond) / block, arrival, FramesRead(d));
    Store(d, data, size);
    return;
  }
  if (data != nullptr)
    d->held.insert(d->held.end(), data, data + size);
  else
    d->held.insert(d->held.end(), size, SilenceByte(d));
  d->held_beyond = beyond;
  d->held_arrival = arrival;
  if (verdict.kind == Verdict::kRelease) {
    DropOverlap(d, verdict.overlap);
    ReleaseHeld(d, verdict.silence);
  }
}

// The source went away (the server, or the source alone): the stream is
// let go, the callback told once, and from now on the reader fills silence
// and looks for the source again. Reader thread, mainloop locked.
void LoseSource(WaveInDevice* d) {
  const bool server = d->context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context));
  // What the hole decision holds came before the loss.
  if (d->holes.holding()) ReleaseHeld(d, d->holes.Flush().silence);
  DisconnectLocked(d);
  d->overlap_left = 0;  // what was left of an earlier return went with the stream
  d->holes.SourceLost();
  d->lost_reason = server ? kWaveErrNoServer : kWaveErrBadDeviceId;
  d->lost = true;
  d->next_try = av_gettime_relative() + kRetryUsec;
  pa_threaded_mainloop_unlock(d->loop);
  Deliver(d, kWimLost, nullptr);
  pa_threaded_mainloop_lock(d->loop);
}

// While the source is lost: silence up to the clock's present, and every
// kRetryUsec an attempt to record from the source again. Reader thread,
// mainloop locked.
void FollowLostSource(WaveInDevice* d) {
  const int64_t now = av_gettime_relative();
  if (d->clock.valid()) StoreSilence(d, d->clock.Lateness(FramesRead(d), now));
  if (now < d->next_try || d->stop_reader) return;
  if (ConnectLocked(d, kRetryTimeLimit, false) != kWaveNoError) {
    DisconnectLocked(d);
    d->next_try = av_gettime_relative() + kRetryUsec;
    return;
  }
  d->lost = false;
  d->lost_reason = kWaveNoError;
  pa_threaded_mainloop_unlock(d->loop);
  Deliver(d, kWimOpen, nullptr);
  pa_threaded_mainloop_lock(d->loop);
}

void ReaderMain(WaveInDevice* d) {
  bool lost = false;
  pa_threaded_mainloop_lock(d->loop);
  while (!d->stop_reader) {
    if (d->reconnect && d->lost) {
      FollowLostSource(d);
      if (d->lost && !d->stop_reader) pa_threaded_mainloop_wait(d->loop);
      continue;
    }
    if (!StreamAlive(d)) {
      if (d->reconnect) {
        LoseSource(d);
        continue;
      }
      lost = true;
      break;
    }
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(d->stream, &data, &size) < 0) {
      if (d->reconnect) {
        LoseSource(d);
        continue;
      }
      lost = true;
      break;
    }
    if (size == 0) {
      if (!d->stop_reader) pa_threaded_mainloop_wait(d->loop);
      continue;
    }
    size_t available = pa_stream_readable_size(d->stream);
    if (available == static_cast<size_t>(-1)) available = size;
    const int64_t arrival = av_gettime_relative();
    // The piece is copied and handed back before anything unlocks the
    // mainloop (storing does, to deliver full buffers): should the
    // connection drop meanwhile, the mainloop's thread waits, with the lock
    // held, until every piece peeked from it is handed back.
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes != nullptr) d->piece.assign(bytes, bytes + size);
    pa_stream_drop(d->stream);
    TakePiece(d, bytes != nullptr ? d->piece.data() : nullptr, size, available, arrival);
  }
  // The recording stops: what the hole decision holds is sound before the stop.
  if (!lost && d->holes.holding()) ReleaseHeld(d, d->holes.Flush().silence);
  pa_threaded_mainloop_unlock(d->loop);
  if (lost) {
    d->lost_reason = kWaveErrDeviceLost;
    d->lost = true;
    ReportClosed(d);
  }
}

unsigned StartReader(WaveInDevice* d) {
  try {
    d->reader = std::thread(ReaderMain, d);
  } catch (const std::system_error&) {
    return kWaveErrNoMemory;
  }
  return kWaveNoError;
}

void StopReader(WaveInDevice* d) {
  if (!d->reader.joinable()) return;
  pa_threaded_mainloop_lock(d->loop);
  d->stop_reader = true;
  pa_threaded_mainloop_signal(d->loop, 0);
  pa_threaded_mainloop_unlock(d->loop);
  d->reader.join();
  d->stop_reader = false;
}

// Corks the stream and, with `flush`, throws away what the server holds for us.
void HaltStream(WaveInDevice* d, bool flush) {
  pa_threaded_mainloop_lock(d->loop);
  if (!d->lost && StreamAlive(d)) {
    if (pa_operation* op = pa_stream_cork(d->stream, 1, nullptr, nullptr)) pa_operation_unref(op);
    if (flush) {
      if (pa_operation* op = pa_stream_flush(d->stream, nullptr, nullptr)) pa_operation_unref(op);
    }
  }
  d->clock.Reset();
  d->pace.Reset();
  d->overlap_left = 0;
  d->recording = false;
  pa_threaded_mainloop_unlock(d->loop);
}

// Takes headers off the queue: all of them, or only a partly filled head,
// which is stamped like a full one. The reader has stopped.
std::vector<WaveHeader*> Unqueue(WaveInDevice* d, bool all) {
  std::vector<WaveHeader*> out;
  std::lock_guard<std::mutex> lock(d->queue_mutex);
  while (d->queue_head != nullptr && (all || d->queue_head->bytes_recorded > 0)) {
    WaveHeader* h = d->queue_head;
    d->queue_head = h->next_in_queue;
    h->next_in_queue = nullptr;
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    if (h->bytes_recorded > 0) StampLeaving(d, h);
    out.push_back(h);
    if (!all) break;
  }
  if (d->queue_head == nullptr) d->queue_tail = nullptr;
  return out;
}

}  // namespace

unsigned WaveInGetNumDevs() {
  const auto sources = ListSoundSources();
  return sources ? static_cast<unsigned>(sources->size()) : 0u;
}

unsigned WaveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format, WaveInCallback callback,
                    void* instance, unsigned flags) {
  if (const unsigned r = CheckFormat(format); r != kWaveNoError) return r;
  std::string source;
  if (const unsigned r = SourceName(device, &source); r != kWaveNoError) return r;
  if ((flags & kWaveFormatQuery) != 0) return kWaveNoError;
  if (out == nullptr) return kWaveErrInvalidParam;

  auto* d = new (std::nothrow) WaveInDevice;
  if (d == nullptr) return kWaveErrNoMemory;
  d->format = *format;
  d->source = source;
  d->reconnect = (flags & kWaveReconnect) != 0;
  d->follow_default = device == kWaveSystemSound;
  d->callback = callback;
  d->instance = instance;
  d->clock = SoundClock(format->samples_per_sec);

  d->loop = pa_threaded_mainloop_new();
  if (d->loop == nullptr || pa_threaded_mainloop_start(d->loop) < 0) {
    if (d->loop != nullptr) {
      pa_threaded_mainloop_free(d->loop);
      d->loop = nullptr;
    }
    delete d;
    return kWaveErrNoMemory;
  }
  pa_threaded_mainloop_lock(d->loop);
  const unsigned r = ConnectLocked(d, kOpenTimeLimit, (flags & kWaveNoFirstSoundWait) == 0);
  pa_threaded_mainloop_unlock(d->loop);
  if (r != kWaveNoError || StartReader(d) != kWaveNoError) {
    FreeDevice(d);
    return r != kWaveNoError ? r : kWaveErrNoMemory;
  }
  *out = d;
  Deliver(d, kWimOpen, nullptr);
  return kWaveNoError;
}

unsigned WaveInPrepareHeader(WaveInHandle device, WaveHeader* header) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (header == nullptr || header->data == nullptr || header->buffer_length == 0) return kWaveErrInvalidParam;
  header->flags |= kWaveHdrPrepared;
  return kWaveNoError;
}

unsigned WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (header == nullptr) return kWaveErrInvalidParam;
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  header->flags &= ~kWaveHdrPrepared;
  return kWaveNoError;
}

unsigned WaveInAddBuffer(WaveInHandle device, WaveHeader* header) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (header == nullptr) return kWaveErrInvalidParam;
  if ((header->flags & kWaveHdrPrepared) == 0) return kWaveErrUnprepared;
  std::lock_guard<std::mutex> lock(device->queue_mutex);
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  header->bytes_recorded = 0;
  header->first_sample_time = 0;
  header->next_in_queue = nullptr;
  header->flags = (header->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
  if (device->queue_tail != nullptr)
    device->queue_tail->next_in_queue = header;
  else
    device->queue_head = header;
  device->queue_tail = header;
  return kWaveNoError;
}

unsigned WaveInGetLostReason(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  return device->lost_reason.load();
}

unsigned WaveInGetRecordedUntil(WaveInHandle device, int64_t* until) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (until == nullptr) return kWaveErrInvalidParam;
  pa_threaded_mainloop_lock(device->loop);
  *until = device->clock.valid() ? device->clock.TimeOf(FramesRead(device)) : 0;
  const bool lost = device->lost;
  pa_threaded_mainloop_unlock(device->loop);
  return lost ? kWaveErrDeviceLost : kWaveNoError;
}

unsigned WaveInGetNextDelivery(WaveInHandle device, int64_t* due) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (due == nullptr) return kWaveErrInvalidParam;
  pa_threaded_mainloop_lock(device->loop);
  *due = device->pace.NextDue();
  pa_threaded_mainloop_unlock(device->loop);
  return kWaveNoError;
}

unsigned WaveInStart(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (device->lost) return kWaveErrDeviceLost;
  pa_threaded_mainloop_lock(device->loop);
  if (!StreamAlive(device)) {
    pa_threaded_mainloop_unlock(device->loop);
    return kWaveErrDeviceLost;
  }
  device->recording = true;
  if (device->reader.joinable()) {  // following the stream since the open
    pa_threaded_mainloop_unlock(device->loop);
    return kWaveNoError;
  }
  // Again after a stop: the stream resumes from here.
  if (device->stream != nullptr) {
    if (pa_operation* op = pa_stream_cork(device->stream, 0, nullptr, nullptr)) pa_operation_unref(op);
  }
  device->clock.Reset();
  device->holes.Reset();
  device->pace.Reset();
  pa_threaded_mainloop_unlock(device->loop);
  return StartReader(device);
}

unsigned WaveInStop(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  StopReader(device);
  const std::vector<WaveHeader*> partial = Unqueue(device, false);
  HaltStream(device, false);
  for (WaveHeader* h : partial) Deliver(device, kWimData, h);
  return kWaveNoError;
}

unsigned WaveInReset(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  StopReader(device);
  const std::vector<WaveHeader*> queued = Unqueue(device, true);
  HaltStream(device, true);
  for (WaveHeader* h : queued) Deliver(device, kWimData, h);
  return kWaveNoError;
}

unsigned WaveInClose(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(device->queue_mutex);
    if (device->queue_head != nullptr) return kWaveErrStillRecording;
  }
  StopReader(device);
  ReportClosed(device);
  FreeDevice(device);
  return kWaveNoError;
}

std::string WaveInGetErrorText(unsigned result) {
  switch (result) {
    case kWaveNoError:
      return "The operation completed successfully.";
    case kWaveErrUnspecified:
      return "The sound server reported an unspecified error.";
    case kWaveErrBadDeviceId:
      return "The device identifier is out of range: there is no such sound capture source.";
    case kWaveErrInvalidHandle:
      return "The wave-in device handle is not valid.";
    case kWaveErrNoServer:
      return "The sound server cannot be reached.";
    case kWaveErrNoMemory:
      return "There is not enough memory to open the sound device.";
    case kWaveErrInvalidParam:
      return "An invalid parameter was passed to the sound device.";
    case kWaveErrBadFormat:
      return "The sound format is not supported: PCM with 8 or 16 bits per sample, "
             "a valid channel count and a valid sample rate is required.";
    case kWaveErrStillRecording:
      return "Buffers are still queued on the sound device; reset it first.";
    case kWaveErrUnprepared:
      return "The wave buffer header has not been prepared.";
    case kWaveErrDeviceLost:
      return "The sound capture source has gone away (the sound server closed it).";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown wave-in error %u.", result);
      return text;
    }
  }
}

}  // namespace quorvane::platform
