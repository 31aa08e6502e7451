#pragma once
// The time line of what an output plays, as a loopback hands it over: the
// output's mix comes in packets, each stamped by the system with the moment
// its first frame was played, and no packets come at all while nothing
// plays. A recording must keep time through that: silence stands in for
// the stretches without packets, by the system clock, and a packet that
// comes after a pause is placed at the moment it was played.
//
// The time line counts frames of the recording's own rate since its
// origin. Every packet says where its frames go: after how much silence
// (the output was quiet before it), or with how many of its first frames
// left out (they lie in silence already filled: the sound began within the
// last moments, or the packet came late). While no packet comes, silence
// is filled up to a short guard before the present, so that sound that
// begins meanwhile still finds its place free. The device's clock estimate
// (sound_clock.h) sees every packet's end at the time the system stamped
// it, and the silence at the time it stands for, so the stamps of the
// recorded buffers follow the output's real rate.
//
// Not thread-safe: the reader of one loopback feeds and asks it.

#include <cstdint>

#include "platform/sound_clock.h"

namespace quorvane::platform {

class LoopbackTimeline {
 public:
  // Silence is filled only up to this much before the present, and only
  // once no packet has come for as long.
  static constexpr int64_t kGuardUsec = 50'000;
  // A packet this much or less from where the sound before it ends is
  // placed right after it: its stamp and the clock estimate differ by no
  // more than the estimate follows a drifting device (a cut or a gap in a
  // sound that goes on would be heard). After silence filled here, where
  // nothing is cut, a packet goes to the place its stamp says.
  static constexpr int64_t kSlackUsec = 10'000;
  static constexpr int64_t kExactUsec = 1'000;

  explicit LoopbackTimeline(uint32_t rate);

  // A new time line starts at `origin` (monotonic µs): silence before the
  // first packet reaches back to it.
  void Reset(int64_t origin);

  struct Placement {
    uint64_t silence = 0;  // frames of silence to store before the packet
    uint64_t skip = 0;     // the packet's first frames to leave out
  };
  // A packet of `frames` frames whose first frame was played at `first`
  // (monotonic µs), handed over at `arrival`.
  Placement Packet(int64_t first, uint64_t frames, int64_t arrival);

  // No packet at hand at `now`: the frames of silence to store.
  uint64_t Idle(int64_t now);

  // The frames on the time line so far (silence included).
  uint64_t frames() const { return frames_; }
  // The monotonic time of a frame of the time line.
  int64_t TimeOf(uint64_t frame) const;
  // The monotonic time up to which the time line is filled.
  int64_t End() const { return TimeOf(frames_); }
  const SoundClock& clock() const { return clock_; }

 private:
  int64_t NominalUsec(uint64_t frames) const;
  uint64_t FramesIn(int64_t usec) const;

  uint32_t rate_;
  SoundClock clock_;
  int64_t origin_ = 0;
  uint64_t frames_ = 0;
  int64_t last_arrival_ = 0;   // of the last packet; 0 before any
  bool after_silence_ = true;  // the time line ends in silence filled here
};

}  // namespace quorvane::platform
