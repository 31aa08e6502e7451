// Sound and picture in step in every container: a made-up input whose picture
// turns white at the very moments its sound clicks goes through TFFEncoder
// with each container's encoders, and the recording is read back the way a
// player reads it (ffprobe's time stamps, ffmpeg's decoded samples). Encoder
// start-up delays, muxer preroll or a first time stamp the container drops
// all show up as a constant offset between the white frames and the clicks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "sound_test_util.h"
#include "transcoder/ff_encoder.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane::transcoder;
using quorvane::sound_test::ClickOnsets;
using quorvane::sound_test::Run;
using quorvane::sound_test::WhiteOnsets;

constexpr double kFps = 30;
// Event moments, on the output's frame grid: frames 30 and 75 at 30 fps.
const std::vector<double> kEvents = {1.0, 2.5};

// The input: 320x240 BGRA at 30 fps and 16-bit stereo sound, a 10 ms 2 kHz
// click at each event and silence between. Its pictures are stamped the way
// the screen capture stamps them: the second right after the first, then
// every period from there, each a few milliseconds after its grid point. The
// first picture stamped after an event is white, and the picture stays white
// for 0.2 s.
void MakeInput(const fs::path& file) {
  std::string white, click;
  for (double t : kEvents) {
    char part[96];
    std::snprintf(part, sizeof part, "%sbetween(t,%.3f,%.3f)", white.empty() ? "" : "+", t - 0.01, t + 0.2);
    white += part;
    std::snprintf(part, sizeof part, "%sbetween(t,%.4f,%.4f)", click.empty() ? "" : "+", t, t + 0.01);
    click += part;
  }
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:s=320x240:r=30:d=3.5,settb=1/1000,"
      "setpts='if(eq(N,0),0,(N-1)/30/TB+0.004/TB)',"
      "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='" +
      white +
      "',format=bgra\" "
      "-f lavfi -i \"aevalsrc='if(" +
      click +
      ",0.9*sin(2*PI*2000*t),0)':s=44100:d=3.5,"
      "aformat=sample_fmts=s16:channel_layouts=stereo\" "
      "-c:v rawvideo -fps_mode passthrough -enc_time_base:v 1:1000 -c:a pcm_s16le '" +
      file.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void Record(const fs::path& input, const fs::path& output, const std::string& options) {
  TFFEncoder encoder;
  std::promise<void> done;
  encoder.OnTerminate = [&](const TTerminateInfo& info) {
    EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
    if (info.TaskIndex == -1) done.set_value();
  };
  const int task = encoder.AddTask(input.string(), TInputOptions{});
  ASSERT_GE(task, 0) << encoder.LastErrMsg();
  TOutputOptions out;
  out.Options = options;
  ASSERT_GE(encoder.SetOutput(task, output.string(), out), 0) << encoder.LastErrMsg();
  ASSERT_TRUE(encoder.Start(1));
  done.get_future().wait();
  encoder.ClearTasks();
}

// The start time ffprobe gives the first stream of `stream` ("v:0").
double StartTime(const fs::path& file, const std::string& stream) {
  return std::atof(Run("ffprobe -v error -select_streams " + stream +
                       " -show_entries stream=start_time -of csv=p=0 '" + file.string() + "'")
                       .c_str());
}

TEST(ContainerSync, ClicksLandOnTheirWhiteFramesInEveryContainer) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("quorvane-container-sync-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path input = dir / "events.nut";
  MakeInput(input);
  struct Case {
    const char* ext;
    const char* options;
  };
  // The recording options of each container, as the main window builds them.
  const Case cases[] = {
      {"mp4",
       "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 30 "
       "-preset ultrafast -b:v 2000k"},
      {"avi",
       "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k"},
      {"wmv", "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const fs::path file = dir / (std::string("out.") + c.ext);
    Record(input, file, c.options);
    const auto flashes = WhiteOnsets(file);
    const auto clicks = ClickOnsets(file);
    ASSERT_EQ(flashes.size(), kEvents.size());
    ASSERT_EQ(clicks.size(), kEvents.size());
    // The picture keeps its frames' places (a muxer may move a whole file
    // later: ASF's starts where the sound's priming ends)...
    const double videoStart = StartTime(file, "v:0");
    for (size_t k = 0; k < kEvents.size(); ++k) {
      // ...and the clicks fall on their white frames. The white pictures come
      // 4 ms after the clicks and belong on the grid point before them; the
      // rest is the click's own rise time. An encoder's unsignalled priming,
      // or pictures put a frame late, show as several milliseconds.
      EXPECT_NEAR(flashes[k] - videoStart, kEvents[k], 0.5 / kFps) << "picture, event " << k;
      EXPECT_NEAR(clicks[k] - flashes[k], 0.0, 0.003) << "sound minus picture, event " << k;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
