// Wave-in on Windows: the interface of wave_in.h over winmm itself. Device
// number k is winmm's device k. winmm signals full buffers through an event;
// a reader thread of this layer hands them back in queue order, so the
// caller's callback runs where it may call WaveInAddBuffer (winmm forbids
// that inside its own callback). The buffers are stamped by the device's
// clock estimate (sound_clock.h), as on Linux: a card whose clock is off its
// nominal rate would otherwise drift from the picture by as much. What the
// computer plays (kWaveSystemSound) is no winmm device: the default output's
// loopback serves it (loopback_wave_in.h, win32/wasapi_loopback.h).
#include "platform/wave_in.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/loopback_wave_in.h"
#include "platform/sound_clock.h"
#include "platform/sound_pace.h"
#include "platform/win32/wasapi_loopback.h"

extern "C" {
#include <libavutil/time.h>
}

namespace quorvane::platform {

struct WaveInDevice {
  HWAVEIN wave = nullptr;
  HANDLE event = nullptr;
  WaveFormat format;
  WaveInCallback callback = nullptr;
  void* instance = nullptr;

  // Queued buffers in order, each with the winmm header that stands for it.
  struct Queued {
    WaveHeader* header;
    std::unique_ptr<WAVEHDR> native;
  };
  std::mutex queue_mutex;
  std::deque<Queued> queue;

  std::thread reader;
  std::atomic<bool> stop_reader{false};

  // The frames handed back since the start, the device's clock estimate
  // from their arrivals, and how often winmm hands buffers back (for the
  // stop's wait). Under queue_mutex.
  uint64_t frames_done = 0;
  SoundClock clock{1};
  SoundPace pace;

  // kWaveSystemSound: the loopback in place of everything above.
  std::unique_ptr<LoopbackWaveIn> loopback;
  std::atomic<bool> close_reported{false};
};

namespace {

void Deliver(WaveInDevice* d, unsigned message, WaveHeader* header) {
  if (message == kWimClose && d->close_reported.exchange(true)) return;
  if (d->callback) d->callback(d, message, d->instance, header);
}

unsigned OpenLoopback(WaveInHandle* out, const WaveFormat* format, WaveInCallback callback, void* instance,
                      unsigned flags) {
  if ((flags & kWaveFormatQuery) != 0)
    return LoopbackUnavailableReason(format).empty() ? kWaveNoError : kWaveErrBadDeviceId;
  if (out == nullptr) return kWaveErrInvalidParam;
  auto d = std::unique_ptr<WaveInDevice>(new (std::nothrow) WaveInDevice);
  if (!d) return kWaveErrNoMemory;
  d->format = *format;
  d->callback = callback;
  d->instance = instance;
  WaveInDevice* device = d.get();
  const unsigned r = LoopbackWaveIn::Open(
      *format, (flags & kWaveReconnect) != 0, OpenWasapiLoopback,
      [device](unsigned message, WaveHeader* header) { Deliver(device, message, header); }, &d->loopback);
  if (r != kWaveNoError) return r;
  *out = d.release();
  Deliver(*out, kWimOpen, nullptr);
  return kWaveNoError;
}

unsigned CheckFormat(const WaveFormat* f) {
  if (f == nullptr) return kWaveErrInvalidParam;
  if (f->format_tag != kWaveFormatPcm || (f->bits_per_sample != 8 && f->bits_per_sample != 16) ||
      f->channels == 0 || f->samples_per_sec == 0)
    return kWaveErrBadFormat;
  return kWaveNoError;
}

WAVEFORMATEX NativeFormat(const WaveFormat& f) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.samples_per_sec;
  w.wBitsPerSample = f.bits_per_sample;
  w.nBlockAlign = static_cast<WORD>(f.channels * f.bits_per_sample / 8);
  w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  return w;
}

// Takes the finished buffers off the head of the queue (all of them with
// `all`, once winmm has handed every one back), in order.
// Each buffer that comes back is one delivery for the clock: all its frames
// had been recorded when it arrived. The stamps come once every buffer of
// this pass has been seen, with everything known by then.
std::vector<WaveHeader*> TakeDone(WaveInDevice* d, bool all) {
  std::vector<WaveHeader*> out;
  const int64_t now = av_gettime_relative();
  const unsigned block = d->format.channels * d->format.bits_per_sample / 8u;
  std::lock_guard<std::mutex> lock(d->queue_mutex);
  std::vector<uint64_t> first_frames;
  const uint64_t stamped_from = d->frames_done;
  while (!d->queue.empty() && (all || (d->queue.front().native->dwFlags & WHDR_DONE) != 0)) {
    WaveInDevice::Queued q = std::move(d->queue.front());
    d->queue.pop_front();
    WaveHeader* h = q.header;
    waveInUnprepareHeader(d->wave, q.native.get(), sizeof(WAVEHDR));
    h->bytes_recorded = q.native->dwBytesRecorded;
    first_frames.push_back(d->frames_done);
    d->frames_done += block ? h->bytes_recorded / block : 0;
    h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
    out.push_back(h);
  }
  if (d->frames_done > stamped_from) {
    d->clock.Observe(d->frames_done, now, stamped_from);
    d->pace.Delivered(now, true);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i]->first_sample_time =
        out[i]->bytes_recorded > 0 && d->clock.valid() ? d->clock.TimeOf(first_frames[i]) : 0;
  }
  return out;
}

