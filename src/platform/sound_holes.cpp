#include "platform/sound_holes.h"

#include <algorithm>

namespace quorvane::platform {
namespace {

// The pace of a source is learnt over this long before any hole is filled.
constexpr int64_t kLearnUsec = 3'000'000;
// A hole is a wait this much longer than the longest ordinary one (a busy
// machine delays deliveries of a block source by some hundred ms).
constexpr int64_t kHoleMarginUsec = 500'000;

}  // namespace

void SoundHoles::Reset() {
  first_ = 0;
  max_wait_ = 0;
  in_hole_ = false;
  lost_ = false;
}

bool SoundHoles::Learning(int64_t now) const {
  return !lost_ && (first_ == 0 || now - first_ < kLearnUsec);
}

int64_t SoundHoles::Threshold() const { return max_wait_ + kHoleMarginUsec; }

int64_t SoundHoles::BeforePiece(int64_t now, int64_t waiting, int64_t piece_late) {
  if (first_ == 0) first_ = now;
  if (in_hole_ || lost_ || (!Learning(now) && waiting > Threshold())) {
    // The hole ends here: silence up to where this piece's sound begins.
    in_hole_ = false;
    lost_ = false;
    return std::max<int64_t>(piece_late, 0);
  }
  max_wait_ = std::max(max_wait_, waiting);
  return 0;
}

int64_t SoundHoles::WhileWaiting(int64_t now, int64_t waiting) {
  if (Learning(now) || waiting <= Threshold()) return 0;
  in_hole_ = true;
  // Up to the usual lag: the sound that ends the hole fills in the rest.
  return waiting - max_wait_;
}

}  // namespace quorvane::platform
