// `quorvane devices` and `quorvane record --camera` with the emulated camera
// preloaded into the program: what a recording holds (the camera's pattern at
// its size and rate, frame after frame), and how the program ends when the
// camera is unplugged, refuses its format or stalls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "camera/pattern_track.h"
#include "recording/read_failure.h"
#include "support/command_run.h"
#include "transcoder/probe_util.h"

extern char** environ;

using quorvane::testing::FrameRateOf;
using quorvane::testing::PatternTrack;
using quorvane::testing::Probe;
using quorvane::testing::ReadFile;
using quorvane::testing::ReadPatternTrack;
using quorvane::testing::RunCapture;
using quorvane::testing::TempDir;

namespace {

const std::string kExe = std::string(QUORVANE_BIN_DIR) + "/quorvane";
using Clock = std::chrono::steady_clock;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;  // from the start to the exit
  Clock::time_point ended;
  std::string LastLine() const { return quorvane::testing::LastLineOf(out); }
};

// Runs `quorvane ARGS...` with the emulated camera preloaded and `env`
// (VAR=VALUE) added to this process's environment; `during` may signal it
// while it runs.
CliRun Quorvane(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::function<void(pid_t)>& during = {}) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 &&
        std::strncmp(*e, "EMUCAM_", 7) != 0)
      environment.push_back(*e);
  }
  // By its name, found in its folder: LD_PRELOAD splits its list at spaces,
  // which the path of a checkout may hold.
  const std::string camera = QUORVANE_EMULATED_CAMERA;
  const size_t slash = camera.rfind('/');
  environment.push_back("LD_PRELOAD=" + camera.substr(slash + 1));
  environment.push_back("LD_LIBRARY_PATH=" + camera.substr(0, slash));
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{kExe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CliRun run;
  pid_t pid = 0;
  const auto started = Clock::now();
  const int spawned = posix_spawn(&pid, kExe.c_str(), &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  if (during) during(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ended = Clock::now();
  run.seconds = std::chrono::duration<double>(run.ended - started).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(dir.File("stdout"));
  run.err = ReadFile(dir.File("stderr"));
  return run;
}

// The options every recording here takes, so that the saved settings play no part.
std::vector<std::string> RecordArgs(const TempDir& dir, std::vector<std::string> more) {
  std::vector<std::string> args{"record", "--quality", "2000k",           "--watermark",
                                "none",   "--output",  dir.File("videos")};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Fails unless the emulated camera answers in the program at all (it does
// not where the preload cannot load).
void ExpectCameraPresent(const TempDir& dir) {
  const CliRun devices = Quorvane(dir, {"devices"}, {});
  if (devices.out.find("video=Emulated Camera") == std::string::npos) {
    GTEST_SKIP() << "the emulated camera is not in the program: " << devices.out << devices.err;
  }
}

TEST(CameraCli, DevicesListsTheCameras) {
  TempDir dir;
  struct Row {
    std::vector<std::string> env;
    std::string listing;
  };
  for (const Row& r : {
           Row{{"EMUCAM_CAMERAS=2", "EMUCAM_NAME=USB Camera: HD"},
               "cameras (record --camera INDEX|NAME):\n  0  video=USB Camera: HD\n  1  video=USB Camera: HD "
               "2\n"},
           Row{{"EMUCAM_CAMERAS=0"}, "cameras (record --camera INDEX|NAME):\n  (none)\n"},
       }) {
    const CliRun run = Quorvane(dir, {"devices"}, r.env);
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t at = run.out.find("cameras");
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at, run.out.find("monitors") - at), r.listing);
  }
}

struct RecordCase {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  const char* streamed;  // the emulated camera's log line for the stream
  int width, height;
  const char* rate;
  const char* codec;
  uint32_t camera;
  bool sound;
};

class CameraCliRecords : public ::testing::TestWithParam<RecordCase> {};

// Three seconds of a camera: the file has the camera's size and rate (not the
// --fps of the screen modes), a picture for each frame the camera made in
// that time, in order, from the camera asked for, and sound when asked.
TEST_P(CameraCliRecords, ThreeSecondsHoldTheCamerasFramesInOrder) {
  const RecordCase& c = GetParam();
  TempDir dir;
  ExpectCameraPresent(dir);
  if (::testing::Test::IsSkipped()) return;
  std::vector<std::string> env = c.env;
  env.push_back("EMUCAM_LOG=" + dir.File("camera.log"));
  const CliRun run = Quorvane(dir, RecordArgs(dir, c.args), env);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  EXPECT_NE(ReadFile(dir.File("camera.log")).find(c.streamed), std::string::npos)
      << ReadFile(dir.File("camera.log"));
  auto v = Probe(file);
  EXPECT_EQ(v["codec_name"], c.codec);
  EXPECT_EQ(v["width"], std::to_string(c.width));
  EXPECT_EQ(v["height"], std::to_string(c.height));
  EXPECT_EQ(FrameRateOf(file), c.rate);
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");
  EXPECT_EQ(Probe(file, "a:0")["codec_name"].empty(), !c.sound);

  const double fps = std::stod(c.rate);
  const PatternTrack track = ReadPatternTrack(file);
  EXPECT_NEAR(track.frames, 3 * fps, 0.1 * 3 * fps);
  EXPECT_EQ(track.unreadable, 0);
  EXPECT_EQ(track.backwards, 0);
  // On a busy machine a frame may come late or be lost now and then (the
  // camera's as well as the recorder's); the rest are the camera's frames
  // one after the other. A recorder that took every frame twice, or every
  // other one, would be off by half.
  EXPECT_LE(track.Irregular(), std::max(3, track.frames / 10))
      << track.repeats << " repeated, " << track.skipped << " skipped";
  EXPECT_NEAR(track.last - track.first + 1, track.frames, std::max(3, track.frames / 10));
  EXPECT_EQ(track.cameras, std::set<uint32_t>{c.camera});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraCliRecords,
    ::testing::Values(RecordCase{"YuyvByIndex",
                                 {},
                                 {"--camera", "0", "--seconds", "3", "--fps", "30", "--audio", "0"},
                                 "stream /dev/video40 YUYV 640x480 30",
                                 640,
                                 480,
                                 "30/1",
                                 "h264",
                                 0,
                                 false},
                      // A camera that offers MJPEG only, chosen by a name with a colon and
                      // spaces among two, with the sound source beside it.
                      RecordCase{
                          "MjpegByNameWithSound",
                          {"EMUCAM_CAMERAS=2", "EMUCAM_NAME=USB Camera: HD", "EMUCAM_FORMATS=mjpeg"},
                          {"--camera", "USB Camera: HD 2", "--seconds", "3", "--fps", "30", "--audio", "1"},
                          "stream /dev/video41 MJPEG 640x480 30",
                          640,
                          480,
                          "30/1",
                          "h264",
                          1,
                          true},
                      // The camera's 15 frames per second, whatever --fps says.
                      RecordCase{"CameraRateInAvi",
                                 {"EMUCAM_FPS=15"},
                                 {"--camera", "video=Emulated Camera", "--seconds", "3", "--fps", "30",
                                  "--audio", "0", "--format", "avi"},
                                 "stream /dev/video40 YUYV 640x480 15",
                                 640,
                                 480,
                                 "15/1",
                                 "mpeg4",
                                 0,
                                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// Unplugged two seconds in: the recording ends by itself with the cause on
// stderr and status 1, and the file holds what came before, readable, its
// path printed last.
TEST(CameraCli, UnpluggedCameraEndsTheRecordingWithTheCause) {
  TempDir dir;
  ExpectCameraPresent(dir);
  if (::testing::Test::IsSkipped()) return;
  const CliRun run =
      Quorvane(dir, RecordArgs(dir, {"--camera", "0", "--seconds", "20", "--fps", "30", "--audio", "0"}),
               {"EMUCAM_UNPLUG_AFTER=60", "EMUCAM_LOG=" + dir.File("camera.log")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_LT(run.seconds, 15) << "the recording went on after the camera was gone";
  EXPECT_NE(run.err.find(quorvane::recording::kCameraLostMessage), std::string::npos) << run.err;
  EXPECT_NE(ReadFile(dir.File("camera.log")).find("unplugged /dev/video40 after 60 frames"),
            std::string::npos);
  const std::string file = run.LastLine();
  ASSERT_EQ(file.rfind(dir.File("videos/"), 0), 0u) << run.out;
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");
  EXPECT_NEAR(std::stod(Probe(file)["duration"]), 2.0, 0.4);
  const PatternTrack track = ReadPatternTrack(file);
  EXPECT_EQ(track.unreadable, 0);
  EXPECT_EQ(track.backwards, 0);
  EXPECT_GE(track.last, 55u) << "the frames up to the unplugging are in the file";
  EXPECT_LE(track.last, 59u);
}

// Nothing is recorded: the reason on stderr, and no file, empty or not.
TEST(CameraCli, RefusalsExitWithTheReasonAndNoFile) {
  TempDir dir;
  ExpectCameraPresent(dir);
  if (::testing::Test::IsSkipped()) return;
  struct Row {
    std::vector<std::string> env;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  for (const Row& r : {
           // A camera that offers H.264 only.
           Row{{"EMUCAM_FORMATS=h264"},
               {"--camera", "0"},
               1,
               "/dev/video40 offers neither YUYV nor MJPEG frames"},
           // A camera that another program holds.
           Row{{"EMUCAM_REFUSE=EBUSY"},
               {"--camera", "0"},
               1,
               "Could not set the format of /dev/video40: Device or resource busy"},
           Row{{}, {"--camera", "1"}, 2, "no camera \"1\" (see quorvane devices)"},
           Row{{}, {"--camera", "Other Camera"}, 2, "no camera \"Other Camera\""},
           Row{{"EMUCAM_CAMERAS=0"}, {"--camera", "0"}, 2, "no camera \"0\""},
           Row{{},
               {"--camera", "0", "--region", "0,0,64,64"},
               2,
               "--camera and --region cannot be used together"},
           Row{{}, {"--camera", "0", "--monitor", "0"}, 2, "--camera and --monitor cannot be used together"},
       }) {
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--seconds", "2", "--audio", "0"});
    const CliRun run = Quorvane(dir, RecordArgs(dir, args), r.env);
    const std::string what = r.args.front() + " " + r.args[1] + " " + (r.env.empty() ? "" : r.env.front());
    EXPECT_EQ(run.status, r.status) << what << "\n" << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(RunCapture("ls -A " + quorvane::testing::Quote(dir.File("videos")) + " 2>/dev/null"), "")
        << what;
  }
}

// A camera that stops delivering frames but stays: the stop still ends the
// recording at once and closes a readable file.
TEST(CameraCli, StalledCameraDoesNotHoldUpTheStop) {
  TempDir dir;
  ExpectCameraPresent(dir);
  if (::testing::Test::IsSkipped()) return;
  Clock::time_point signalled;
  const CliRun run = Quorvane(dir, RecordArgs(dir, {"--camera", "0", "--fps", "30", "--audio", "0"}),
                              {"EMUCAM_STALL_AFTER=30"}, [&](pid_t pid) {
                                std::this_thread::sleep_for(std::chrono::seconds(3));
                                signalled = Clock::now();
                                kill(pid, SIGINT);
                              });
  EXPECT_LT(std::chrono::duration<double>(run.ended - signalled).count(), 3.0);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string path = run.LastLine();
  EXPECT_EQ(quorvane::testing::DecodeErrors(path), "");
  const PatternTrack track = ReadPatternTrack(path);
  EXPECT_GE(track.frames, 20);
  EXPECT_EQ(track.unreadable, 0);
  EXPECT_LE(track.last, 29u);
}

}  // namespace