void ReaderMain(WaveInDevice* d) {
  while (!d->stop_reader.load()) {
    WaitForSingleObject(d->event, 20);
    for (WaveHeader* h : TakeDone(d, false)) Deliver(d, kWimData, h);
  }
}

void StopReader(WaveInDevice* d) {
  if (!d->reader.joinable()) return;
  d->stop_reader.store(true);
  SetEvent(d->event);
  d->reader.join();
  d->stop_reader.store(false);
}

// winmm opens a device before its sound flows: under Wine the first sound
// comes a second or more after the open (the process's first connection to
// the sound server), and what the source plays until then is not recorded.
// A recording that starts its picture right after the open would begin with
// that much silence. So the open waits (at most kWarmUpWaitMs: a source that
// never delivers is then opened as before) until a short buffer has come
// back full; the device is reset after, idle until WaveInStart.
constexpr DWORD kWarmUpWaitMs = 3000;

void WaitForFirstSound(WaveInDevice* d) {
  const unsigned block = d->format.channels * d->format.bits_per_sample / 8u;
  std::vector<char> data(static_cast<size_t>(block) * std::max<uint32_t>(d->format.samples_per_sec / 100, 1));
  WAVEHDR header{};
  header.lpData = data.data();
  header.dwBufferLength = static_cast<DWORD>(data.size());
  if (waveInPrepareHeader(d->wave, &header, sizeof header) != MMSYSERR_NOERROR) return;
  if (waveInAddBuffer(d->wave, &header, sizeof header) == MMSYSERR_NOERROR &&
      waveInStart(d->wave) == MMSYSERR_NOERROR) {
    const ULONGLONG until = GetTickCount64() + kWarmUpWaitMs;
    while ((header.dwFlags & WHDR_DONE) == 0 && GetTickCount64() < until) WaitForSingleObject(d->event, 20);
  }
  waveInReset(d->wave);
  waveInUnprepareHeader(d->wave, &header, sizeof header);
  ResetEvent(d->event);
}

}  // namespace

unsigned WaveInGetNumDevs() { return waveInGetNumDevs(); }

unsigned WaveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format, WaveInCallback callback,
                    void* instance, unsigned flags) {
  if (const unsigned r = CheckFormat(format); r != kWaveNoError) return r;
  if (device == kWaveSystemSound) return OpenLoopback(out, format, callback, instance, flags);
  const UINT id = device == kWaveMapper ? WAVE_MAPPER : device;
  WAVEFORMATEX wfx = NativeFormat(*format);
  if ((flags & kWaveFormatQuery) != 0) return waveInOpen(nullptr, id, &wfx, 0, 0, WAVE_FORMAT_QUERY);
  if (out == nullptr) return kWaveErrInvalidParam;

  auto d = std::unique_ptr<WaveInDevice>(new (std::nothrow) WaveInDevice);
  if (!d) return kWaveErrNoMemory;
  d->format = *format;
  d->clock = SoundClock(format->samples_per_sec);
  d->callback = callback;
  d->instance = instance;
  d->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!d->event) return kWaveErrNoMemory;
  const MMRESULT r = waveInOpen(&d->wave, id, &wfx, reinterpret_cast<DWORD_PTR>(d->event), 0, CALLBACK_EVENT);
  if (r != MMSYSERR_NOERROR) {
    CloseHandle(d->event);
    return r;
  }
  WaitForFirstSound(d.get());
  *out = d.release();
  Deliver(*out, kWimOpen, nullptr);
  return kWaveNoError;
}

unsigned WaveInPrepareHeader(WaveInHandle device, WaveHeader* header) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (header == nullptr || header->data == nullptr || header->buffer_length == 0) return kWaveErrInvalidParam;
  header->flags |= kWaveHdrPrepared;
  return kWaveNoError;
}

unsigned WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (header == nullptr) return kWaveErrInvalidParam;
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  header->flags &= ~kWaveHdrPrepared;
  return kWaveNoError;
}

