// What the program finds on the test desktop: the sound server's sources,
// the device lists of the module pub, and the default watermark beside the
// executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/md5.h>
}

#include "app/pub.h"
#include "assets/soundtrack_digest.h"
#include "platform/sound_sources.h"
#include "platform/video_devices.h"
#include "recording/device_lists.h"
#include "temp_folder.h"

namespace quorvane {
namespace {

// Compares what the platform and app layers report with the fixed setup of the test desktop, which
// must run a sound server with exactly two sources. The source list is checked first on its own,
// then serves as the expected value for the audio list that InitPub builds. One test points
// PULSE_SERVER elsewhere and has to restore it, because the others in the same process need the
// real server.
TEST(SystemDevices, SoundServerListsItsTwoSourcesInOrder) {
  const auto sources = platform::ListSoundSources();
  ASSERT_TRUE(sources.has_value()) << "no sound server (run inside the test desktop)";
  ASSERT_EQ(sources->size(), 2u);
  EXPECT_EQ((*sources)[0].name, "nullsink.monitor");
  EXPECT_EQ((*sources)[1].name, "sine");
  for (const auto& source : *sources) EXPECT_FALSE(source.description.empty()) << source.name;
}

TEST(SystemDevices, NoSoundServerIsAnAnswer) {
  const char* saved = std::getenv("PULSE_SERVER");
  // Copied before setenv, which may invalidate the pointer getenv returned; from then on the
  // pointer only tells whether the variable was set.
  const std::string saved_text = saved ? saved : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quorvane-test/native", 1);
  EXPECT_FALSE(platform::ListSoundSources().has_value());
  if (saved) {
    ::setenv("PULSE_SERVER", saved_text.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
}

TEST(SystemDevices, PubBuildsItsListsAndPaths) {
  // InitPub fills the state that the checks below read, so it has to come first.
  app::InitPub();
  const auto& state = app::State();
  const auto sources = platform::ListSoundSources();
  ASSERT_TRUE(sources.has_value());
  ASSERT_EQ(state.AudioDevices.size(), 3u);
  EXPECT_EQ(state.AudioDevices[0], recording::kNoSoundEntry);
  EXPECT_EQ(state.AudioDevices[1], "audio=" + (*sources)[0].description);
  EXPECT_EQ(state.AudioDevices[2], "audio=" + (*sources)[1].description);
  EXPECT_EQ(state.AudioDeviceIndex, 1);

  const auto cameras = platform::ListVideoDevices();
  EXPECT_EQ(state.VideoDevices.size(), cameras.size());
  EXPECT_EQ(state.VideoDeviceIndex, cameras.empty() ? -1 : 0);

  const std::string exe = app::ExecutablePath();
  // AppDir must end with its separator for this to hold, and the test program must keep the name
  // foundation_tests.
  EXPECT_EQ(state.AppDir + "foundation_tests", exe);
  EXPECT_EQ(state.IniFile, exe + ".ini");
  EXPECT_EQ(app::IniFile().FileName(), state.IniFile);
}

TEST(SystemDevices, DefaultWatermarkMatchesItsBuiltInDigest) {
  const std::string bytes =
      testing::ReadText(std::string(QUORVANE_BIN_DIR) + "/" + assets::kDefaultWatermarkRelativePath);
  // ReadText gives an empty string for a file it cannot open, so the size check catches a missing
  // image and also keeps the substring at offset 1 below in range.
  ASSERT_GT(bytes.size(), 8u) << "the build did not install the default watermark";
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32], hence 33 characters.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  EXPECT_EQ(std::string(hex), assets::kDefaultWatermarkMd5);
  EXPECT_EQ(std::string(bytes, 1, 3), "PNG");
}

}  // namespace
}  // namespace quorvane
