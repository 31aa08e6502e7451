/*
 * Records from a PulseAudio source behind a wave-in style interface of queued headers and callback
 * messages. A threaded mainloop talks to the server, while a reader thread per started device
 * copies sound into the oldest queued header and hands full ones to the callback. The stream state
 * belongs under the mainloop lock and the header list under queue_mutex; the callback runs with
 * neither held. The usual order is open, prepare and add headers, start, then reset, unprepare and
 * close, since closing is refused while headers are queued.
 */
#include "platform/wave_in.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sample_clock.h"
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

}  // namespace

// State of one open device; the handle callers hold is a pointer to it, made by WaveInOpen and
// deleted by WaveInClose.
struct WaveInDevice {
  WaveInDevice() = default;
  // Disconnects from the server and frees the mainloop; the reader thread
  // must have been joined and the mainloop must be unlocked (or never
  // started).
  ~WaveInDevice();
  WaveInDevice(const WaveInDevice&) = delete;
  WaveInDevice& operator=(const WaveInDevice&) = delete;

  WaveFormat format{};
  WaveInCallback callback = nullptr;
  void* instance = nullptr;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  bool timed_out = false;  // opening timer fired (mainloop lock)

  // The reader thread and its stop request (the request under the mainloop lock).
  std::thread reader;
  bool stop_reader = false;

  // Queued headers, oldest first; the head is the one being filled.
  std::mutex queue_mutex;
  // Singly linked through next_in_queue, with both ends null when it is empty; the headers and
  // their memory belong to the caller.
  WaveHeader* queue_head = nullptr;
  WaveHeader* queue_tail = nullptr;

  // Reader state: bytes taken from the stream since the device was opened.
  uint64_t bytes_read = 0;
  uint64_t bytes_dropped = 0;  // recorded while no buffer was queued
  SampleClock clock{1};

  std::atomic<bool> lost{false};         // the server or the source went away
  std::atomic<bool> close_reported{false};
};

namespace {

bool IsValidHandle(WaveInHandle device) { return device != nullptr; }

void Deliver(WaveInDevice* d, unsigned message, WaveHeader* header) {
  if (d->callback != nullptr) d->callback(d, message, d->instance, header);
}

// The exchange lets only the first caller through, so a device lost while recording does not
// report its close again in WaveInClose.
void ReportClosed(WaveInDevice* d) {
  if (!d->close_reported.exchange(true)) Deliver(d, kWimClose, nullptr);
}

// These callbacks run on the mainloop thread with its lock held and only wake whoever waits in
// pa_threaded_mainloop_wait; the waiter then reads the state itself.
void OnContextState(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
void OnStreamState(pa_stream*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
void OnStreamRead(pa_stream*, size_t, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<WaveInDevice*>(userdata)->loop, 0);
}
void OnOpenTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* d = static_cast<WaveInDevice*>(userdata);
  d->timed_out = true;
  pa_threaded_mainloop_signal(d->loop, 0);
}

// Needs the mainloop lock, and a context and stream that exist, so it is used only after
// ConnectLocked succeeded.
bool StreamAlive(const WaveInDevice* d) {
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context)) &&
         PA_STREAM_IS_GOOD(pa_stream_get_state(d->stream));
}

unsigned CheckFormat(const WaveFormat* f) {
  if (f == nullptr) return kWaveErrInvalidParam;
  if (f->format_tag != kWaveFormatPcm) return kWaveErrBadFormat;
  if (f->bits_per_sample != 8 && f->bits_per_sample != 16) return kWaveErrBadFormat;
  if (f->channels < 1 || f->channels > PA_CHANNELS_MAX) return kWaveErrBadFormat;
  if (f->samples_per_sec < 1 || f->samples_per_sec > PA_RATE_MAX) return kWaveErrBadFormat;
  // 16-bit stereo must give 2 * 16 / 8 = 4. With at least one channel and 8 bits the value is
  // never 0, so TakePiece can divide by it.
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
  if (device >= sources->size()) return kWaveErrBadDeviceId;
  *name = (*sources)[device].name;
  return kWaveNoError;
}

unsigned ServerError(int pa_error) {
  switch (pa_error) {
    case PA_ERR_NOENTITY: return kWaveErrBadDeviceId;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID: return kWaveErrBadFormat;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_CONNECTIONTERMINATED: return kWaveErrNoServer;
    default: return kWaveErrUnspecified;
  }
}

