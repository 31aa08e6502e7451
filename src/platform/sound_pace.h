#pragma once
// How often a sound source hands over its sound, as the system clock sees
// it: the longest interval between two of its ordinary deliveries over the
// last seconds. Most sources deliver every few tens of milliseconds; some
// hold their sound for seconds and hand it over in one block (a source with
// a fixed latency of two seconds delivers every two seconds). At the stop of
// a recording the sound up to the stop comes with the source's next
// delivery, which for such a source can be that long after the stop; the
// pace tells when that delivery is due, so that the stop waits for it
// rather than filling the end with silence.
//
// Not thread-safe: the reader of one stream feeds it.

#include <cstdint>
#include <deque>

namespace quorvane::platform {

class SoundPace {
 public:
  // A delivery arrived at `arrival` (monotonic µs). `ordinary`: the source
  // delivered as usual; false for the sound that ends a hole (a suspended
  // or lost source), whose wait says nothing of the source's pace.
  void Delivered(int64_t arrival, bool ordinary);

  // Forgets everything seen (a new stream starts).
  void Reset();

  // When the source's next delivery is due: the last one plus the longest
  // ordinary interval seen over the last kMemoryUsec; 0 before any came.
  int64_t NextDue() const;

 private:
  struct Interval {
    int64_t at;      // arrival that ended it
    int64_t length;  // µs since the delivery before
  };
  int64_t last_ = 0;
  std::deque<Interval> recent_;  // oldest first, within the memory
};

}  // namespace quorvane::platform
