#pragma once
// What the computer plays on Windows, as wave-in device kWaveSystemSound:
// the loopback of the default render device (WASAPI, shared mode). A reader
// thread of its own holds every COM object (in the multithreaded
// apartment), polls the capture client every 10 ms, converts the output's
// mix to the recording's PCM (mix_converter.h) and keeps time through the
// stretches where nothing plays and the loopback hands over nothing
// (loopback_timeline.h). The stamps come from the device's clock estimate,
// as for every other source.
//
// The default output is checked every second: when it changes, the
// recording moves to the new one. When the output goes away (unplugged,
// disabled), opened with reconnect the device reports kWimLost, fills
// silence and looks for a default output again every second; without
// reconnect it reports kWimClose.
//
// Threads: as wave_in.h. Buffers are handed back on the reader thread;
// after Stop, Reset or the destructor return, no callback comes any more.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_timeline.h"
#include "platform/sound_pace.h"
#include "platform/wave_in.h"

namespace quorvane::platform {

struct LoopbackStream;

// Why the default output's loopback cannot be recorded in `format` (any
// recording format when null), in a few words; empty when it can.
std::string LoopbackUnavailableReason(const WaveFormat* format);

class LoopbackWaveIn {
 public:
  using Deliver = std::function<void(unsigned message, WaveHeader* header)>;

  // Opens the loopback; a wave-in result code. `deliver` gets kWimData,
  // kWimLost, kWimOpen (a lost output back) and kWimClose (lost without
  // reconnect) from the reader thread.
  static unsigned Open(const WaveFormat& format, bool reconnect, Deliver deliver,
                       std::unique_ptr<LoopbackWaveIn>* out);
  ~LoopbackWaveIn();
  LoopbackWaveIn(const LoopbackWaveIn&) = delete;
  LoopbackWaveIn& operator=(const LoopbackWaveIn&) = delete;

  unsigned AddBuffer(WaveHeader* header);
  bool HasQueued();
  unsigned Start();
  unsigned Stop();
  unsigned Reset();
  unsigned RecordedUntil(int64_t* until);
  unsigned NextDelivery(int64_t* due);
  unsigned LostReason();

 private:
  LoopbackWaveIn(const WaveFormat& format, bool reconnect, Deliver deliver);

  void ReaderMain();
  bool Connect(std::string* why);
  void Drain();
  void Lose();
  void FollowLost(int64_t now);
  void FollowDefault(int64_t now);
  void Store(const uint8_t* data, size_t size, std::unique_lock<std::mutex>& lock);
  void Stamp(WaveHeader* h) const;
  std::vector<WaveHeader*> Unqueue(bool all);
  void Hand(const std::vector<WaveHeader*>& headers, std::unique_lock<std::mutex>& lock);

  const WaveFormat format_;
  const uint32_t block_;
  const bool reconnect_;
  const Deliver deliver_;

  // State shared by the reader and the callers.
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_done_ = false;
  unsigned open_result_ = kWaveNoError;
  bool stop_ = false;
  bool recording_ = false;
  bool stopped_ = false;  // stopped since the last start: the next one begins a new time line
  bool lost_ = false;
  unsigned lost_reason_ = kWaveNoError;
  WaveHeader* head_ = nullptr;  // the queued headers, oldest (being filled) first
  WaveHeader* tail_ = nullptr;
  uint64_t written_ = 0;  // bytes on the time line since it began, dropped ones included
  LoopbackTimeline timeline_;
  SoundPace pace_;
  // Held by the reader while it hands buffers back, so that a stop waits
  // for a hand-over under way.
  std::mutex handing_;

  // The reader's own.
  std::unique_ptr<LoopbackStream> stream_;
  std::vector<uint8_t> converted_;
  int64_t next_try_ = 0;
  int64_t next_default_check_ = 0;
  std::thread reader_;
};

}  // namespace quorvane::platform
