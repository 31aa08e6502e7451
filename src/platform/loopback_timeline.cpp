/*
 * Lays audio packets on one continuous count of frames, telling the caller how much silence to
 * insert or how many frames to drop. Packet and Idle both advance frames_ and feed the clock,
 * which replaces the nominal rate in conversions once it is valid.
 */
#include "platform/loopback_timeline.h"

#include <algorithm>

namespace quorvane::platform {

// clock_ is built from the corrected rate_, so rate_ must be declared before it.
LoopbackTimeline::LoopbackTimeline(uint32_t rate) : rate_(rate == 0 ? 1 : rate), clock_(rate_) {}

void LoopbackTimeline::Reset(int64_t origin) {
  clock_.Reset();
  origin_ = origin;
  frames_ = 0;
  last_arrival_ = 0;
  after_silence_ = true;
}

int64_t LoopbackTimeline::NominalUsec(uint64_t frames) const {
  return static_cast<int64_t>(frames * 1000000ull / rate_);
}

uint64_t LoopbackTimeline::FramesIn(int64_t usec) const {
  if (usec <= 0) return 0;
  if (clock_.valid()) return clock_.FramesIn(usec);
  return static_cast<uint64_t>(usec) * rate_ / 1000000u;
}

// Before the clock has seen anything the time line runs at the nominal
// rate from its origin.
int64_t LoopbackTimeline::TimeOf(uint64_t frame) const {
  return clock_.valid() ? clock_.TimeOf(frame) : origin_ + NominalUsec(frame);
}

LoopbackTimeline::Placement LoopbackTimeline::Packet(int64_t first, uint64_t frames, int64_t arrival) {
  Placement place;
  // Positive when the packet starts after the time line's end, negative when it overlaps what is
  // already there.
  const int64_t gap = first - End();
  const int64_t slack = after_silence_ ? kExactUsec : kSlackUsec;
  if (gap > slack)
    place.silence = FramesIn(gap);
  else if (gap < -slack)
    place.skip = std::min(frames, FramesIn(-gap));
  if (frames > place.skip) after_silence_ = false;
  const uint64_t stamped_from = frames_;
  // skip never exceeds frames, so the sum cannot wrap: 480 frames with 100 skipped add 380.
  frames_ += place.silence + frames - place.skip;
  // The packet ends where its own stamp says, whatever was left out of it.
  if (frames > place.skip) clock_.Observe(frames_, first + NominalUsec(frames), stamped_from);
  last_arrival_ = arrival;
  return place;
}

uint64_t LoopbackTimeline::Idle(int64_t now) {
  if (last_arrival_ != 0 && now - last_arrival_ < kGuardUsec) return 0;
  const int64_t until = now - kGuardUsec;
  // FramesIn gives 0 for a negative span, so a time line already past `until` is left alone.
  const uint64_t silence = FramesIn(until - End());
  if (silence == 0) return 0;
  const uint64_t stamped_from = frames_;
  frames_ += silence;
  after_silence_ = true;
  clock_.Observe(frames_, until, stamped_from);
  return silence;
}

}  // namespace quorvane::platform
