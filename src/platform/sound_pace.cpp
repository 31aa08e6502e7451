#include "platform/sound_pace.h"

#include <algorithm>

namespace quorvane::platform {
namespace {

// Intervals are remembered this long: a source that changes its pace (one
// that adopts a shorter delivery period) is followed, and a single stall on
// a busy machine is forgotten.
constexpr int64_t kMemoryUsec = 10'000'000;

}  // namespace

void SoundPace::Reset() { *this = SoundPace{}; }

void SoundPace::Delivered(int64_t arrival, bool ordinary) {
  if (ordinary && last_ != 0 && arrival > last_) recent_.push_back({arrival, arrival - last_});
  last_ = arrival;
  while (!recent_.empty() && arrival - recent_.front().at > kMemoryUsec) recent_.pop_front();
}

int64_t SoundPace::NextDue() const {
  if (last_ == 0) return 0;
  int64_t longest = 0;
  for (const Interval& i : recent_) longest = std::max(longest, i.length);
  return last_ + longest;
}

}  // namespace quorvane::platform
