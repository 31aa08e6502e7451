// The level meter's source: the peak of a live tone, nothing from a silent
// source, and nothing once a source has gone away.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/sound_level.h"
#include "sound_test_util.h"

namespace {

using quorvane::platform::PeakLevel;
using quorvane::platform::SoundLevel;
using quorvane::sound_test::PrivateServer;
using quorvane::sound_test::SourceIndex;

// What the computer plays: a 660 Hz tone to the null sink.
constexpr char kPlay660[] =
    "exec ffmpeg -nostdin -v quiet -re -f lavfi -i sine=frequency=660 "
    "-buffer_duration 50 -f pulse -device nullsink tone";

// The largest peak taken over `ms`, in 40 ms steps as the meter takes them.
float PeakOver(SoundLevel& level, int ms) {
  float most = 0;
  for (int t = 0; t < ms; t += 40) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    most = std::max(most, level.TakePeak());
  }
  return most;
}

// Waits up to `ms` for a peak above `floor`; true when one came.
bool RisesAbove(SoundLevel& level, float floor, int ms) {
  for (int t = 0; t < ms; t += 40) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (level.TakePeak() > floor) return true;
  }
  return false;
}

TEST(SoundLevel, PeakOfPcmSamples) {
  const uint8_t s16[] = {0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0xff, 0x7f};  // 0, 16384, -32768, 32767
  EXPECT_FLOAT_EQ(PeakLevel(s16, 4, 16), 0.5f);
  EXPECT_FLOAT_EQ(PeakLevel(s16, 8, 16), 1.0f);
  const uint8_t u8[] = {128, 128, 64, 160};
  EXPECT_FLOAT_EQ(PeakLevel(u8, 2, 8), 0.0f);
  EXPECT_FLOAT_EQ(PeakLevel(u8, 4, 8), 0.5f);
}

TEST(SoundLevel, MovesWithAToneAndStaysAtZeroWithSilence) {
  // A server of the test's own: the tone can be muted and the sink removed.
  PrivateServer server(
      {"module-sine-source source_name=sine frequency=440", "module-null-sink sink_name=nullsink"});
  ASSERT_TRUE(server.running());
  const auto sine = SourceIndex("sine");
  const auto monitor = SourceIndex("nullsink.monitor");
  ASSERT_TRUE(sine.has_value() && monitor.has_value());

  SoundLevel level;
  ASSERT_TRUE(level.Open(*sine));
  EXPECT_TRUE(RisesAbove(level, 0.1f, 3000)) << "a tone";
  level.Close();
  EXPECT_FALSE(level.IsOpen());
  EXPECT_EQ(level.TakePeak(), 0.0f);

  ASSERT_TRUE(level.Open(*monitor));
  EXPECT_EQ(PeakOver(level, 1000), 0.0f) << "nothing playing";
  {
    quorvane::sound_test::Background tone(kPlay660);
    EXPECT_TRUE(RisesAbove(level, 0.05f, 3000)) << "a tone played";
  }
  PeakOver(level, 1000);  // what was on its way when it stopped
  EXPECT_EQ(PeakOver(level, 1000), 0.0f) << "the tone stopped";
  quorvane::sound_test::Run("pactl unload-module module-null-sink");
  EXPECT_EQ(PeakOver(level, 1500), 0.0f) << "the source gone";
  level.Close();
}

}  // namespace
