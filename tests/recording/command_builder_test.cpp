#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "recording/command_builder.h"
#include "transcoder/ms_args.h"
#include "transcoder/probe_util.h"

using namespace quorvane::recording;
using quorvane::testing::Quote;
using quorvane::testing::RunCapture;
using quorvane::testing::TempDir;

namespace {

// A solid-colour PNG of the given size.
void MakePng(const std::string& path, int w, int h, const char* colour = "red") {
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + std::string(colour) +
                          ":s=" + std::to_string(w) + "x" + std::to_string(h) +
                          " -frames:v 1 -f image2 -c:v png " + Quote(path);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

SharedState ScreenState() {
  SharedState s;
  s.CaptureMode = 0;
  s.FrameRate = "30";
  s.VideoBitrate = "2000k";
  s.WatermarkMode = 1;
  s.AudioDevices = {"不录制任何声音", "audio=Mic A", "audio=Mic B", "audio=Mic C"};
  s.VideoDevices = {"video=Cam One"};
  s.VideoDeviceIndex = 0;
  return s;
}

}  // namespace

TEST(CommandBuilder, EncodersByContainer) {
  EXPECT_EQ(AacEncoderName(), "aac -strict experimental");  // Debian's FFmpeg has none of the others
  struct Row {
    const char* ext;
    const char* video;
    std::string audio;
  };
  for (const Row& r : {Row{"mp4", "libx264", AacEncoderName()}, Row{"avi", "mpeg4", "libmp3lame"},
                       Row{"wmv", "wmv2", "wmav2"}, Row{"AVI", "libx264", AacEncoderName()},
                       Row{"mkv", "libx264", AacEncoderName()}}) {
    EXPECT_EQ(VideoCodecName(r.ext), r.video) << r.ext;
    EXPECT_EQ(AudioCodecName(r.ext), r.audio) << r.ext;
  }
}

struct InputCase {
  const char* name;
  int mode;
  bool cursor;
  int audio;
  const char* options;  // %P stands for the pause flag's address
  const char* inputName;
};

class InputStrings : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputStrings, MatchTheTable) {
  const auto& c = GetParam();
  SharedState s = ScreenState();
  s.CaptureMode = c.mode;
  s.ShowCursor = c.cursor;
  s.AudioDeviceIndex = c.audio;
  PauseFlag flag{1};
  auto cmd = BuildRecordingCommand(s, &flag, 100, 50, 1367, 769);
  std::string expected = c.options;
  if (auto at = expected.find("%P"); at != std::string::npos) {
    expected.replace(at, 2, std::to_string(reinterpret_cast<uintptr_t>(&flag)));
  }
  EXPECT_EQ(cmd.Input.Options, expected);
  EXPECT_EQ(cmd.InputName, c.inputName);
  EXPECT_EQ(cmd.Input.FileName, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputStrings,
    ::testing::Values(
        InputCase{
            "ScreenCursorNoSound", 0, true, -1,
            "-f gdicapture -pause_pointer %P -capture_offset 100,50 -capture_flags +showframe+client+cursor "
            "-s 1366x768 -r 30",
            "video=0"},
        InputCase{
            "RegionNoCursorSound", 1, false, 3,
            "-f gdicapture -pause_pointer %P -capture_offset 100,50 -capture_flags +showframe+client-cursor "
            "-s 1366x768 -r 30 -ar 44100 -ac 2 -sample_fmt s16",
            "video=0:audio=2"},
        InputCase{
            "ScreenNoSoundEntry", 0, true, 0,
            "-f gdicapture -pause_pointer %P -capture_offset 100,50 -capture_flags +showframe+client+cursor "
            "-s 1366x768 -r 30",
            "video=0"},
        InputCase{"CameraNoSound", 2, true, 0, "-f dshow -fpsprobesize 0 -probesize 32", "video=Cam One"},
        InputCase{"CameraSound", 2, true, 2, "-f dshow -fpsprobesize 0 -probesize 32",
                  "video=Cam One:audio=Mic B"}),
    [](const auto& p) { return std::string(p.param.name); });

// What the computer plays: a second sound stream of the screen input, with
// or without a device; the camera input records one source and leaves it out.
TEST(CommandBuilder, WhatTheComputerPlaysIsASecondSource) {
  struct Row {
    const char* what;
    int mode;
    int audio;
    const char* inputName;
    bool systemOption;
    bool soundEncoded;
  };
  for (const Row& r :
       {Row{"with a device", 0, 2, "video=0:audio=1", true, true}, Row{"alone", 0, 0, "video=0", true, true},
        Row{"camera", 2, 0, "video=Cam One", false, false}}) {
    SCOPED_TRACE(r.what);
    SharedState s = ScreenState();
    s.CaptureMode = r.mode;
    s.AudioDeviceIndex = r.audio;
    s.SystemSound = true;
    PauseFlag flag{1};
    const auto cmd = BuildRecordingCommand(s, &flag, 0, 0, 640, 480);
    EXPECT_EQ(cmd.InputName, r.inputName);
    EXPECT_EQ(cmd.Input.Options.find(" -system_sound 1") != std::string::npos, r.systemOption);
    EXPECT_EQ(cmd.Input.Options.find(" -ar 44100 -ac 2 -sample_fmt s16") != std::string::npos,
              r.systemOption);
    EXPECT_EQ(cmd.Output.Options.find("-c:a ") != std::string::npos, r.soundEncoded);
  }
}

TEST(CommandBuilder, OutputStringsForEveryContainer) {
  struct Row {
    const char* ext;
    int audio;
    std::string expected;
  };
  const std::string aac = AacEncoderName();
  for (const Row& r : {
           Row{"mp4", 1,
               "-c:a " + aac +
                   " -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k"},
           Row{"avi", 1,
               "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v "
               "2000k"},
           Row{"wmv", 2,
               "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v "
               "2000k"},
           Row{"mp4", 0, " -c:v libx264 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k"},
           Row{"wmv", -1, " -c:v wmv2 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k"},
           Row{"AVI", 1,
               "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 30 "
               "-preset ultrafast -b:v 2000k"},
       }) {
    SharedState s = ScreenState();
    s.OutputExt = r.ext;
    s.AudioDeviceIndex = r.audio;
    PauseFlag flag{0};
    EXPECT_EQ(BuildRecordingCommand(s, &flag, 0, 0, 1920, 1080).Output.Options, r.expected)
        << r.ext << r.audio;
  }
}

TEST(CommandBuilder, WatermarkSizeRuleAndMissingFiles) {
  TempDir dir;
  const std::string png = dir.File("wm.png");
  MakePng(png, 120, 40);
  std::ofstream(dir.File("text.png")) << "not a picture";
  struct Row {
    std::string path;
    int w, h, mode;
    bool applied;
  };
  for (const Row& r :
       {Row{png, 300, 200, 1, true}, Row{png, 250, 200, 1, false}, Row{png, 300, 95, 0, false},
        Row{png, 300, 98, 0, true}, Row{png, 10, 10, 2, true}, Row{png, 0, 0, 2, true},
        Row{dir.File("missing.png"), 1920, 1080, 0, false}, Row{dir.File("text.png"), 1920, 1080, 0, false},
        Row{dir.path(), 1920, 1080, 0, false}}) {
    std::string option = WatermarkFilterOption(r.path, r.w, r.h, r.mode);
    EXPECT_EQ(!option.empty(), r.applied) << r.path << " " << r.w << "x" << r.h << " mode " << r.mode;
  }
}

TEST(CommandBuilder, WatermarkModesPickTheirFile) {
  TempDir dir;
  std::system(("mkdir -p " + Quote(dir.File("Libs"))).c_str());
  MakePng(dir.File("Libs/SoundTrack.dll"), 100, 30);
  MakePng(dir.File("mine.png"), 20, 20);
  SharedState s = ScreenState();
  s.AppDir = dir.path() + "/";
  PauseFlag flag{0};
  s.WatermarkMode = 0;
  EXPECT_NE(BuildRecordingCommand(s, &flag, 0, 0, 1920, 1080).Output.Options.find("//Libs/SoundTrack.dll"),
            std::string::npos);
  s.WatermarkMode = 1;
  EXPECT_EQ(BuildRecordingCommand(s, &flag, 0, 0, 1920, 1080).Output.Options.find("-vf"), std::string::npos);
  s.WatermarkMode = 2;
  s.WatermarkFile = dir.File("mine.png");
  EXPECT_NE(BuildRecordingCommand(s, &flag, 0, 0, 1920, 1080).Output.Options.find("mine.png"),
            std::string::npos);
  s.WatermarkFile = dir.File("gone.png");
  EXPECT_EQ(BuildRecordingCommand(s, &flag, 0, 0, 1920, 1080).Output.Options.find("-vf"), std::string::npos);
}

TEST(CommandBuilder, PlainPathsKeepTheFamiliarShape) {
  EXPECT_EQ(EscapeFilterGraphValue("/usr/share/quorvane/Libs/SoundTrack.dll"),
            "/usr/share/quorvane/Libs/SoundTrack.dll");
  EXPECT_EQ(EscapeFilterGraphValue("C:/Program//Libs/SoundTrack.dll"),
            R"(C\\:/Program//Libs/SoundTrack.dll)");
  EXPECT_EQ(EscapeFilterGraphValue("C:/Users/me/logo.png"), R"(C\\:/Users/me/logo.png)");
}

TEST(CommandBuilder, QuotedArgumentSurvivesSplitting) {
  for (const std::string text :
       {"plain", "with space", R"(ends\)", R"(a\"b)", R"(q"q)", R"(\\)", "", R"(x\\\"y\)"}) {
    auto args = quorvane::transcoder::SplitCommandLine("-vf " + QuoteArgument(text) + " -b:v 1k");
    ASSERT_EQ(args.size(), 4u) << text;
    EXPECT_EQ(args[1], text);
  }
}

// Records a blue picture with a red watermark whose path holds every
// character that means something to the filter graph, the option parser or
// the splitter; the watermark must land at the top right and nothing else
// may happen to the picture.
TEST(CommandBuilder, HostileWatermarkPathRecordsWithTheWatermarkOnly) {
  TempDir dir;
  const std::string png = dir.File("wm 'a',b;c[d]e:f=g\"h\\i é; [in] crop=100:100 [out], hflip\\.png");
  MakePng(png, 40, 20);
  std::string option = WatermarkFilterOption(png, 320, 240, 0);
  ASSERT_FALSE(option.empty());

  quorvane::transcoder::TFFEncoder encoder;
  std::promise<void> done;
  std::string failure;
  encoder.OnTerminate = [&](const quorvane::transcoder::TTerminateInfo& info) {
    if (info.Exception) failure = info.ExceptionMsg;
    if (info.TaskIndex == -1) done.set_value();
  };
  quorvane::transcoder::TInputOptions in;
  in.Options = "-f lavfi";
  int task = encoder.AddTask("color=c=blue:s=320x240:r=10:d=1,format=bgra", in);
  ASSERT_GE(task, 0) << encoder.LastErrMsg();
  quorvane::transcoder::TOutputOptions out;
  out.Options = " -c:v libx264 -pix_fmt yuv420p -preset ultrafast" + option;
  const std::string file = dir.File("out.mp4");
  ASSERT_GE(encoder.SetOutput(task, file, out), 0) << encoder.LastErrMsg();
  ASSERT_TRUE(encoder.Start(1));
  done.get_future().wait();
  encoder.ClearTasks();
  ASSERT_EQ(failure, "");

  auto probe = quorvane::testing::Probe(file);
  EXPECT_EQ(probe["width"], "320");
  EXPECT_EQ(probe["height"], "240");
  EXPECT_EQ(probe["nb_read_frames"], "10");
  const std::string rgb =
      RunCapture("ffmpeg -nostdin -v error -i " + Quote(file) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 320u * 240u * 3u);
  auto pixel = [&](int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 320 + x) * 3;
    return std::tuple<int, int, int>{p[0], p[1], p[2]};
  };
  auto [r1, g1, b1] = pixel(320 - 10 - 20, 10 + 10);  // the watermark's middle
  EXPECT_GT(r1, 200);
  EXPECT_LT(b1, 60);
  EXPECT_LT(g1, 60);
  for (auto [x, y] : {std::pair{10, 10}, std::pair{160, 120}, std::pair{300, 230}, std::pair{260, 20}}) {
    auto [r, g, b] = pixel(x, y);
    EXPECT_LT(r, 60) << x << "," << y;
    EXPECT_GT(b, 200) << x << "," << y;
  }
}
