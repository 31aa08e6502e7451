// What is left of a recording when the recorder is killed, the disk fills up
// or the output folder goes away, and how the recorder ends on a stop
// request: the program itself records the test desktop, and the files are
// read back with FFmpeg, GStreamer and MediaInfo.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command_run.h"
#include "transcoder/probe_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvane::testing::DecodeErrors;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RunCapture;
using quorvane::testing::TempDir;

const std::string kExe = std::string(QUORVANE_BIN_DIR) + "/quorvane";
constexpr int kFps = 15;

// A process started through the shell, its output in files.
class Process {
 public:
  explicit Process(const std::string& script) {
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

std::string RecordCommand(const std::string& exe, const std::string& args, const TempDir& dir,
                          int audio = 0) {
  return Quote(exe) + " record --fps " + std::to_string(kFps) + " --audio " + std::to_string(audio) +
         " --watermark none " + args + " >" + Quote(dir.File("stdout")) + " 2>" + Quote(dir.File("stderr"));
}

// The first file in `folder`, once there is one (empty after `limit`).
std::string WaitForFile(const std::string& folder, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file()) return entry.path().string();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// Presentation times of the video frames a reader gets from the file.
std::vector<double> FrameTimes(const std::string& file) {
  std::istringstream lines(
      RunCapture("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                 Quote(file) + " 2>/dev/null"));
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find("N/A") == std::string::npos) times.push_back(std::atof(line.c_str()));
  }
  return times;
}

// Errors from decoding the file's first `seconds` of video.
std::string DecodeErrorsUpTo(const std::string& file, double seconds) {
  return RunCapture("ffmpeg -nostdin -v error -i " + Quote(file) + " -t " + std::to_string(seconds) +
                    " -map 0:v:0 -f null - 2>&1");
}

// A full-screen window that changes every frame, so that every second of the
// recording takes room.
class MovingPicture {
 public:
  MovingPicture() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attrs);
    XMapRaised(display_, window_);
    XSync(display_, False);
    thread_ = std::thread([this] { Paint(); });
  }
  ~MovingPicture() {
    if (!display_) return;
    quit_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  MovingPicture(const MovingPicture&) = delete;
  MovingPicture& operator=(const MovingPicture&) = delete;

 private:
  void Paint() {
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    std::mt19937 random(7);
    while (!quit_) {
      for (int i = 0; i < 400; ++i) {
        XSetForeground(display_, gc, random() & 0xffffff);
        XFillRectangle(display_, window_, gc, static_cast<int>(random() % 1900),
                       static_cast<int>(random() % 1060), 20 + random() % 60, 20 + random() % 60);
      }
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XFreeGC(display_, gc);
  }
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

class KilledRecording : public ::testing::TestWithParam<const char*> {};

// SIGKILL (a crash, the OOM killer, a power cut as far as the process can
// tell) at a random moment 3 to 6 s into a recording with sound: every frame
// up to one second before the kill is in the file and decodes.
TEST_P(KilledRecording, KeepsEverySecondButTheLast) {
  TempDir dir;
  const std::string videos = dir.File("videos");
  fs::create_directories(videos);
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  const double after = std::uniform_real_distribution<double>(3.0, 6.0)(random);
  Process recorder(
      "exec " +
      RecordCommand(kExe, std::string("--format ") + GetParam() + " --output " + Quote(videos), dir, 1));
  const std::string file = WaitForFile(videos);
  ASSERT_FALSE(file.empty()) << ReadFile(dir.File("stderr"));
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(after));
  recorder.Signal(SIGKILL);
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_EQ(recorder.Wait(), 128 + SIGKILL);

  const double kept = recorded - 1.0;
  const auto times = FrameTimes(file);
  ASSERT_FALSE(times.empty()) << "no readable frame after " << recorded << " s";
  // The file appears a moment before the first frame is taken.
  EXPECT_GE(times.back(), kept - 0.3) << "killed after " << recorded << " s";
  EXPECT_GE(static_cast<double>(times.size()), (kept - 0.3) * kFps);
  EXPECT_EQ(DecodeErrorsUpTo(file, kept), "");
}

INSTANTIATE_TEST_SUITE_P(Containers, KilledRecording, ::testing::Values("mp4", "avi", "wmv"),
                         [](const auto& info) { return std::string(info.param); });

struct StopSignal {
  int sig;
  const char* name;
};

class SignalledRecording : public ::testing::TestWithParam<StopSignal> {};

// A kill request or a closed terminal stops the recording as Ctrl+C does:
// exit 0, the file finished and read the same by every reader.
TEST_P(SignalledRecording, StopsAndFinishesTheFile) {
  TempDir dir;
  const std::string videos = dir.File("videos");
  fs::create_directories(videos);
  Process recorder("exec " + RecordCommand(kExe, "--format mp4 --output " + Quote(videos), dir));
  const std::string file = WaitForFile(videos);
  ASSERT_FALSE(file.empty()) << ReadFile(dir.File("stderr"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  recorder.Signal(GetParam().sig);
  ASSERT_EQ(recorder.Wait(), 0) << ReadFile(dir.File("stderr"));
  EXPECT_EQ(ReadFile(dir.File("stdout")), file + "\n");
  EXPECT_EQ(DecodeErrors(file), "");
  const double seconds = std::atof(
      RunCapture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file)).c_str());
  EXPECT_NEAR(seconds, 2.5, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRecording,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

double GstDuration(const std::string& file) {
  // "  Duration: 0:00:04.023000000"
  const std::string out = RunCapture("gst-discoverer-1.0 " + Quote(file) + " 2>&1");
  const size_t at = out.find("Duration: ");
  if (at == std::string::npos) return -1;
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(out.c_str() + at + 10, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

double MediaInfoDuration(const std::string& file) {
  const std::string out = RunCapture("mediainfo --Inform='General;%Duration%' " + Quote(file));
  return out.empty() ? -1 : std::atof(out.c_str()) / 1000.0;
}

double FfprobeDuration(const std::string& file) {
  const std::string out =
      RunCapture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file));
  return out.empty() ? -1 : std::atof(out.c_str());
}

// A recording stopped normally, with its sound, is an ordinary file to
// players: FFmpeg, GStreamer and MediaInfo give it the same length, and a
// seek into its middle lands there.
TEST(FinishedRecording, ReadersAgreeOnItsLengthAndSeekIntoIt) {
  TempDir dir;
  const std::string videos = dir.File("videos");
  Process recorder(RecordCommand(kExe, "--seconds 4 --format mp4 --output " + Quote(videos), dir, 1));
  ASSERT_EQ(recorder.Wait(), 0) << ReadFile(dir.File("stderr"));
  const std::string file = WaitForFile(videos, std::chrono::seconds(1));
  ASSERT_FALSE(file.empty());
  const double ffmpeg = FfprobeDuration(file);
  EXPECT_NEAR(ffmpeg, 4.0, 0.3);
  EXPECT_NEAR(GstDuration(file), ffmpeg, 0.1);
  EXPECT_NEAR(MediaInfoDuration(file), ffmpeg, 0.1);
  // The first frame a reader decodes after seeking to 2.5 s.
  const std::string seek = RunCapture(
      "ffprobe -v error -read_intervals 2.5%+#1 -select_streams v:0 "
      "-show_entries frame=pts_time -of csv=p=0 " +
      Quote(file));
  ASSERT_FALSE(seek.empty());
  EXPECT_NEAR(std::atof(seek.c_str()), 2.5, 1.05);  // from the key frame before, one per second
  EXPECT_GT(std::atof(seek.c_str()), 1.0);
}

// The output folder on a 3 MB file system that fills up: the recording ends at
// once with the system's reason and a non-zero exit, and what was written
// before plays. The file system lives in a mount namespace of its own, so
// the file is copied out before that ends.
TEST(FullDisk, EndsWithTheReasonAndKeepsWhatWasWritten) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root and unshare -m";
  TempDir dir;
  const std::string mount = dir.File("mnt"), kept = dir.File("kept");
  fs::create_directories(mount);
  fs::create_directories(kept);
  MovingPicture picture;
  // A moving screen at 2000k fills the remaining ~1 MB in a few seconds.
  const std::string script =
      "mount -t tmpfs -o size=3m quorvane-full " + Quote(mount) + " && mkdir " + Quote(mount + "/videos") +
      " && head -c 2000000 /dev/zero >" + Quote(mount + "/filler") + " && " +
      RecordCommand(kExe, "--quality 2000k --format mp4 --output " + Quote(mount + "/videos"), dir) +
      "; status=$?; cp " + Quote(mount + "/videos") + "/* " + Quote(kept) + "/; exit $status";
  Process recorder("exec unshare -m sh -c " + Quote(script));
  const auto started = Clock::now();
  const int status = recorder.Wait();
  const double ran = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string err = ReadFile(dir.File("stderr"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_LT(ran, 60) << "the recording did not end when the disk was full";
  const std::string file = WaitForFile(kept, std::chrono::seconds(1));
  ASSERT_FALSE(file.empty());
  const auto times = FrameTimes(file);
  ASSERT_FALSE(times.empty()) << "no readable frame";
  EXPECT_GE(times.back(), 1.0);
  EXPECT_EQ(DecodeErrorsUpTo(file, static_cast<int>(times.back())), "");
}

// The output folder removed while recording (an unplugged stick): the
// recording ends within a couple of seconds with the reason.
TEST(VanishedFolder, EndsTheRecordingWithTheReason) {
  TempDir dir;
  const std::string videos = dir.File("videos");
  fs::create_directories(videos);
  Process recorder("exec " + RecordCommand(kExe, "--format mp4 --output " + Quote(videos), dir));
  ASSERT_FALSE(WaitForFile(videos).empty()) << ReadFile(dir.File("stderr"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  fs::remove_all(videos);
  const auto removed = Clock::now();
  const int status = recorder.Wait();
  const double took = std::chrono::duration<double>(Clock::now() - removed).count();
  const std::string err = ReadFile(dir.File("stderr"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_LT(took, 3.0);
}

// The window program asked to end by SIGTERM while it records (the session
// ending, a service manager stopping it): it stops the recording and
// finishes the file before it exits. The program runs from a folder of its
// own, with its own settings file pointing at the test's folder.
TEST(WindowProgram, TerminateFinishesTheRecording) {
  TempDir dir;
  const std::string program = dir.File("program"), videos = dir.File("videos");
  fs::create_directories(videos);
  ASSERT_EQ(std::system(("mkdir -p " + Quote(program) + " && cp -r " + Quote(kExe) + " " +
                         Quote(std::string(QUORVANE_BIN_DIR) + "/quorvane-gui.so") + " " +
                         Quote(std::string(QUORVANE_BIN_DIR) + "/Libs") + " " + Quote(program))
                            .c_str()),
            0);
  {
    std::ofstream ini(program + "/quorvane.ini");
    ini << "[cfg]\nfrom=0\noutext=mp4\nAudioChoseId=0\nfps=15\nsavedir=" << videos << "\nshuiyingChose=1\n";
  }
  Process gui("exec " + Quote(program + "/quorvane") + " >" + Quote(dir.File("stdout")) + " 2>" +
              Quote(dir.File("stderr")));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Alt+F1, the start hotkey; the recording starts after the countdown.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), f1 = XKeysymToKeycode(display, XK_F1);
  XTestFakeKeyEvent(display, alt, True, CurrentTime);
  XTestFakeKeyEvent(display, f1, True, CurrentTime);
  XTestFakeKeyEvent(display, f1, False, CurrentTime);
  XTestFakeKeyEvent(display, alt, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  const std::string file = WaitForFile(videos);
  ASSERT_FALSE(file.empty()) << ReadFile(dir.File("stderr"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  gui.Signal(SIGTERM);
  EXPECT_EQ(gui.Wait(), 0) << ReadFile(dir.File("stderr"));
  EXPECT_EQ(DecodeErrors(file), "");
  // A finished file carries its length in its header, which GStreamer reads.
  const double seconds = FfprobeDuration(file);
  EXPECT_NEAR(seconds, 2.0, 0.6);
  EXPECT_NEAR(GstDuration(file), seconds, 0.1);
}

}  // namespace
