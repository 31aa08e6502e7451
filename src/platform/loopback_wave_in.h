#pragma once
// What the computer plays, recorded from an output's loopback, as wave-in
// device kWaveSystemSound where the system offers one (Windows). The
// packets come from a LoopbackPackets source (on Windows the default
// output's WASAPI capture client, win32/wasapi_loopback.h); a reader thread
// of this device opens the source, polls it every 10 ms, converts the
// output's mix to the recording's PCM (mix_converter.h) and keeps time
// through the stretches where nothing plays and the loopback hands over
// nothing (loopback_timeline.h). The stamps come from the device's clock
// estimate, as for every other source.
//
// The source is asked every second whether its output is still the
// default one: when not, the recording moves to the new default. When the
// output goes away, opened with reconnect the device reports kWimLost,
// fills silence and opens the source again every second (kWimOpen once
// back); without reconnect it reports kWimClose.
//
// Threads: as wave_in.h. Buffers are handed back on the reader thread (and
// by Stop and Reset on theirs); after Stop, Reset or the destructor return,
// no callback comes from the reader any more. The source is made, used and
// released on the reader thread only.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_timeline.h"
#include "platform/mix_converter.h"
#include "platform/sound_pace.h"
#include "platform/wave_in.h"

namespace quorvane::platform {

// The packets an output's loopback hands over.
class LoopbackPackets {
 public:
  struct Packet {
    const uint8_t* data = nullptr;  // in the mix format; null: silence
    uint32_t frames = 0;
    int64_t first = 0;  // monotonic µs at which its first frame was played
  };
  enum class Take { kPacket, kNone, kGone };

  virtual ~LoopbackPackets() = default;
  virtual const MixFormat& mix() const = 0;
  // The next packet at hand (kPacket; its data stays valid until Done),
  // none for now, or the output is gone.
  virtual Take Next(Packet* packet) = 0;
  // The packet taken last is no longer needed.
  virtual void Done() = 0;
  // Whether the output is still the system's default output.
  virtual bool StillDefault() = 0;
};

// Opens the default output's loopback on the calling thread; null, with a
// wave-in result code and the reason in a few words, when it cannot.
using LoopbackOpener = std::function<std::unique_ptr<LoopbackPackets>(unsigned* code, std::string* why)>;

class LoopbackWaveIn {
 public:
  using Deliver = std::function<void(unsigned message, WaveHeader* header)>;

  // Opens the loopback through `opener` on the reader thread; a wave-in
  // result code. `deliver` gets kWimData, kWimLost, kWimOpen (a lost output
  // back) and kWimClose (lost without reconnect).
  static unsigned Open(const WaveFormat& format, bool reconnect, LoopbackOpener opener, Deliver deliver,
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
  LoopbackWaveIn(const WaveFormat& format, bool reconnect, LoopbackOpener opener, Deliver deliver);

  void ReaderMain();
  unsigned Connect(std::string* why);
  void Drain();
  void Lose();
  void FollowLost(int64_t now);
  void FollowDefault(int64_t now);
  void Store(const uint8_t* data, size_t size, std::unique_lock<std::mutex>& lock);
  void Stamp(WaveHeader* h) const;
  std::vector<WaveHeader*> Unqueue(bool all);
  void Hand(const std::vector<WaveHeader*>& headers, std::unique_lock<std::mutex>& lock);
  unsigned HandBack(bool all);

  const WaveFormat format_;
  const uint32_t block_;
  const bool reconnect_;
  const LoopbackOpener opener_;
  const Deliver deliver_;

  // State shared by the reader and the callers.
  std::mutex mutex_;
  std::condition_variable wake_;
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
  // The reader is handing buffers back (with the state unlocked): a stop
  // waits for the end of it.
  bool handing_over_ = false;
  std::condition_variable handed_;

  // The reader's own.
  std::unique_ptr<LoopbackPackets> packets_;
  MixConverter converter_;
  std::vector<uint8_t> converted_;
  int64_t next_try_ = 0;
  int64_t next_default_check_ = 0;
  std::thread reader_;
};

}  // namespace quorvane::platform
