#include "platform/sample_clock.h"

#include <algorithm>

namespace quorvane::platform {

void SampleClock::Observe(uint64_t end_frame, int64_t arrival) {
  const int64_t bound = arrival - FramesToUsec(end_frame);
  if (!valid_) {
    valid_ = true;
    window_start_ = last_frame_ = end_frame;
    current_min_ = previous_min_ = origin_ = bound;
    return;
  }
  current_min_ = std::min(current_min_, bound);
  if (FramesToUsec(end_frame - window_start_) >= static_cast<int64_t>(kWindowUsec)) {
    previous_min_ = current_min_;
    current_min_ = bound;
    window_start_ = end_frame;
  }
  // A quicker delivery moves the estimate earlier at once; forgetting old
  // deliveries moves it later only as fast as clocks drift apart, so that
  // a source that hands over its sound unevenly does not make it jump.
  const int64_t estimate = std::min(previous_min_, current_min_);
  const int64_t allowed = FramesToUsec(end_frame - last_frame_) / kMaxDriftDivisor + 1;
  origin_ = estimate < origin_ ? estimate : std::min(estimate, origin_ + allowed);
  last_frame_ = end_frame;
}

}  // namespace quorvane::platform
