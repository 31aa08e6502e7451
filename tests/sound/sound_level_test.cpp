// The level meter's source: the peak of a live tone, nothing from a silent or
// muted source, and nothing once a source has gone away.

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

// The largest peak taken over `ms`, in 40 ms steps as the meter takes them.
float PeakOver(SoundLevel& level, int ms) {
  float most = 0;
  for (int t = 0; t < ms; t += 40) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    most = std::max(most, level.TakePeak());
  }
  return most;
}

TEST(SoundLevel, PeakOfPcmSamples) {
  const uint8_t s16[] = {0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0xff, 0x7f};  // 0, 16384, -32768, 32767
  EXPECT_FLOAT_EQ(PeakLevel(s16, 4, 16), 0.5f);
  EXPECT_FLOAT_EQ(PeakLevel(s16, 8, 16), 1.0f);
  const uint8_t u8[] = {128, 128, 64, 200};
  EXPECT_FLOAT_EQ(PeakLevel(u8, 2, 8), 0.0f);
  EXPECT_FLOAT_EQ(PeakLevel(u8, 4, 8), 0.5f);
}

TEST(SoundLevel, MovesWithAToneAndStaysAtZeroWithSilence) {
  // A server of the test's own: the tone can be muted and the sink removed.
  PrivateServer server({"module-sine-source source_name=sine frequency=440",
                        "module-null-sink sink_name=nullsink"});
  ASSERT_TRUE(server.running());
  const auto sine = SourceIndex("sine");
  const auto monitor = SourceIndex("nullsink.monitor");
  ASSERT_TRUE(sine.has_value() && monitor.has_value());

  SoundLevel level;
  ASSERT_TRUE(level.Open(*sine));
  EXPECT_GT(PeakOver(level, 1000), 0.1f) << "a tone";
  quorvane::sound_test::Run("pactl set-source-mute sine 1");
  PeakOver(level, 400);  // what was on its way before the mute
  EXPECT_EQ(PeakOver(level, 1000), 0.0f) << "muted";
  level.Close();
  EXPECT_FALSE(level.IsOpen());
  EXPECT_EQ(level.TakePeak(), 0.0f);

  ASSERT_TRUE(level.Open(*monitor));
  EXPECT_EQ(PeakOver(level, 1000), 0.0f) << "nothing playing";
  quorvane::sound_test::Run("pactl unload-module module-null-sink");
  EXPECT_EQ(PeakOver(level, 1000), 0.0f) << "the source gone";
  level.Close();
}

}  // namespace