// The device's connection to the server (WaveInDevice's destructor).
void ReleaseServer(WaveInDevice* d) {
  if (d->loop != nullptr) pa_threaded_mainloop_lock(d->loop);
  if (d->stream != nullptr) {
    // The callbacks go first: disconnecting changes the state, and that must not signal a device
    // that is being taken down.
    pa_stream_set_state_callback(d->stream, nullptr, nullptr);
    pa_stream_set_read_callback(d->stream, nullptr, nullptr);
    pa_stream_disconnect(d->stream);
    pa_stream_unref(d->stream);
    d->stream = nullptr;
  }
  if (d->context != nullptr) {
    pa_context_set_state_callback(d->context, nullptr, nullptr);
    pa_context_disconnect(d->context);
    pa_context_unref(d->context);
    d->context = nullptr;
  }
  if (d->loop != nullptr) {
    // Stopping waits for the mainloop thread, which needs the lock to finish, so the lock is given
    // up first.
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
    d->loop = nullptr;
  }
}

// Connects the context and a corked record stream; the mainloop is locked.
unsigned ConnectLocked(WaveInDevice* d, const std::string& source) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(d->loop);
  d->context = pa_context_new(api, "Quorvane");
  if (d->context == nullptr) return kWaveErrNoMemory;
  pa_context_set_state_callback(d->context, OnContextState, d);
  // One timer covers both waits below, so connecting and setting up the stream share the three
  // seconds.
  pa_time_event* timer =
      pa_context_rttime_new(d->context, pa_rtclock_now() + kOpenTimeLimit, OnOpenTimeout, d);
  // Each return from here on goes through result, so the timer cannot fire later on a device that
  // may be gone.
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
    if (!PA_CONTEXT_IS_GOOD(state) || d->timed_out) return result(kWaveErrNoServer);
    // Waiting releases the lock so that the mainloop thread can work. A wake-up may come from the
    // timer or a state change, hence the loop looks at both again.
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
  // At 44100 Hz, 16-bit stereo, 20 ms are 882 frames of 4 bytes, so 3528 bytes.
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  // The stream starts corked, so nothing is recorded until WaveInStart; PA_STREAM_ADJUST_LATENCY
  // lets the server fit the source's own latency to fragsize.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(d->stream, source.empty() ? nullptr : source.c_str(), &attr,
                               flags) < 0)
    return result(ServerError(pa_context_errno(d->context)));
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(d->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return result(ServerError(pa_context_errno(d->context)));
    if (d->timed_out) return result(kWaveErrNoServer);
    pa_threaded_mainloop_wait(d->loop);
  }
  return result(kWaveNoError);
}

// Copies one piece of recorded data into the queued buffers (silence for a
// hole) and moves the buffers it fills to `full`. `available` bytes, this
// piece included, had been recorded and were waiting for us at `arrival`.
// Reader thread, mainloop locked.
void TakePiece(WaveInDevice* d, const uint8_t* data, size_t size, size_t available,
               int64_t arrival, std::vector<WaveHeader*>* full) {
  const uint32_t block = d->format.block_align;
  // Everything waiting counts as recorded by arrival. With 8000 bytes read, a piece of 400, 1200
  // available and a block of 4, the clock is given frame count (8000 + 1200) / 4 = 2300.
  d->clock.Observe((d->bytes_read + std::max(size, available)) / block, arrival);
  const uint8_t silence = d->format.bits_per_sample == 8 ? 0x80 : 0x00;

  std::lock_guard<std::mutex> lock(d->queue_mutex);
  size_t offset = 0;
  while (offset < size) {
    WaveHeader* h = d->queue_head;
    if (h == nullptr) {
      // Sound without a buffer is dropped, yet still counted in bytes_read below, so the frame
      // numbers of later buffers keep matching the clock.
      d->bytes_dropped += size - offset;
      break;
    }
    // Never 0: a header leaves the queue once full and WaveInPrepareHeader refuses an empty one,
    // so each round moves on.
    const size_t n = std::min<size_t>(size - offset, h->buffer_length - h->bytes_recorded);
    if (data != nullptr)
      std::memcpy(h->data + h->bytes_recorded, data + offset, n);
    else
      std::memset(h->data + h->bytes_recorded, silence, n);
    h->bytes_recorded += static_cast<uint32_t>(n);
    offset += n;
    if (h->bytes_recorded == h->buffer_length) {
      // Stamped once full, with everything known by then about the clock:
      // the estimate only ever moves earlier, so a buffer is never stamped
      // later than its sound can have been recorded.
      const uint64_t first_frame = (d->bytes_read + offset) / block - h->buffer_length / block;
      // With bytes_read 6000, offset 2000, a block of 4 and a buffer of 4000 bytes, the first
      // frame is 2000 - 1000 = 1000. A time of 0 means that the clock had no estimate.
      h->first_sample_time = d->clock.valid() ? d->clock.TimeOf(first_frame) : 0;
      d->queue_head = h->next_in_queue;
      if (d->queue_head == nullptr) d->queue_tail = nullptr;
      h->next_in_queue = nullptr;
      h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
      full->push_back(h);
    }
  }
  d->bytes_read += size;
}

