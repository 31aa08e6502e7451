/*
 * Runs TFFEncoder on generated lavfi sources and judges it by the files, events and error texts it
 * leaves. Successful recordings go through RecordToEnd, which adds a task, sets its output, starts
 * the encoder and blocks until the event with TaskIndex -1. The refusal tests call the encoder
 * directly, since they expect it to stop before Start. Containers and failures are tables, so a
 * further case is one more row.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "transcoder/ff_encoder.h"
#include "transcoder/probe_util.h"

extern "C" {
#include <libavutil/error.h>
}

using namespace quorvane::transcoder;
using quorvane::testing::DecodeErrors;
using quorvane::testing::Probe;
using quorvane::testing::TempDir;
using quorvane::testing::ThreadCount;

namespace {

TInputOptions Input(const std::string& options) {
  TInputOptions in;
  in.Options = options;
  return in;
}

TOutputOptions Output(const std::string& options) {
  TOutputOptions out;
  out.Options = options;
  return out;
}

// Runs one task from `source` (a lavfi graph) to `file` until the input ends.
// Returns the terminate events in the order they came.
std::vector<TTerminateInfo> RecordToEnd(const std::string& source, const std::string& file,
                                        const std::string& outputOptions, std::string* error = nullptr) {
  TFFEncoder encoder;
  std::mutex lock;
  std::vector<TTerminateInfo> ends;
  std::promise<void> allDone;
  // Set before Start so that no event is missed. The promise can be fulfilled only once: a second
  // event with TaskIndex -1 would make set_value throw.
  encoder.OnTerminate = [&](const TTerminateInfo& info) {
    std::lock_guard guard(lock);
    ends.push_back(info);
    if (info.TaskIndex == -1) allDone.set_value();
  };
  int task = encoder.AddTask(source, Input("-f lavfi"));
  // A refused task or output gives an empty list, so a caller that asserts two events fails there
  // instead of waiting for an end that cannot come.
  if (task < 0) {
    if (error) *error = encoder.LastErrMsg();
    return {};
  }
  if (encoder.SetOutput(task, file, Output(outputOptions)) < 0) {
    if (error) *error = encoder.LastErrMsg();
    return {};
  }
  EXPECT_TRUE(encoder.Start(1));
  // The event with TaskIndex -1 is expected last, after the task's own, so the list is complete
  // once this wait returns.
  allDone.get_future().wait();
  encoder.ClearTasks();
  return ends;
}

// 3 seconds at 30 pictures a second make the 90 frames that the container test counts.
const char* kThreeSeconds = "testsrc=size=1920x1080:rate=30:duration=3,format=bgra";

}  // namespace

// The extension goes into the output file's name and is also the test's name suffix, so it may
// hold only letters, digits and underscores.
struct ContainerCase {
  const char* ext;
  const char* options;
  const char* videoCodec;
  const char* audioCodec;
};

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTest, ThreeSecondsOfScreenSizedVideoWithSound) {
  const auto& c = GetParam();
  TempDir dir;
  const std::string file = dir.File(std::string("out.") + c.ext);
  // The lavfi input makes a stream of each pad labelled out0, out1 and so on, so this one graph
  // gives the task both video and sound. The label [out0] attaches to the end of kThreeSeconds,
  // which therefore must not carry a label itself.
  std::string source = std::string(kThreeSeconds) +
                       "[out0];sine=f=440:d=3:sample_rate=44100,"
                       "aformat=sample_fmts=s16:channel_layouts=stereo[out1]";
  auto ends = RecordToEnd(source, file, c.options);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].TaskIndex, 0);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
  EXPECT_FALSE(ends[0].Exception);
  EXPECT_EQ(ends[1].TaskIndex, -1);

  auto v = Probe(file, "v:0");
  EXPECT_EQ(v["codec_name"], c.videoCodec);
  EXPECT_EQ(v["width"], "1920");
  EXPECT_EQ(v["height"], "1080");
  EXPECT_NEAR(std::stod(v["duration"]), 3.0, 0.2);
  // Between 87 and 93 frames pass, as the containers may differ by a few at the ends.
  EXPECT_NEAR(std::stoi(v["nb_read_frames"]), 90, 3);
  auto a = Probe(file, "a:0");
  EXPECT_EQ(a["codec_name"], c.audioCodec);
  EXPECT_EQ(a["sample_rate"], "44100");
  EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerTest,
    ::testing::Values(
        ContainerCase{"mp4",
                      "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 30 "
                      "-preset ultrafast -b:v 2000k",
                      "h264", "aac"},
        ContainerCase{
            "avi",
            "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 30 -preset ultrafast "
            "-b:v 2000k",
            "mpeg4", "mp3"},
        ContainerCase{
            "wmv",
            "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 2000k",
            "wmv2", "wmav2"}),
    [](const auto& p) { return std::string(p.param.ext); });

// The source is 640x480, so a 320x240 file proves that the filter ran. The quoted -vf value
// contains spaces and has to reach the graph as one option.
TEST(Encoder, FilterGraphShapesTheEncodedPicture) {
  TempDir dir;
  const std::string file = dir.File("crop.mp4");
  auto ends = RecordToEnd("testsrc=size=640x480:rate=10:duration=1,format=bgra", file,
                          " -c:v libx264 -pix_fmt yuv420p -vf \"[in] crop=320:240 [out]\"");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "240");
}

struct FailureCase {
  const char* name;
  const char* source;
  const char* inputOptions;
  const char* outputFile;  // relative to a temporary folder unless absolute
  const char* outputOptions;
  const char* messagePart;
  // True when AddTask itself must refuse, in which case the output fields are not used; false when
  // the input opens and SetOutput must refuse.
  bool failsAtInput;
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, RefusesWithAReasonAndLeavesNothingBehind) {
  const auto& c = GetParam();
  TempDir dir;
  // Counted before the encoder exists and compared after the inner scope has destroyed it, so a
  // thread that outlives the encoder shows up.
  const int threadsBefore = ThreadCount();
  {
    TFFEncoder encoder;
    int task = encoder.AddTask(c.source, Input(c.inputOptions));
    std::string file = c.outputFile[0] == '/' ? c.outputFile : dir.File(c.outputFile);
    if (c.failsAtInput) {
      EXPECT_LT(task, 0);
    } else {
      ASSERT_GE(task, 0) << encoder.LastErrMsg();
      EXPECT_LT(encoder.SetOutput(task, file, Output(c.outputOptions)), 0);
      // The input was accepted, so the task has to be removed for Start to find nothing to run.
      // The error text must survive this call, because it is checked only afterwards.
      encoder.RemoveTask(task);
    }
    EXPECT_NE(encoder.LastErrMsg().find(c.messagePart), std::string::npos) << encoder.LastErrMsg();
    EXPECT_FALSE(encoder.Start(1));
    EXPECT_FALSE(encoder.Working());
    // Clearing the tasks also clears the error text, which the next check relies on.
    encoder.ClearTasks();
    EXPECT_EQ(encoder.LastErrMsg(), "");
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
  // No half-written file stays behind.
  EXPECT_EQ(quorvane::testing::RunCapture("ls -A " + quorvane::testing::Quote(dir.path())), "");
}

// Nobody can create folders under /proc, not even root, so the first case holds for whichever user
// runs the tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(
        FailureCase{"UnwritableFolder", "testsrc=size=64x64:rate=5:duration=1", "-f lavfi",
                    "/proc/nope/out.mp4", " -c:v libx264 -pix_fmt yuv420p", "cannot create output file",
                    false},
        FailureCase{"UnknownEncoder", "testsrc=size=64x64:rate=5:duration=1", "-f lavfi", "a.mp4",
                    " -c:v nosuchcodec", "unknown video encoder \"nosuchcodec\"", false},
        FailureCase{"UnknownOutputOption", "testsrc=size=64x64:rate=5:duration=1", "-f lavfi", "a.mp4",
                    " -c:v libx264 -crf 20", "unrecognized output option \"-crf\"", false},
        FailureCase{"BrokenFilterGraph", "testsrc=size=64x64:rate=5:duration=1", "-f lavfi", "a.mp4",
                    " -c:v libx264 -vf \"movie=/no/such.png [w]; [in][w] overlay [out]\"", "filter graph",
                    false},
        FailureCase{"UnknownExtension", "testsrc=size=64x64:rate=5:duration=1", "-f lavfi", "a.qqq",
                    " -c:v libx264", "no output format", false},
        FailureCase{"BadInputName", "nosuchfilter=1", "-f lavfi", "", "", "cannot open input", true},
        FailureCase{"UnknownInputFormat", "x", "-f nosuchformat", "", "", "unknown input format", true},
        FailureCase{"UnknownPrivateOption", "testsrc", "-f lavfi -bogus 1", "", "",
                    "has no option \"-bogus\"", true},
        FailureCase{"MissingValue", "testsrc", "-f lavfi -probesize", "", "", "missing value", true}),
    [](const auto& p) { return std::string(p.param.name); });

// The output is created only where no file is: a name in use is refused with
// its own code, and the file there keeps every byte.
TEST(Encoder, NeverWritesOverAnExistingFile) {
  TempDir dir;
  const std::string file = dir.File("taken.mp4");
  // printf adds no line end, so the file holds exactly the four bytes compared at the end.
  ASSERT_EQ(std::system(("printf keep > " + quorvane::testing::Quote(file)).c_str()), 0);
  TFFEncoder encoder;
  const int task = encoder.AddTask("testsrc=size=64x64:rate=5:duration=1", Input("-f lavfi"));
  ASSERT_GE(task, 0) << encoder.LastErrMsg();
  EXPECT_EQ(encoder.SetOutput(task, file, Output(" -c:v libx264 -pix_fmt yuv420p")), AVERROR(EEXIST));
  EXPECT_NE(encoder.LastErrMsg().find("cannot create output file"), std::string::npos)
      << encoder.LastErrMsg();
  // Cleared before the file is read, so the check also covers cleanup that might delete or empty a
  // file the encoder did not create.
  encoder.ClearTasks();
  EXPECT_EQ(quorvane::testing::RunCapture("cat " + quorvane::testing::Quote(file)), "keep");
}

// The check has to succeed whatever the path names; on failure the encoder's error text is
// printed.
TEST(Encoder, LibraryCheckFindsEverythingARecordingNeeds) {
  TFFEncoder encoder;
  EXPECT_TRUE(encoder.LoadAVLib("/unused")) << encoder.LastErrMsg();
}
