#pragma once
// The wave-in recorder's clock estimate: when each sample of a recorded
// stream was recorded, on the monotonic clock (CLOCK_MONOTONIC microseconds,
// the clock of av_gettime_relative), from when the pieces of the stream
// arrived.
//
// A sample cannot reach us before it was recorded, so every piece of data
// read bounds the time of sample 0 from above: the moment the piece arrived
// less the length of everything recorded up to its end. The quickest
// delivery seen over the last few seconds gives the tightest bound, and so
// the estimate: it does not move with the jitter of single deliveries, it is
// not misled by sources that hand over their sound in large blocks, and
// because older deliveries are forgotten it follows the slow drift between
// the sound clock and the system clock. Sample positions, not arrival times,
// space the buffers, so consecutive buffers are stamped their length apart,
// but for when a quicker delivery moves the estimate earlier.

#include <cstdint>

namespace quorvane::platform {

class SampleClock {
 public:
  // How much recorded sound the clock remembers when it looks for the
  // quickest delivery: between one and two of these spans.
  static constexpr uint64_t kWindowUsec = 5 * 1000000ull;
  // The estimate moves later by at most one part in this many of the sound
  // read (1000 ppm, far more than two clocks drift apart).
  static constexpr int64_t kMaxDriftDivisor = 1000;

  explicit SampleClock(uint32_t rate) : rate_(rate) {}

  // Forgets every delivery: the next one starts the estimate afresh.
  void Reset() { valid_ = false; }

  // `end_frame` frames have been read in all, the last of them at `arrival`.
  void Observe(uint64_t end_frame, int64_t arrival);

  // True once a delivery has been seen since the start or the last Reset.
  bool valid() const { return valid_; }
  // The estimated recording time of frame `frame` (0 = the first read).
  int64_t TimeOf(uint64_t frame) const { return origin_ + FramesToUsec(frame); }

 private:
  int64_t FramesToUsec(uint64_t frames) const { return static_cast<int64_t>(frames * 1000000ull / rate_); }

  uint32_t rate_;
  bool valid_ = false;
  uint64_t window_start_ = 0;
  uint64_t last_frame_ = 0;
  int64_t current_min_ = 0;
  int64_t previous_min_ = 0;
  int64_t origin_ = 0;
};

}  // namespace quorvane::platform