// Takes pieces until it is told to stop or the stream fails. The lock is held except while waiting
// and while the callback runs, so both conditions are checked again after each.
void ReaderMain(WaveInDevice* d) {
  std::vector<WaveHeader*> full;
  full.reserve(8);
  bool lost = false;
  pa_threaded_mainloop_lock(d->loop);
  while (!d->stop_reader) {
    if (!StreamAlive(d)) {
      lost = true;
      break;
    }
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(d->stream, &data, &size) < 0) {
      lost = true;
      break;
    }
    // Size 0 means nothing is waiting. Because the peek comes before the wait, data that arrived
    // before this thread began is not missed. A null data pointer with a size is a hole, which
    // TakePiece fills with silence.
    if (size == 0) {
      pa_threaded_mainloop_wait(d->loop);
      continue;
    }
    size_t available = pa_stream_readable_size(d->stream);
    // (size_t)-1 is the failure value; the piece in hand is then the least that had been recorded.
    if (available == static_cast<size_t>(-1)) available = size;
    TakePiece(d, static_cast<const uint8_t*>(data), size, available, av_gettime_relative(),
              &full);
    // The peeked memory is valid until this drop, so it comes after the copy; a hole has to be
    // dropped as well.
    pa_stream_drop(d->stream);

    if (!full.empty()) {
      // Unlocked, the callback may queue headers or take time without holding up the mainloop
      // thread.
      pa_threaded_mainloop_unlock(d->loop);
      for (WaveHeader* h : full) Deliver(d, kWimData, h);
      full.clear();
      pa_threaded_mainloop_lock(d->loop);
    }
  }
  pa_threaded_mainloop_unlock(d->loop);
  if (lost) {
    d->lost = true;
    ReportClosed(d);
  }
}

void StopReader(WaveInDevice* d) {
  if (!d->reader.joinable()) return;
  pa_threaded_mainloop_lock(d->loop);
  d->stop_reader = true;
  // The reader may be asleep in the wait with no data coming, so it has to be woken. Joining comes
  // after the unlock because the reader needs the lock to leave.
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
  // After a pause the frame count no longer runs along with real time, so earlier observations
  // must not date later sound.
  d->clock.Reset();
  pa_threaded_mainloop_unlock(d->loop);
}

// Takes headers off the queue: all of them, or only a partly filled head.
std::vector<WaveHeader*> Unqueue(WaveInDevice* d, bool all) {
  std::vector<WaveHeader*> out;
  std::lock_guard<std::mutex> lock(d->queue_mutex);
  // With all false, a head with no sound yet stays queued for the next start. A header taken off
  // here partly filled keeps the first_sample_time of 0 that WaveInAddBuffer gave it.
  while (d->queue_head != nullptr && (all || d->queue_head->bytes_recorded > 0)) {
    WaveHeader* h = d->queue_head;
    d->queue_head = h->next_in_queue;
    h->next_in_queue = nullptr;
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    out.push_back(h);
    if (!all) break;
  }
  if (d->queue_head == nullptr) d->queue_tail = nullptr;
  return out;
}

}  // namespace

WaveInDevice::~WaveInDevice() { ReleaseServer(this); }

unsigned WaveInGetNumDevs() {
  const auto sources = ListSoundSources();
  return sources ? static_cast<unsigned>(sources->size()) : 0u;
}

