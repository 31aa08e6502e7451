// `quorvane record` in the test desktop, end to end: the files it writes,
// what they show, pause and stop by signal, and its failures.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "recording/read_failure.h"
#include "support/command_run.h"
#include "transcoder/probe_util.h"

extern char** environ;

using quorvane::testing::CommandRun;
using quorvane::testing::Probe;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RunCapture;
using quorvane::testing::RunCommand;
using quorvane::testing::TempDir;

namespace {

const std::string kExe = std::string(QUORVANE_BIN_DIR) + "/quorvane";

// Starts the command line; `during` may signal it while it runs. `display`
// replaces $DISPLAY when given.
CommandRun Record(const TempDir& dir, const std::string& args, const std::string& exe = kExe,
                  const std::function<void(pid_t)>& during = {}, const std::string& display = {}) {
  const std::string env = display.empty() ? "" : "DISPLAY=" + Quote(display) + " ";
  return RunCommand(dir, env + "exec " + Quote(exe) + " record " + args, during);
}

std::string FrameRgb(const std::string& file, double at) {
  return RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(at) + " -i " + Quote(file) +
                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// A full-screen window of 64-pixel blocks, each coloured after its place, so
// a picture shows which part of the screen it came from.
class BlockPattern {
 public:
  BlockPattern() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, width_, height_, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, window_);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    for (int by = 0; by * 64 < height_; ++by) {
      for (int bx = 0; bx * 64 < width_; ++bx) {
        auto [r, g, b] = Colour(bx, by);
        XSetForeground(display_, gc, (static_cast<unsigned long>(r) << 16) | (g << 8) | b);
        XFillRectangle(display_, window_, gc, bx * 64, by * 64, 64, 64);
      }
    }
    XFreeGC(display_, gc);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~BlockPattern() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  BlockPattern(const BlockPattern&) = delete;
  BlockPattern& operator=(const BlockPattern&) = delete;
  bool ok() const { return display_ != nullptr; }

  static std::tuple<int, int, int> Colour(int bx, int by) {
    return {(bx * 53 + 40) % 256, (by * 71 + 20) % 256, ((bx + by) * 37 + 90) % 256};
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  int width_ = 0, height_ = 0;
};

// A plain grey window over the whole screen, with the pointer moved to
// `pointer` over it; `PressLeft` holds the left button down until the window
// goes.
class GreyScreen {
 public:
  explicit GreyScreen(int px, int py) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x808080;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, window_);
    XTestFakeMotionEvent(display_, screen, px, py, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~GreyScreen() {
    if (!display_) return;
    if (pressed_) XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  GreyScreen(const GreyScreen&) = delete;
  GreyScreen& operator=(const GreyScreen&) = delete;
  bool ok() const { return display_ != nullptr; }
  void PressLeft() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    pressed_ = true;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  bool pressed_ = false;
};

// Pixels of the click-highlighting picture's two colours (the pressed
// button's orange, the body's light blue) in a square of `size` pixels at
// (x, y) of an RGB frame `width` pixels wide.
struct PictureColours {
  int orange = 0;
  int lightBlue = 0;
};
PictureColours CountPictureColours(const std::string& frame, int width, int x0, int y0, int size) {
  PictureColours n;
  for (int y = y0; y < y0 + size; ++y) {
    for (int x = x0; x < x0 + size; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (y * width + x) * 3;
      if (p[0] > 190 && p[1] > 90 && p[1] < 190 && p[2] < 110) ++n.orange;
      if (p[0] > 130 && p[0] < 210 && p[1] > 180 && p[2] > 200) ++n.lightBlue;
    }
  }
  return n;
}

// An X server of the test's own, on a display number it picks itself, that
// the test can take away.
class PrivateXServer {
 public:
  explicit PrivateXServer(const TempDir& dir) {
    const std::string numberFile = dir.File("xdisplay");
    const std::string script = "exec Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>" +
                               Quote(numberFile) + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
      std::string number = ReadFile(numberFile);
      if (!number.empty() && number.back() == '\n') {
        number.pop_back();
        display_ = ":" + number;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateXServer() { Kill(); }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The first file that appears in `folder`, waited for up to `seconds`.
std::string WaitForFileIn(const std::string& folder, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    const std::string name = RunCapture("ls " + Quote(folder) + " 2>/dev/null | head -n1");
    if (!name.empty()) return folder + "/" + name.substr(0, name.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

struct ContainerCase {
  const char* format;
  const char* codec;
};

class CliContainers : public ::testing::TestWithParam<ContainerCase> {};

}  // namespace

TEST_P(CliContainers, ThreeSecondsOfTheScreenWithTheDefaultWatermark) {
  TempDir dir;
  CommandRun run = Record(
      dir, std::string("--seconds 3 --fps 30 --audio 0 --watermark default --quality 2000k --format ") +
               GetParam().format + " --output " + Quote(dir.File("videos")));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  EXPECT_EQ(file.rfind(dir.File("videos/"), 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), std::string(".") + GetParam().format);
  auto v = Probe(file);
  EXPECT_EQ(v["codec_name"], GetParam().codec);
  EXPECT_EQ(v["width"], "1920");
  EXPECT_EQ(v["height"], "1080");
  EXPECT_NEAR(std::stod(v["duration"]), 3.0, 0.2);
  // Ended on the frame that completes the three seconds.
  EXPECT_EQ(std::stoi(v["nb_read_frames"]), 90);
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");

  // The watermark, composited over the black desktop, at 10 pixels from
  // the top and the right.
  const std::string png = std::string(QUORVANE_BIN_DIR) + "/Libs/SoundTrack.dll";
  auto size = Probe(png);
  const int w = std::stoi(size["width"]), h = std::stoi(size["height"]);
  const std::string expected = RunCapture(
      "ffmpeg -nostdin -v error -i " + Quote(png) + " -filter_complex \"color=black:s=" + std::to_string(w) +
      "x" + std::to_string(h) + "[b];[b][0]overlay=shortest=1\" -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * 3));
  const std::string frame = FrameRgb(file, 1.0);
  ASSERT_EQ(frame.size(), 1920u * 1080u * 3u);
  double diff = 0, lit = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        int got = static_cast<unsigned char>(frame[((10 + y) * 1920 + (1920 - 10 - w + x)) * 3 + c]);
        int want = static_cast<unsigned char>(expected[(y * w + x) * 3 + c]);
        diff += std::abs(got - want);
        lit += want;
      }
    }
  }
  const double pixels = 3.0 * w * h;
  EXPECT_GT(lit / pixels, 20.0);   // the picture is not black itself
  EXPECT_LT(diff / pixels, 12.0);  // and it is there, allowing for compression
}

INSTANTIATE_TEST_SUITE_P(Formats, CliContainers,
                         ::testing::Values(ContainerCase{"mp4", "h264"}, ContainerCase{"avi", "mpeg4"},
                                           ContainerCase{"wmv", "wmv2"}),
                         [](const auto& p) { return std::string(p.param.format); });

TEST(Cli, RegionRecordsExactlyThatArea) {
  BlockPattern pattern;
  ASSERT_TRUE(pattern.ok());
  TempDir dir;
  CommandRun run = Record(dir,
                          "--seconds 1 --fps 10 --audio 0 --watermark none --no-cursor --format mp4 "
                          "--region 100,50,1367,769 --output " +
                              Quote(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "1366");
  EXPECT_EQ(v["height"], "768");
  const std::string frame = FrameRgb(file, 0.5);
  ASSERT_EQ(frame.size(), 1366u * 768u * 3u);
  int checked = 0;
  for (int by = 1; by * 64 + 32 < 50 + 768; ++by) {
    for (int bx = 2; bx * 64 + 32 < 100 + 1366; ++bx) {
      const int fx = bx * 64 + 32 - 100, fy = by * 64 + 32 - 50;
      if (fx < 0 || fy < 0) continue;
      auto [r, g, b] = BlockPattern::Colour(bx, by);
      const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (fy * 1366 + fx) * 3;
      EXPECT_NEAR(p[0], r, 16) << bx << "," << by;
      EXPECT_NEAR(p[1], g, 16) << bx << "," << by;
      EXPECT_NEAR(p[2], b, 16) << bx << "," << by;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

// A recording is never written over a file that is there, and two started
// in the same second into one folder (two instances 50 ms apart) give two
// complete files, each program naming its own: the plain name by the start
// second for the first to create it, "-2" before the extension for the other.
TEST(Cli, RecordingsStartedInOneSecondEachGetAFileOfTheirOwn) {
  const std::string args =
      "--seconds 2 --fps 10 --audio 0 --watermark none --format mp4 --region 0,0,320,240 ";
  const auto stamp = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1, 14);
  };
  const auto expectComplete = [](const std::string& file) {
    auto v = Probe(file);
    EXPECT_EQ(v["width"], "320") << file;
    EXPECT_NEAR(std::stod(v["duration"].empty() ? "0" : v["duration"]), 2.0, 0.3) << file;
    EXPECT_EQ(quorvane::testing::DecodeErrors(file), "") << file;
  };
  {
    // Someone else's files under the names of the next seconds.
    TempDir dir, log;
    std::vector<std::string> theirs;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 20; ++t) {
      char name[32];
      std::tm local{};
      localtime_r(&t, &local);
      std::strftime(name, sizeof name, "%Y%m%d%H%M%S.mp4", &local);
      theirs.push_back(dir.File(name));
      std::ofstream(theirs.back()) << "theirs";
    }
    const CommandRun run = Record(log, args + "--output " + Quote(dir.path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = run.LastLine();
    EXPECT_EQ(file.substr(file.size() - 6), "-2.mp4") << file;
    expectComplete(file);
    for (const std::string& f : theirs) EXPECT_EQ(ReadFile(f), "theirs") << f;
  }
  // Two at once. They may fall on either side of a second's edge: then they
  // are tried again, beginning just after one.
  bool sameSecond = false;
  for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
    TempDir dir, logA, logB;
    const auto sinceSecond = std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1);
    std::this_thread::sleep_for(std::chrono::seconds(1) - sinceSecond);
    CommandRun a, b;
    std::thread first([&] { a = Record(logA, args + "--output " + Quote(dir.path())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b = Record(logB, args + "--output " + Quote(dir.path()));
    first.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string fileA = a.LastLine(), fileB = b.LastLine();
    EXPECT_NE(fileA, fileB);
    expectComplete(fileA);
    expectComplete(fileB);
    EXPECT_EQ(RunCapture("ls " + Quote(dir.path()) + " | wc -l"), "2\n") << "one file each";
    sameSecond = stamp(fileA) == stamp(fileB);
    if (sameSecond) {
      const std::string plain = dir.File(stamp(fileA) + ".mp4"), numbered = dir.File(stamp(fileA) + "-2.mp4");
      EXPECT_TRUE((fileA == plain && fileB == numbered) || (fileA == numbered && fileB == plain))
          << fileA << " " << fileB;
    }
  }
  EXPECT_TRUE(sameSecond) << "the two never started in the same second";
}

TEST(Cli, PauseBySignalLeavesThePausedTimeOut) {
  TempDir dir;
  CommandRun run = Record(
      dir, "--seconds 6 --fps 15 --audio 0 --watermark none --format mp4 --output " + Quote(dir.path()), kExe,
      [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        kill(pid, SIGUSR1);
      });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NEAR(std::stod(Probe(run.LastLine())["duration"]), 4.0, 0.3);
}

TEST(Cli, InterruptStopsAndClosesTheFile) {
  TempDir dir;
  CommandRun run =
      Record(dir, "--fps 15 --audio 0 --watermark none --format mp4 --output " + Quote(dir.path()), kExe,
             [](pid_t pid) {
               std::this_thread::sleep_for(std::chrono::milliseconds(2000));
               kill(pid, SIGINT);
             });
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  // The signal comes 2 s after the process started; its start-up (devices,
  // display, encoder) comes off that.
  const double seconds = std::stod(Probe(file)["duration"]);
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 2.1);
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");
}

TEST(Cli, FailuresExitWithTheReason) {
  TempDir dir;
  // A program folder without the default watermark, and one with a wrong one.
  const std::string bare = dir.File("bare"), damaged = dir.File("damaged");
  ASSERT_EQ(std::system(("mkdir -p " + Quote(bare) + " " + Quote(damaged + "/Libs") + " && cp " +
                         Quote(kExe) + " " + Quote(bare) + " && cp " + Quote(kExe) + " " + Quote(damaged) +
                         " && echo x > " + Quote(damaged + "/Libs/SoundTrack.dll"))
                            .c_str()),
            0);
  struct Row {
    std::string args;
    std::string exe;
    int status;
    std::string message;
  };
  for (const Row& r : {
           Row{"--seconds 1 --output /proc/no/such", kExe, 1, "设置的保存目录不正确喔！"},
           Row{"--seconds 1 --output " + Quote(dir.path()), bare + "/quorvane", 1,
               "缺少关键组件 SoundTrack.dll"},
           Row{"--seconds 1 --output " + Quote(dir.path()), damaged + "/quorvane", 1,
               "关键组件 SoundTrack.dll 被损坏"},
           Row{"--format mkv", kExe, 2, "--format is mp4, avi or wmv"},
           Row{"--audio 99 --output " + Quote(dir.path()), kExe, 2, "no sound source 99"},
           Row{"--region 1,2,3", kExe, 2, "--region is X,Y,W,H"},
           Row{"--bogus", kExe, 2, "unknown option \"--bogus\""},
       }) {
    CommandRun run = Record(dir, r.args, r.exe);
    EXPECT_EQ(run.status, r.status) << r.args << "\n" << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << r.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << r.args;
  }
}

// The command line never loads the windows' toolkit: of the libraries the
// dynamic loader starts for a recording, none is Qt's or the windows' module.
// A copy of the program without that module, started without a verb, says
// what is missing and fails.
TEST(Cli, RecordsWithoutTheWindowsToolkit) {
  TempDir dir;
  const std::string started =
      RunCapture("LD_DEBUG=libs " + Quote(kExe) + " record --seconds 1 --audio 0 --watermark none --output " +
                 Quote(dir.path()) + " 2>&1 >/dev/null | grep 'calling init:'");
  EXPECT_NE(started.find("libavformat"), std::string::npos) << started;
  EXPECT_EQ(started.find("libQt6"), std::string::npos) << started;
  EXPECT_EQ(started.find("quorvane-gui"), std::string::npos) << started;

  const std::string bare = dir.File("bare");
  ASSERT_EQ(std::system(("mkdir -p " + Quote(bare) + " && cp " + Quote(kExe) + " " + Quote(bare)).c_str()),
            0);
  const std::string failed = RunCapture(Quote(bare + "/quorvane") + " 2>&1; echo \"exit $?\"");
  EXPECT_NE(failed.find("quorvane-gui.so is missing"), std::string::npos) << failed;
  EXPECT_NE(failed.find("exit 2"), std::string::npos) << failed;
}

// The command line records the same pointer as the window: while the left
// button is held, the picture of a mouse with its left button coloured takes
// the pointer's place; without a button held, the pointer itself is drawn.
TEST(Cli, HeldLeftButtonShowsTheMousePicture) {
  // The pointer at (400, 300): 64 pixels into the recorded square.
  GreyScreen screen(400, 300);
  ASSERT_TRUE(screen.ok());
  const std::string args =
      "--seconds 1 --fps 10 --audio 0 --watermark none --format mp4 --region 336,236,128,128 ";
  TempDir plainDir, heldDir;
  CommandRun plain = Record(plainDir, args + "--output " + Quote(plainDir.path()));
  ASSERT_EQ(plain.status, 0) << plain.err;
  screen.PressLeft();
  CommandRun held = Record(heldDir, args + "--output " + Quote(heldDir.path()));
  ASSERT_EQ(held.status, 0) << held.err;

  const std::string plainFrame = FrameRgb(plain.LastLine(), 0.5);
  const std::string heldFrame = FrameRgb(held.LastLine(), 0.5);
  ASSERT_EQ(plainFrame.size(), 128u * 128u * 3u);
  ASSERT_EQ(heldFrame.size(), 128u * 128u * 3u);
  const PictureColours withPointer = CountPictureColours(plainFrame, 128, 64, 64, 32);
  const PictureColours withPicture = CountPictureColours(heldFrame, 128, 64, 64, 32);
  EXPECT_EQ(withPointer.orange, 0);
  EXPECT_EQ(withPointer.lightBlue, 0);
  EXPECT_GT(withPicture.orange, 15) << "the pressed button's colour";
  EXPECT_GT(withPicture.lightBlue, 60) << "the mouse's body";
  EXPECT_NE(plainFrame, heldFrame);
  // Nothing of the picture outside its 32 x 32 square.
  const PictureColours farAway = CountPictureColours(heldFrame, 128, 0, 0, 60);
  EXPECT_EQ(farAway.orange + farAway.lightBlue, 0);
}

// The X server going away mid-recording ends the recording as a failure: the
// cause on stderr, a non-zero status, and the file closed and readable with
// what was recorded, its path printed last.
TEST(Cli, LostDisplayEndsTheRecordingWithTheCauseAndAReadableFile) {
  TempDir dir;
  PrivateXServer server(dir);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string videos = dir.File("videos");
  std::string file;
  CommandRun run = Record(
      dir, "--seconds 30 --fps 15 --audio 0 --watermark none --format mp4 --output " + Quote(videos), kExe,
      [&](pid_t) {
        file = WaitForFileIn(videos, 30);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server.Kill();
      },
      server.display());
  ASSERT_FALSE(file.empty()) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(quorvane::recording::kDisplayLostMessage), std::string::npos) << run.err;
  EXPECT_EQ(run.LastLine(), file);
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "640");
  EXPECT_GT(std::stod(v["duration"].empty() ? "0" : v["duration"]), 0.5);
  EXPECT_LT(std::stod(v["duration"].empty() ? "99" : v["duration"]), 10.0);
  EXPECT_EQ(quorvane::testing::DecodeErrors(file), "");
}
