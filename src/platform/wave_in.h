#pragma once
// Wave-in: sound recording from the sound server's capture sources with
// caller-owned buffers, in the manner of a classic wave-in interface.
//
// Device number k is entry k of ListSoundSources() (the server's order,
// monitor sources included); kWaveMapper records from the server's default
// source. The caller prepares buffers, queues them, and gets each one back
// through its callback, in the order it was queued, once it is full. Every
// returned header carries the number of bytes recorded into it and the
// monotonic time (CLOCK_MONOTONIC microseconds, the clock of
// av_gettime_relative) at which its first sample was recorded, as the
// device's clock estimate (platform/sound_clock.h) places it. A source that
// stops delivering for a while (suspended, stalled) gets silence in the
// buffers for that time, by the system clock, so that later sound keeps its
// place.
//
// A source that goes away (the server killed or restarted, the source
// removed) closes the device; opened with kWaveReconnect, the device stays
// open instead: it reports kWimLost, fills silence by the clock while the
// source is gone, looks for it again every second (the same source by name,
// or the server's default when the default was opened) and, once it is
// back, reports kWimOpen again and records on in place.
//
// Threads: buffer-full and device-closed messages are delivered on a reader
// thread of this layer, never on the sound library's own thread, so the
// callback may lock, allocate and call WaveInAddBuffer. It must not call
// WaveInReset, WaveInStop or WaveInClose. The device-opened message is
// delivered inside WaveInOpen, on the opening thread (and on the reader
// thread when a lost source came back); the messages caused by WaveInReset
// and WaveInClose on the thread that calls them.

#include <cstdint>
#include <string>

namespace quorvane::platform {

struct WaveInDevice;
using WaveInHandle = WaveInDevice*;

inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
// What the computer plays: the monitor of the server's default output (the
// default render device's loopback on Windows, where the system offers it;
// elsewhere opening it fails with kWaveErrBadDeviceId). Reconnecting looks
// for the default output's monitor again.
inline constexpr uint32_t kWaveSystemSound = 0xFFFFFFFEu;

// Result codes; 0 is success.
enum WaveInResult : unsigned {
  kWaveNoError = 0,
  kWaveErrUnspecified = 1,
  kWaveErrBadDeviceId = 2,
  kWaveErrInvalidHandle = 5,
  kWaveErrNoServer = 6,
  kWaveErrNoMemory = 7,
  kWaveErrInvalidParam = 11,
  kWaveErrBadFormat = 32,
  kWaveErrStillRecording = 33,
  kWaveErrUnprepared = 34,
  kWaveErrDeviceLost = 35,
};

inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  uint16_t format_tag = kWaveFormatPcm;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;  // 8 (unsigned) or 16 (signed, little endian)
};

// Header flags.
inline constexpr uint32_t kWaveHdrDone = 0x1;      // handed back to the caller
inline constexpr uint32_t kWaveHdrPrepared = 0x2;  // WaveInPrepareHeader done
inline constexpr uint32_t kWaveHdrInQueue = 0x10;  // queued to the device

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t buffer_length = 0;
  uint32_t bytes_recorded = 0;  // set when the buffer comes back
  // Monotonic µs of data[0]; 0 when unknown (nothing recorded into it, or
  // the device never delivered any sound).
  int64_t first_sample_time = 0;
  uintptr_t user = 0;  // free for the caller
  uint32_t flags = 0;
  WaveHeader* next_in_queue = nullptr;  // the layer's own
};

enum WaveInMessage : unsigned {
  kWimOpen = 0x3BE,
  kWimClose = 0x3BF,
  kWimData = 0x3C0,  // header: the full (or reset) buffer
  kWimLost = 0x3C1,  // kWaveReconnect only: the source went away (see WaveInGetLostReason)
};

using WaveInCallback = void (*)(WaveInHandle device, unsigned message, void* instance, WaveHeader* header);

// Open flag: only ask whether `device` exists and can record `format`.
inline constexpr unsigned kWaveFormatQuery = 0x1;
// Open flag: a source that goes away is waited for, not closed (see above).
inline constexpr unsigned kWaveReconnect = 0x2;
// Open flag: return once the stream is connected, without waiting for the
// source's first sound (for a level meter, which loses nothing by it).
inline constexpr unsigned kWaveNoFirstSoundWait = 0x4;

// Number of capture sources the server offers now (0 without a server).
unsigned WaveInGetNumDevs();

// Opens `device` for recording in `format` (or, with kWaveFormatQuery, only
// checks that it could). The device stays idle until WaveInStart. On success
// *out receives the handle (untouched on failure and for a query).
unsigned WaveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format, WaveInCallback callback,
                    void* instance, unsigned flags);
unsigned WaveInPrepareHeader(WaveInHandle device, WaveHeader* header);
unsigned WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header);
// Queues a prepared header; buffers are filled in the order they are queued.
unsigned WaveInAddBuffer(WaveInHandle device, WaveHeader* header);
unsigned WaveInStart(WaveInHandle device);
// The monotonic time (µs) up to which sound has been recorded into the
// buffers, holes filled with silence included; 0 before any came.
// kWaveErrDeviceLost once the source went away (the time is still set).
unsigned WaveInGetRecordedUntil(WaveInHandle device, int64_t* until);
// The monotonic time (µs) by which the source's next delivery is due: its
// last delivery plus the longest interval between its deliveries over the
// last seconds (a source that hands over its sound in blocks delivers once
// a block); 0 before any came. The sound up to a stop may come that late.
unsigned WaveInGetNextDelivery(WaveInHandle device, int64_t* due);
// Why the source is gone: kWaveErrNoServer (the server went away),
// kWaveErrBadDeviceId (the server is there, the source is not),
// kWaveErrDeviceLost (closed without kWaveReconnect); kWaveNoError while it
// records.
unsigned WaveInGetLostReason(WaveInHandle device);
// Stops recording; the buffer being filled comes back with what it holds,
// stamped like a full one.
unsigned WaveInStop(WaveInHandle device);
// Stops recording and hands every queued buffer back, in order.
unsigned WaveInReset(WaveInHandle device);
// Closes the device and frees the handle. Fails with kWaveErrStillRecording
// while buffers are queued (reset first). Must also be called after the
// device reported itself closed (the server went away or the source vanished).
unsigned WaveInClose(WaveInHandle device);

// A readable text for a result code.
std::string WaveInGetErrorText(unsigned result);

}  // namespace quorvane::platform
