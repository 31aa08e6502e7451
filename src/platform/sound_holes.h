#pragma once
// Holes in a recorded sound: a source that stops delivering for a while
// (suspended, stalled, or gone and back) leaves a stretch of system time
// without sound. Silence stands in for it, measured by the system clock, so
// that what is recorded after the hole keeps its place against the picture.
//
// A wait alone is no hole: a source that hands over its sound in large
// blocks falls behind the clock between blocks, and a delivery held up on a
// busy machine comes late but complete. What tells a hole is the sound that
// ends the wait: counted with everything that waits behind it, the stream
// is still behind the clock by the hole's length, and it stays behind while
// the following pieces come at the usual pace. So a piece that leaves the
// stream clearly behind is held back, with the ones that follow it, for a
// short confirmation time; if the stream catches up meanwhile there was no
// hole, else the least it was behind is the hole, filled before the held
// sound. The usual lag is learnt over the first seconds, while nothing is
// filled. Once the source went away, the first sound after it ends a hole
// at once. Times are "how far behind the device's clock estimate the
// stream's end is" (SoundClock::Lateness), in microseconds.
//
// Not thread-safe: the reader of one stream feeds and asks it.

#include <cstdint>

namespace quorvane::platform {

class SoundHoles {
 public:
  struct Verdict {
    enum Kind {
      kStore,    // store the piece (and nothing is held)
      kHold,     // hold the piece back with those held before it
      kRelease,  // store `silence` µs of silence, then everything held and the piece
    } kind;
    int64_t silence;
    // kRelease after a loss: the first `overlap` µs of the returning sound
    // lie in the time the silence of the loss already fills (a source that
    // hands over a backlog at once when it is connected again); they are
    // left out, so that the sound after them keeps its place.
    int64_t overlap = 0;
  };

  // A new stream starts: the lag is learnt again.
  void Reset();

  // A piece of sound arrives at `now`; counted with it and with everything
  // that waits behind it, the stream's end is `late` behind the clock.
  Verdict Piece(int64_t now, int64_t late);

  // The stream ends (the recording stops) while pieces are held.
  Verdict Flush();

  // The source went away: the sound that comes next ends a hole (no
  // learning, no confirmation needed). Its silence, filled by the clock
  // while the source was gone, reaches the present; sound that comes back
  // ahead of the clock, with the first piece or with those of the next
  // second (a backlog handed over in several pieces), overlaps it by that
  // much.
  void SourceLost() { lost_ = true; }

  bool holding() const { return holding_; }

 private:
  bool Learning(int64_t now) const;
  int64_t Threshold() const;
  Verdict Release();

  int64_t first_ = 0;     // arrival of the first piece
  int64_t max_late_ = 0;  // the largest ordinary lag seen
  bool holding_ = false;
  int64_t held_since_ = 0;
  int64_t least_late_ = 0;  // the least lag while holding
  bool lost_ = false;
  int64_t returned_ = 0;  // when the first sound after a loss came
};

}  // namespace quorvane::platform