unsigned WaveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format,
                    WaveInCallback callback, void* instance, unsigned flags) {
  if (const unsigned r = CheckFormat(format); r != kWaveNoError) return r;
  std::string source;
  if (const unsigned r = SourceName(device, &source); r != kWaveNoError) return r;
  // A query checks the format and the device number only, so it opens nothing and out may be null.
  if ((flags & kWaveFormatQuery) != 0) return kWaveNoError;
  if (out == nullptr) return kWaveErrInvalidParam;

  std::unique_ptr<WaveInDevice> d;
  try {
    d = std::make_unique<WaveInDevice>();
  } catch (const std::bad_alloc&) {
    return kWaveErrNoMemory;
  }
  d->format = *format;
  d->callback = callback;
  d->instance = instance;
  d->clock = SampleClock(format->samples_per_sec);

  d->loop = pa_threaded_mainloop_new();
  if (d->loop == nullptr || pa_threaded_mainloop_start(d->loop) < 0) {
    if (d->loop != nullptr) {
      pa_threaded_mainloop_free(d->loop);
      d->loop = nullptr;
    }
    return kWaveErrNoMemory;
  }
  pa_threaded_mainloop_lock(d->loop);
  const unsigned r = ConnectLocked(d.get(), source);
  pa_threaded_mainloop_unlock(d->loop);
  // The lock is already released here, since returning destroys d, and its destructor needs the
  // mainloop unlocked.
  if (r != kWaveNoError) return r;
  *out = d.release();
  // The handle is stored before the message goes out, so the callback can already use it; it runs
  // on the caller's thread.
  Deliver(*out, kWimOpen, nullptr);
  return kWaveNoError;
}

unsigned WaveInPrepareHeader(WaveInHandle device, WaveHeader* header) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (header == nullptr || header->data == nullptr || header->buffer_length == 0)
    return kWaveErrInvalidParam;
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
  // Checked under queue_mutex because the reader clears the flag there. Queuing a header twice
  // would link the list to itself.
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

unsigned WaveInStart(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  if (device->lost) return kWaveErrDeviceLost;
  if (device->reader.joinable()) return kWaveNoError;
  pa_threaded_mainloop_lock(device->loop);
  if (!StreamAlive(device)) {
    pa_threaded_mainloop_unlock(device->loop);
    return kWaveErrDeviceLost;
  }
  if (pa_operation* op = pa_stream_cork(device->stream, 0, nullptr, nullptr))
    pa_operation_unref(op);
  device->clock.Reset();
  pa_threaded_mainloop_unlock(device->loop);
  try {
    device->reader = std::thread(ReaderMain, device);
  } catch (const std::system_error&) {
    return kWaveErrNoMemory;
  }
  return kWaveNoError;
}

unsigned WaveInStop(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  StopReader(device);
  HaltStream(device, false);
  // Sound still held by the server is kept; only a partly filled header goes back, and the others
  // stay queued for another start.
  for (WaveHeader* h : Unqueue(device, false)) Deliver(device, kWimData, h);
  return kWaveNoError;
}

unsigned WaveInReset(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  StopReader(device);
  HaltStream(device, true);
  // The whole queue is taken off before the first delivery, so headers that the callback adds
  // again stay queued and are not handed out in this pass.
  for (WaveHeader* h : Unqueue(device, true)) Deliver(device, kWimData, h);
  return kWaveNoError;
}

unsigned WaveInClose(WaveInHandle device) {
  if (!IsValidHandle(device)) return kWaveErrInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(device->queue_mutex);
    if (device->queue_head != nullptr) return kWaveErrStillRecording;
  }
  // The reader must be gone before the delete, as it works on the device through a bare pointer.
  StopReader(device);
  ReportClosed(device);
  delete device;
  return kWaveNoError;
}

std::string WaveInGetErrorText(unsigned result) {
  switch (result) {
    case kWaveNoError: return "The operation completed successfully.";
    case kWaveErrUnspecified: return "The sound server reported an unspecified error.";
    case kWaveErrBadDeviceId:
      return "The device identifier is out of range: there is no such sound capture source.";
    case kWaveErrInvalidHandle: return "The wave-in device handle is not valid.";
    case kWaveErrNoServer: return "The sound server cannot be reached.";
    case kWaveErrNoMemory: return "There is not enough memory to open the sound device.";
    case kWaveErrInvalidParam: return "An invalid parameter was passed to the sound device.";
    case kWaveErrBadFormat:
      return "The sound format is not supported: PCM with 8 or 16 bits per sample, "
             "a valid channel count and a valid sample rate is required.";
    case kWaveErrStillRecording:
      return "Buffers are still queued on the sound device; reset it first.";
    case kWaveErrUnprepared: return "The wave buffer header has not been prepared.";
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
