// The wave-in clock estimate: when each recorded sample was recorded, from
// when the pieces of the stream arrived.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sample_clock.h"

namespace {

using quorvane::platform::SampleClock;

// 1000 frames a second: a frame is a millisecond. Sample 0 was recorded at
// kStart; a piece ending at frame `end` that arrives `latency` µs after its
// last sample was recorded arrives at kStart + end ms + latency.
constexpr int64_t kStart = 1'000'000'000;
constexpr uint32_t kRate = 1000;

void Deliver(SampleClock& clock, uint64_t end, int64_t latency) {
  clock.Observe(end, kStart + static_cast<int64_t>(end) * 1000 + latency);
}

TEST(SampleClock, TheQuickestDeliveryIsTheEstimate) {
  struct Step {
    int64_t latency;
    int64_t estimate;  // TimeOf(0) - kStart afterwards
  };
  // Every 20 ms a piece, with jitter; the late ones never move the estimate.
  const std::vector<Step> steps = {{5000, 5000}, {3000, 3000}, {8000, 3000}, {1000, 1000}, {6000, 1000}};
  SampleClock clock(kRate);
  EXPECT_FALSE(clock.valid());
  uint64_t end = 0;
  for (const Step& s : steps) {
    end += 20;
    Deliver(clock, end, s.latency);
    ASSERT_TRUE(clock.valid());
    EXPECT_EQ(clock.TimeOf(0) - kStart, s.estimate) << "after frame " << end;
    EXPECT_EQ(clock.TimeOf(end) - clock.TimeOf(0), static_cast<int64_t>(end) * 1000) << "sample spacing";
  }
}

TEST(SampleClock, ForgetsAQuickDeliveryOnlyAsFastAsClocksDriftApart) {
  SampleClock clock(kRate);
  // One early piece with no delay, then every 100 ms a piece 30 ms late.
  Deliver(clock, 100, 0);
  int64_t last = 0;
  uint64_t end = 100;
  for (; end < 60'000; end += 100) {
    Deliver(clock, end, 30'000);
    const int64_t estimate = clock.TimeOf(0) - kStart;
    EXPECT_GE(estimate, last) << "at frame " << end;
    // At most 1000 ppm of the sound read between two pieces, plus 1 µs.
    EXPECT_LE(estimate - last, 100 * 1000 / SampleClock::kMaxDriftDivisor + 1) << "at frame " << end;
    last = estimate;
    // The early piece is remembered for one to two windows.
    if (end < SampleClock::kWindowUsec / 1000) {
      EXPECT_EQ(estimate, 0) << "at frame " << end;
    }
  }
  EXPECT_EQ(last, 30'000) << "the late deliveries are the estimate in the end";

  // A quicker delivery counts at once.
  Deliver(clock, end, 2'000);
  EXPECT_EQ(clock.TimeOf(0) - kStart, 2'000);
}

TEST(SampleClock, ResetStartsAfresh) {
  SampleClock clock(kRate);
  Deliver(clock, 50, 1'000);
  clock.Reset();
  EXPECT_FALSE(clock.valid());
  // A later first delivery sets the estimate without the slow forgetting.
  Deliver(clock, 100, 40'000);
  EXPECT_TRUE(clock.valid());
  EXPECT_EQ(clock.TimeOf(0) - kStart, 40'000);
  EXPECT_EQ(clock.TimeOf(100) - kStart, 140'000);
}

}  // namespace