unsigned WaveInAddBuffer(WaveInHandle device, WaveHeader* header) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (header == nullptr) return kWaveErrInvalidParam;
  if ((header->flags & kWaveHdrPrepared) == 0) return kWaveErrUnprepared;
  if (device->loopback) return device->loopback->AddBuffer(header);
  std::lock_guard<std::mutex> lock(device->queue_mutex);
  if ((header->flags & kWaveHdrInQueue) != 0) return kWaveErrStillRecording;
  auto native = std::make_unique<WAVEHDR>();
  native->lpData = reinterpret_cast<LPSTR>(header->data);
  native->dwBufferLength = header->buffer_length;
  MMRESULT r = waveInPrepareHeader(device->wave, native.get(), sizeof(WAVEHDR));
  if (r == MMSYSERR_NOERROR) r = waveInAddBuffer(device->wave, native.get(), sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) {
    waveInUnprepareHeader(device->wave, native.get(), sizeof(WAVEHDR));
    return r;
  }
  header->bytes_recorded = 0;
  header->first_sample_time = 0;
  header->next_in_queue = nullptr;
  header->flags = (header->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
  device->queue.push_back(WaveInDevice::Queued{header, std::move(native)});
  return kWaveNoError;
}

// winmm records into the queued buffers without pause from the start on, so
// the sound up to now is in them (the partly filled one comes back at the
// stop).
unsigned WaveInGetRecordedUntil(WaveInHandle device, int64_t* until) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (until == nullptr) return kWaveErrInvalidParam;
  if (device->loopback) return device->loopback->RecordedUntil(until);
  *until = av_gettime_relative();
  return kWaveNoError;
}

// winmm hands a buffer back each time one fills: the next one is due by the
// longest interval seen between them.
unsigned WaveInGetNextDelivery(WaveInHandle device, int64_t* due) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (due == nullptr) return kWaveErrInvalidParam;
  if (device->loopback) return device->loopback->NextDelivery(due);
  std::lock_guard<std::mutex> lock(device->queue_mutex);
  *due = device->pace.NextDue();
  return kWaveNoError;
}

// A winmm device that goes away closes (kWimClose); it is not waited for.
unsigned WaveInGetLostReason(WaveInHandle device) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  return device->loopback ? device->loopback->LostReason() : kWaveNoError;
}

unsigned WaveInStart(WaveInHandle device) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (device->loopback) return device->loopback->Start();
  if (device->reader.joinable()) return kWaveNoError;
  if (const MMRESULT r = waveInStart(device->wave); r != MMSYSERR_NOERROR) return r;
  try {
    device->reader = std::thread(ReaderMain, device);
  } catch (const std::system_error&) {
    waveInStop(device->wave);
    return kWaveErrNoMemory;
  }
  return kWaveNoError;
}

unsigned WaveInStop(WaveInHandle device) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (device->loopback) return device->loopback->Stop();
  StopReader(device);
  waveInStop(device->wave);
  // The buffer being filled came back with what it holds; empty ones stay.
  for (WaveHeader* h : TakeDone(device, false)) Deliver(device, kWimData, h);
  return kWaveNoError;
}

unsigned WaveInReset(WaveInHandle device) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (device->loopback) return device->loopback->Reset();
  StopReader(device);
  waveInReset(device->wave);
  for (WaveHeader* h : TakeDone(device, true)) Deliver(device, kWimData, h);
  {
    // A new stream starts at the next WaveInStart.
    std::lock_guard<std::mutex> lock(device->queue_mutex);
    device->frames_done = 0;
    device->clock.Reset();
    device->pace.Reset();
  }
  return kWaveNoError;
}

unsigned WaveInClose(WaveInHandle device) {
  if (device == nullptr) return kWaveErrInvalidHandle;
  if (device->loopback) {
    if (device->loopback->HasQueued()) return kWaveErrStillRecording;
    device->loopback.reset();  // its reader is joined: no message comes after
    Deliver(device, kWimClose, nullptr);
    delete device;
    return kWaveNoError;
  }
  {
    std::lock_guard<std::mutex> lock(device->queue_mutex);
    if (!device->queue.empty()) return kWaveErrStillRecording;
  }
  StopReader(device);
  waveInClose(device->wave);
  Deliver(device, kWimClose, nullptr);
  CloseHandle(device->event);
  delete device;
  return kWaveNoError;
}

std::string WaveInGetErrorText(unsigned result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (waveInGetErrorTextW(result, text, MAXERRORLENGTH) == MMSYSERR_NOERROR && text[0] != L'\0') {
    char narrow[MAXERRORLENGTH * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
  }
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "Unknown wave-in error %u.", result);
  return fallback;
}

}  // namespace quorvane::platform
