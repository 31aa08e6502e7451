#pragma once
// The clock of a sound device as the system clock sees it: maps positions in
// a recorded sample stream to monotonic times (CLOCK_MONOTONIC microseconds)
// and measures the rate the device really records at.
//
// A sample cannot reach us before it was recorded, so every piece of data
// read bounds the time of its samples from above: the moment the piece
// arrived less the length of what it holds. The quickest deliveries are the
// tightest bounds. The clock keeps the quickest delivery of every second of
// sound over the last minute, fits a straight line through them (its slope
// is the device's rate against the system clock: cheap cards are 0.05 % to
// 0.3 % off) and moves the line down until no delivery lies before it. It
// is not moved by the jitter of single deliveries nor misled by sources that
// hand over their sound in large blocks, and it follows a device whose rate
// wanders slowly. After the first seconds, the times it gives move to a new
// estimate gradually (0.5 % at most), so the stamps of consecutive buffers
// never jump.
//
// Not thread-safe: one reader feeds and asks it.

#include <cstdint>
#include <deque>

namespace quorvane::platform {

class SoundClock {
 public:
  explicit SoundClock(uint32_t nominal_rate);

  // Forgets everything seen (a new stream starts).
  void Reset();

  // `end_frame` frames have been recorded in all, the last of them had
  // arrived at `arrival`. The stamps asked for next are those from
  // `stamped_from` on (a reader behind what has arrived; `end_frame` when
  // left out): a new estimate reaches them gradually.
  void Observe(uint64_t end_frame, int64_t arrival, uint64_t stamped_from = UINT64_MAX);

  bool valid() const { return valid_; }
  // Monotonic time at which `frame` was recorded (valid() only).
  int64_t TimeOf(uint64_t frame) const;
  // Frames per second of system time the device records (the nominal rate
  // until a few seconds have been seen).
  double rate() const;
  // Frames the device records in `usec` microseconds of system time.
  uint64_t FramesIn(int64_t usec) const;
  // How much later than its usual delay a piece ending at `end_frame` that
  // arrives at `arrival` is (µs; about 0 for an ordinary delivery, the
  // length of the hole when the source stopped delivering for a while).
  int64_t Lateness(uint64_t end_frame, int64_t arrival) const;

 private:
  struct Low {
    uint64_t frame;
    int64_t bound;  // arrival less the nominal length of the frames up to `frame`
  };

  int64_t NominalUsec(uint64_t frames) const;
  int64_t Bound(uint64_t end_frame, int64_t arrival) const;
  void Refit();
  double Line(uint64_t frame) const;

  uint32_t nominal_rate_;
  bool valid_ = false;
  uint64_t window_start_ = 0;
  Low current_{};            // the quickest delivery of the window under way
  std::deque<Low> history_;  // the quickest of each closed window, oldest first
  // The fitted line: bound(frame) = offset_ + slope_ * (frame - anchor_).
  uint64_t anchor_ = 0;
  double offset_ = 0;
  double slope_ = 0;           // µs per frame beyond the nominal length
  double usual_delay_ = 0;     // running mean of ordinary deliveries' delay
  int64_t first_arrival_ = 0;  // of the first delivery
  uint64_t last_frame_ = 0;    // where the stamps were kept in the last delivery
  // What the stamps still differ from the fitted line by: they move to it
  // gradually.
  double correction_ = 0;
};

}  // namespace quorvane::platform
