#pragma once
// Holes in a recorded sound: a source that stops delivering for a while
// (suspended, stalled, or gone and back) leaves a stretch of system time
// without sound. Silence stands in for it, measured by the system clock, so
// that what is recorded after the hole keeps its place against the picture.
//
// The decision needs the source's usual pace: a source that hands over its
// sound in large blocks (or ahead of time) falls behind the clock between
// blocks without a hole. So nothing is filled in the first seconds, while
// the pace is learnt; after that a hole is a wait clearly longer than any
// ordinary one seen. Times are "how far behind the device's clock estimate
// the stream is" (SoundClock::Lateness), in microseconds.
//
// Not thread-safe: the reader of one stream feeds and asks it.

#include <cstdint>

namespace quorvane::platform {

class SoundHoles {
 public:
  // A new stream starts: the pace is learnt again.
  void Reset();

  // A piece of sound arrives at `now`. `waiting`: how far behind the stream
  // was just before it; `piece_late`: how late the piece's own end is.
  // Returns the silence (µs) that goes before the piece.
  int64_t BeforePiece(int64_t now, int64_t waiting, int64_t piece_late);

  // No sound has come; the stream is `waiting` behind at `now`. Returns the
  // silence (µs) to add now, for the part of a hole under way that is
  // clearly behind the clock.
  int64_t WhileWaiting(int64_t now, int64_t waiting);

  // The source went away: everything from now on is a hole until sound
  // comes again (no learning needed).
  void SourceLost() { lost_ = true; }

  bool in_hole() const { return in_hole_; }

 private:
  bool Learning(int64_t now) const;
  int64_t Threshold() const;

  int64_t first_ = 0;      // arrival of the first piece
  int64_t max_wait_ = 0;   // the longest ordinary wait seen
  bool in_hole_ = false;   // silence was added for a hole still under way
  bool lost_ = false;
};

}  // namespace quorvane::platform
