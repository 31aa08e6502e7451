// The sound device's clock estimate, fed with made-up deliveries of known
// timing: devices off by a few parts per thousand, jittery deliveries and
// sources that hand over their sound in large blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/sound_clock.h"
#include "platform/sound_holes.h"
#include "platform/sound_pace.h"

namespace {

using quorvane::platform::SoundClock;

constexpr uint32_t kRate = 44100;
constexpr int64_t kStart = 5'000'000'000;  // a monotonic time far from zero

struct Source {
  const char* name;
  double ppm;          // how fast the device's clock runs against the system's
  int64_t piece_usec;  // sound per delivery
  int64_t max_jitter;  // delivery delay beyond the piece's end, 0 up to this
};

// The monotonic time at which the device records frame `f`.
double TrueTime(const Source& s, uint64_t f) {
  return kStart + static_cast<double>(f) * 1e6 / (kRate * (1 + s.ppm / 1e6));
}

TEST(SoundClock, FollowsTheDevicesRealRateWithoutJumps) {
  const Source sources[] = {
      {"exact clock, 20 ms pieces", 0, 20'000, 4'000},
      {"0.2 % fast", 2000, 20'000, 4'000},
      {"0.2 % slow", -2000, 20'000, 4'000},
      {"0.3 % fast, very jittery", 3000, 10'000, 15'000},
      {"0.2 % slow, one-second blocks", -2000, 1'000'000, 20'000},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    SoundClock clock(kRate);
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> jitter(0, s.max_jitter);
    const uint64_t piece = static_cast<uint64_t>(s.piece_usec) * kRate / 1'000'000;
    uint64_t end = 0;
    double worst_step = 0, worst_error = 0;
    int64_t previous = 0;
    for (int i = 0; TrueTime(s, end) < kStart + 180e6; ++i) {
      end += piece;
      clock.Observe(end, static_cast<int64_t>(TrueTime(s, end)) + jitter(random));
      const int64_t stamp = clock.TimeOf(end);
      // After the first seconds, stamps of consecutive pieces are their
      // length apart, give or take a little: the sound placed by them has no
      // audible jump.
      const double expected_step = TrueTime(s, end) - TrueTime(s, end - piece);
      if (i > 0 && TrueTime(s, end) > kStart + 4e6)
        worst_step = std::max(worst_step, std::abs(stamp - previous - expected_step));
      previous = stamp;
      if (TrueTime(s, end) > kStart + 20e6)
        worst_error = std::max(worst_error, std::abs(stamp - TrueTime(s, end)));
    }
    EXPECT_NEAR((clock.rate() / kRate - 1) * 1e6, s.ppm, 100) << "parts per million";
    EXPECT_LT(worst_error, 10'000) << "µs off the time the sound was recorded";
    EXPECT_LT(worst_step, 0.006 * s.piece_usec + 1000) << "µs of jump between consecutive stamps";
  }
}

// A source that hands over two seconds at once, read in pieces: the stamps
// asked for are those of the frames read, up to two seconds behind the end
// of what has come. They too move to a new estimate of the rate gradually.
TEST(SoundClock, StampsOfABlockReadInPiecesDoNotJump) {
  const Source s{"0.2 % slow, two-second blocks", -2000, 2'000'000, 20'000};
  SoundClock clock(kRate);
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> jitter(0, s.max_jitter);
  const uint64_t block = 2 * kRate;
  const uint64_t piece = 8056;
  uint64_t end = 0, read = 0;
  int64_t previous = 0;
  double worst_step = 0;
  while (TrueTime(s, end) < kStart + 180e6) {
    end += block;
    const int64_t arrival = static_cast<int64_t>(TrueTime(s, end)) + jitter(random);
    for (; read < end; read += piece) {
      clock.Observe(end, arrival, read);
      const int64_t stamp = clock.TimeOf(read);
      const double expected_step = TrueTime(s, read) - TrueTime(s, read - piece);
      if (read > 0 && TrueTime(s, read) > kStart + 4e6)
        worst_step = std::max(worst_step, std::abs(stamp - previous - expected_step));
      previous = stamp;
    }
  }
  EXPECT_LT(worst_step, 0.006 * 1e6 * piece / kRate + 1000) << "µs of jump between consecutive stamps";
}

// A source that stops delivering for two seconds and then goes on with the
// sound recorded from then on: the first piece after the hole comes about
// two seconds later than the clock expects; ordinary pieces are not late.
TEST(SoundClock, MeasuresAHoleInTheDeliveries) {
  const Source s{"0.2 % fast", 2000, 20'000, 4'000};
  SoundClock clock(kRate);
  const uint64_t piece = 882;
  uint64_t end = 0;
  for (int i = 0; i < 1500; ++i) {
    end += piece;
    const int64_t arrival = static_cast<int64_t>(TrueTime(s, end)) + (i % 5) * 700;
    if (clock.valid()) {
      EXPECT_LT(std::abs(clock.Lateness(end, arrival)), 20'000) << "piece " << i;
    }
    clock.Observe(end, arrival);
  }
  const int64_t hole = 2'000'000;
  const int64_t arrival = static_cast<int64_t>(TrueTime(s, end + piece)) + hole;
  EXPECT_NEAR(clock.Lateness(end + piece, arrival), hole, 20'000);
  EXPECT_NEAR(static_cast<double>(clock.FramesIn(hole)), hole * kRate * 1.002 / 1e6, 100);
}

}  // namespace

namespace {

using quorvane::platform::SoundHoles;

// The hole decision on its own, fed how far behind the stream's end is once
// a piece and what waits behind it are counted. Every piece but a trickling
// backlog's holds the source's sound up to the moment it arrives; a source
// in two-second blocks falls behind that long between them without a hole;
// a delivery held up and then handed over whole, or trickling in (ten times
// faster than real time), is late but complete; a source that stops for two seconds resumes at its own
// pace, two seconds behind, and gets that much silence before its sound.
TEST(SoundHoles, FillsOnlyGapsInTheSourcesOwnTimeline) {
  enum Stop { kNone, kHole, kHeldUp, kTrickle, kLost, kLostBacklog };
  struct Case {
    const char* name;
    int64_t pace;         // µs between deliveries
    Stop stop;            // what happens at `stop_at` for two seconds
    int64_t stop_at;      // µs after the start
    int64_t expected;     // µs of silence filled in all
    int64_t dropped = 0;  // µs of returning sound left out as overlap
  };
  const Case cases[] = {
      {"20 ms pieces", 20'000, kNone, 0, 0},
      {"two-second blocks", 2'000'000, kNone, 0, 0},
      {"20 ms pieces, a two-second hole", 20'000, kHole, 5'000'000, 2'000'000},
      {"20 ms pieces held up, then handed over whole", 20'000, kHeldUp, 5'000'000, 0},
      {"20 ms pieces held up, then trickling in", 20'000, kTrickle, 5'000'000, 0},
      {"a hole while the lag is learnt", 20'000, kHole, 200'000, 0},
      {"the source gone for two seconds", 20'000, kLost, 5'000'000, 2'000'000},
      // While it is gone the reader fills silence up to the present; it
      // comes back with two seconds of sound at once, which that silence
      // already covers.
      {"the source gone, back with a two-second backlog", 20'000, kLostBacklog, 5'000'000, 0, 2'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundHoles holes;
    const int64_t start = 1'000'000'000;
    int64_t reached = start;  // the stream's sound (filled silence included) ends here
    int64_t filled = 0;
    int64_t dropped = 0;
    bool resumed = false;
    const bool lost = c.stop == kLost || c.stop == kLostBacklog;
    for (int64_t now = start; now < start + 12'000'000; now += 10'000) {
      const int64_t t = now - start;
      const bool stopped = c.stop != kNone && t >= c.stop_at && t < c.stop_at + 2'000'000;
      if (stopped && c.stop == kLostBacklog) reached = now;  // the reader's silence
      if (stopped || t % c.pace != 0) continue;
      if (lost && t >= c.stop_at && !resumed) holes.SourceLost();
      const bool after = c.stop != kNone && t >= c.stop_at + 2'000'000;
      if (after && c.stop == kLostBacklog && !resumed)
        reached = now + 2'000'000;  // the backlog
      else if (after && (c.stop == kHole || lost))
        reached += c.pace;  // the source's own timeline goes on where it stopped
      else if (after && c.stop == kTrickle)
        reached = std::min(now, reached + 200'000);
      else
        reached = now;
      resumed = resumed || after;
      const SoundHoles::Verdict v = holes.Piece(now, now - reached);
      if (v.kind == SoundHoles::Verdict::kRelease) {
        filled += v.silence;
        dropped += v.overlap;
        reached += v.silence - v.overlap;
      }
    }
    if (holes.holding()) filled += holes.Flush().silence;
    EXPECT_NEAR(static_cast<double>(filled), static_cast<double>(c.expected), 30'000);
    EXPECT_NEAR(static_cast<double>(dropped), static_cast<double>(c.dropped), 30'000);
  }
}

}  // namespace

namespace {

using quorvane::platform::SoundPace;

// When a source's next delivery is due, from the deliveries of the last
// seconds: sources in small pieces and in two-second blocks (each block
// arriving as several pieces at once), a stall on a busy machine (followed
// while recent, forgotten later) and a hole, whose wait is not the
// source's pace.
TEST(SoundPace, DueAfterTheLongestRecentIntervalBetweenDeliveries) {
  struct Case {
    const char* name;
    int64_t pace;      // µs between deliveries
    int pieces;        // pieces per delivery, arriving together
    int64_t stall_at;  // this long before the last delivery none came for 400 ms (0: never)...
    bool hole;         // ...and the one ending the wait ended a hole
    int64_t expected;  // µs from the last delivery to the next one due
  };
  const Case cases[] = {
      {"20 ms pieces", 20'000, 1, 0, false, 20'000},
      {"two-second blocks in pieces", 2'000'000, 5, 0, false, 2'000'000},
      {"20 ms pieces, a recent stall of 400 ms", 20'000, 1, 5'000'000, false, 400'000},
      {"20 ms pieces, a stall long ago", 20'000, 1, 15'000'000, false, 20'000},
      {"20 ms pieces, a recent hole", 20'000, 1, 5'000'000, true, 20'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundPace pace;
    EXPECT_EQ(pace.NextDue(), 0);
    // Deliveries at the source's pace for 30 s; around the stall none come
    // for 400 ms, and the one that ends the wait is ordinary or a hole's end.
    const int64_t start = 1'000'000'000, last = start + 30'000'000;
    const int64_t stall = c.stall_at != 0 ? last - c.stall_at : 0;
    for (int64_t now = start; now <= last; now += c.pace) {
      if (stall != 0 && now > stall - 400'000 && now < stall) continue;
      for (int k = 0; k < c.pieces; ++k) pace.Delivered(now + k * 100, !(c.hole && now == stall));
    }
    EXPECT_NEAR(static_cast<double>(pace.NextDue() - (last + (c.pieces - 1) * 100)),
                static_cast<double>(c.expected), 1'000);
  }
}

}  // namespace
