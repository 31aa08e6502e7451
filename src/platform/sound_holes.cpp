#include "platform/sound_holes.h"

#include <algorithm>

namespace quorvane::platform {
namespace {

// The usual lag of a source is learnt over this long before any hole is filled.
constexpr int64_t kLearnUsec = 3'000'000;
// A piece that leaves the stream this much further behind than the largest
// usual lag may end a hole...
constexpr int64_t kHoleMarginUsec = 150'000;
// ...which is decided after the pieces of this much system time: a late
// delivery catches up within it.
constexpr int64_t kConfirmUsec = 500'000;
// A source that comes back may hand over its backlog in several pieces over
// this long; a piece in that time that puts the stream this far ahead of the
// clock overlaps the silence of the loss (ordinary jitter stays short of it).
constexpr int64_t kReturnUsec = 1'000'000;
constexpr int64_t kAheadUsec = 20'000;

}  // namespace

void SoundHoles::Reset() { *this = SoundHoles{}; }

bool SoundHoles::Learning(int64_t now) const { return !lost_ && (first_ == 0 || now - first_ < kLearnUsec); }

int64_t SoundHoles::Threshold() const { return max_late_ + kHoleMarginUsec; }

SoundHoles::Verdict SoundHoles::Release() {
  holding_ = false;
  return {Verdict::kRelease, least_late_ > Threshold() ? least_late_ : 0};
}

SoundHoles::Verdict SoundHoles::Piece(int64_t now, int64_t late) {
  if (first_ == 0) first_ = now;
  if (lost_) {
    lost_ = false;
    holding_ = false;
    returned_ = now;
    return {Verdict::kRelease, std::max<int64_t>(late, 0), std::max<int64_t>(-late, 0)};
  }
  if (returned_ != 0 && now - returned_ < kReturnUsec && late < -kAheadUsec && !holding_)
    return {Verdict::kRelease, 0, -late};
  if (holding_) {
    least_late_ = std::min(least_late_, late);
    if (least_late_ <= Threshold() || now - held_since_ >= kConfirmUsec) return Release();
    return {Verdict::kHold, 0};
  }
  if (Learning(now) || late <= Threshold()) {
    max_late_ = std::max(max_late_, late);
    return {Verdict::kStore, 0};
  }
  holding_ = true;
  held_since_ = now;
  least_late_ = late;
  return {Verdict::kHold, 0};
}

SoundHoles::Verdict SoundHoles::Flush() {
  if (!holding_) return {Verdict::kStore, 0};
  return Release();
}

}  // namespace quorvane::platform
