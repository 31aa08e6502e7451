// `quorvane.exe record` and `devices` of the Windows build, run under Wine in
// the test desktop, and their files looked at with ffprobe and ffmpeg here.
// Wine reads the X screen through GDI and the sound server through winmm, so
// what the program records is what the X server shows and the null sink
// plays. scripts/wine-tests.sh runs these with the Windows build named by
// QUORVANE_WINDOWS_BUILD and a Wine server kept running; elsewhere they skip.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "support/command_run.h"
#include "support/windows_build.h"
#include "transcoder/probe_util.h"

extern char** environ;

using quorvane::testing::CommandRun;
using quorvane::testing::DecodeErrors;
using quorvane::testing::Probe;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RunCapture;
using quorvane::testing::RunCommand;
using quorvane::testing::TempDir;
using quorvane::testing::WindowsBuild;

namespace {

// Runs `wine EXE VERB ARGS`; `during` may signal it while it runs.
CommandRun Quorvane(const TempDir& dir, const std::string& verb_and_args,
                    const std::function<void(pid_t)>& during = {},
                    const std::string& exe = WindowsBuild() + "/bin/quorvane.exe") {
  return RunCommand(dir, "exec wine " + Quote(exe) + " " + verb_and_args, during);
}

// Starts `wine EXE ARGS` with its output into `out`.
pid_t StartWine(const std::string& exe_and_args, const std::string& out) {
  const std::string script = "exec wine " + exe_and_args + " >" + Quote(out) + " 2>&1";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? pid : -1;
}

// Waits for `text` in the file, at most `seconds`.
bool WaitForText(const std::string& file, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string FrameRgb(const std::string& file, double at) {
  return RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(at) + " -i " + Quote(file) +
                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// An X window over the whole screen, painted by `paint` (with the display,
// window and GC), shown until the object goes.
class ScreenWindow {
 public:
  explicit ScreenWindow(const std::function<void(Display*, Window, GC, int, int)>& paint) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen);
    const int height = DisplayHeight(display_, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, window_);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    paint(display_, window_, gc, width, height);
    XFreeGC(display_, gc);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~ScreenWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// 64-pixel blocks, each coloured after its place.
std::tuple<int, int, int> BlockColour(int bx, int by) {
  return {(bx * 53 + 40) % 256, (by * 71 + 20) % 256, ((bx + by) * 37 + 90) % 256};
}

void PaintBlocks(Display* d, Window w, GC gc, int width, int height) {
  for (int by = 0; by * 64 < height; ++by) {
    for (int bx = 0; bx * 64 < width; ++bx) {
      auto [r, g, b] = BlockColour(bx, by);
      XSetForeground(d, gc, (static_cast<unsigned long>(r) << 16) | (g << 8) | b);
      XFillRectangle(d, w, gc, bx * 64, by * 64, 64, 64);
    }
  }
}

// The index `devices` gives the sound input whose name holds `part`; -1 when
// none does.
int SoundInputIndex(const std::string& devices, const std::string& part) {
  std::istringstream lines(devices);
  std::string line;
  bool in_sound = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == ':') {
      in_sound = line.rfind("sound sources", 0) == 0;
    } else if (in_sound && line.find(part) != std::string::npos) {
      return std::atoi(line.c_str());
    }
  }
  return -1;
}

// The main frequency of a file's sound between `from` and `to` seconds,
// from the zero crossings of its first channel. The sound is decoded from
// the start and cut after: a decoder that starts at a seek point gives
// silence for its first frames (MP3's bit reservoir: about 50 ms in an AVI),
// which would lower the count.
double ToneFrequency(const std::string& file, double from, double to) {
  const std::string pcm =
      RunCapture("ffmpeg -nostdin -v error -i " + Quote(file) + " -ss " + std::to_string(from) + " -t " +
                 std::to_string(to - from) + " -map 0:a:0 -ac 1 -ar 44100 -f s16le -");
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t n = pcm.size() / 2;
  int crossings = 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  return n ? crossings / 2.0 / (static_cast<double>(n) / 44100.0) : 0.0;
}

struct ContainerCase {
  const char* format;
  const char* video_codec;
};

class WineContainers : public ::testing::TestWithParam<ContainerCase> {};

}  // namespace

TEST_P(WineContainers, ThreeSecondsAtThirtyFramesWithTheDefaultWatermark) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const CommandRun run =
      Quorvane(dir, std::string("record --seconds 3 --fps 30 --audio 0 --watermark default --format ") +
                        GetParam().format + " --output " + Quote(dir.File("videos")));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  EXPECT_EQ(file.rfind(dir.File("videos/"), 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), std::string(".") + GetParam().format);
  auto v = Probe(file);
  EXPECT_EQ(v["codec_name"], GetParam().video_codec);
  EXPECT_EQ(v["width"], "1920");
  EXPECT_EQ(v["height"], "1080");
  EXPECT_NEAR(std::stod(v["duration"]), 3.0, 0.2);
  EXPECT_NEAR(std::stoi(v["nb_read_frames"]), 90, 3);
  EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WineContainers,
                         ::testing::Values(ContainerCase{"mp4", "h264"}, ContainerCase{"avi", "mpeg4"},
                                           ContainerCase{"wmv", "wmv2"}),
                         [](const auto& p) { return std::string(p.param.format); });

TEST(WineCli, RegionShowsTheScreenAtItsPlace) {
  REQUIRE_WINDOWS_BUILD();
  ScreenWindow blocks(PaintBlocks);
  ASSERT_TRUE(blocks.ok());
  TempDir dir;
  const CommandRun run =
      Quorvane(dir,
               "record --seconds 1 --fps 10 --audio 0 --watermark none --no-cursor --format mp4 "
               "--region 100,50,640,360 --output " +
                   Quote(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  auto v = Probe(file);
  EXPECT_EQ(v["width"], "640");
  EXPECT_EQ(v["height"], "360");
  const std::string frame = FrameRgb(file, 0.5);
  ASSERT_EQ(frame.size(), 640u * 360u * 3u);
  // The middle of every block wholly inside the region.
  int checked = 0;
  for (int by = 1; by * 64 + 64 <= 50 + 360; ++by) {
    for (int bx = 2; bx * 64 + 64 <= 100 + 640; ++bx) {
      const int fx = bx * 64 + 32 - 100, fy = by * 64 + 32 - 50;
      auto [r, g, b] = BlockColour(bx, by);
      const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (fy * 640 + fx) * 3;
      EXPECT_NEAR(p[0], r, 16) << bx << "," << by;
      EXPECT_NEAR(p[1], g, 16) << bx << "," << by;
      EXPECT_NEAR(p[2], b, 16) << bx << "," << by;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

namespace {

// A grey Wine window over the screen with the pointer at (300, 200) over it:
// Wine knows the pointer's picture, and passes on the buttons, only over a
// window of its own.
class GreyWineWindowUnderThePointer {
 public:
  GreyWineWindowUnderThePointer() {
    const std::string show = "exec wine " + Quote(WindowsBuild() + "/tests/grey_window.exe") + " 30";
    const char* argv[] = {"/bin/sh", "-c", show.c_str(), nullptr};
    if (posix_spawn(&window_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      window_ = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Two moves: Wine gives the window its pointer on a move inside it.
    for (const int offset : {10, 0}) {
      XTestFakeMotionEvent(display_, DefaultScreen(display_), kX + offset, kY + offset, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  ~GreyWineWindowUnderThePointer() {
    if (display_) {
      XTestFakeButtonEvent(display_, 1, False, CurrentTime);
      XCloseDisplay(display_);
    }
    if (window_ > 0) {
      kill(window_, SIGTERM);
      waitpid(window_, nullptr, 0);
    }
  }
  GreyWineWindowUnderThePointer(const GreyWineWindowUnderThePointer&) = delete;
  GreyWineWindowUnderThePointer& operator=(const GreyWineWindowUnderThePointer&) = delete;
  bool ok() const { return window_ > 0 && display_ != nullptr; }
  void HoldLeftButton() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  static constexpr int kX = 300;
  static constexpr int kY = 200;

 private:
  pid_t window_ = 0;
  Display* display_ = nullptr;
};

// The middle frame of a one-second recording of the 400 x 300 region at
// (200, 100) around the pointer, with the given extra options.
std::string PointerRegionFrame(const std::string& options) {
  TempDir dir;
  const CommandRun run =
      Quorvane(dir, "record --seconds 1 --fps 10 --audio 0 --watermark none --format avi " + options +
                        " --region 200,100,400,300 --output " + Quote(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? FrameRgb(run.LastLine(), 0.5) : std::string();
}

// Pixels of the 32x32 square right and below the pointer's hotspot in a
// frame of PointerRegionFrame that pass `test` (r, g, b).
int PointerSquarePixels(const std::string& frame, const std::function<bool(int, int, int)>& test) {
  int count = 0;
  for (int y = GreyWineWindowUnderThePointer::kY; y < GreyWineWindowUnderThePointer::kY + 32; ++y) {
    for (int x = GreyWineWindowUnderThePointer::kX; x < GreyWineWindowUnderThePointer::kX + 32; ++x) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(frame.data()) + ((y - 100) * 400 + (x - 200)) * 3;
      if (test(p[0], p[1], p[2])) ++count;
    }
  }
  return count;
}

bool NotGrey(int r, int g, int b) { return std::abs(r - 128) + std::abs(g - 128) + std::abs(b - 128) > 60; }

// The orange of a held button in the click-highlighting picture.
bool Orange(int r, int g, int b) { return r > 200 && g > 90 && g < 180 && b < 100; }

}  // namespace

TEST(WineCli, PointerIsDrawnWhereItIsAndLeftOutOnRequest) {
  REQUIRE_WINDOWS_BUILD();
  GreyWineWindowUnderThePointer grey;
  ASSERT_TRUE(grey.ok());
  for (const bool cursor : {true, false}) {
    const std::string frame = PointerRegionFrame(cursor ? "" : "--no-cursor");
    ASSERT_EQ(frame.size(), 400u * 300u * 3u);
    if (cursor) {
      EXPECT_GT(PointerSquarePixels(frame, NotGrey), 20) << "no pointer at its place";
      EXPECT_EQ(PointerSquarePixels(frame, Orange), 0) << "a held button with none held";
    } else {
      EXPECT_EQ(PointerSquarePixels(frame, NotGrey), 0) << "a pointer despite --no-cursor";
    }
  }
}

TEST(WineCli, PointerWithTheLeftButtonHeldIsTheMousePicture) {
  REQUIRE_WINDOWS_BUILD();
  GreyWineWindowUnderThePointer grey;
  ASSERT_TRUE(grey.ok());
  grey.HoldLeftButton();
  const std::string frame = PointerRegionFrame("");
  ASSERT_EQ(frame.size(), 400u * 300u * 3u);
  // The mouse picture's left button, where the pointer's picture would be.
  EXPECT_GT(PointerSquarePixels(frame, Orange), 15) << "no mouse picture with its left button coloured";
}

TEST(WineCli, SoundFromTheNullSinkMonitorIsTheToneAndAsLongAsThePicture) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const CommandRun devices = Quorvane(dir, "devices");
  ASSERT_EQ(devices.status, 0) << devices.err;
  const int monitor = SoundInputIndex(devices.out, "Monitor of Null Output");
  ASSERT_GT(monitor, 0) << devices.out;

  // A 440 Hz tone played into the null sink, afresh for each recording: a
  // start under Wine takes several seconds on a loaded machine, so one tone
  // for all three would end during the later ones.
  const std::string tone = dir.File("tone.wav");
  RunCapture("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=60 -ac 2 -ar 44100 " +
             Quote(tone));
  const std::string play = "exec paplay --device=nullsink " + Quote(tone);
  const char* argv[] = {"/bin/sh", "-c", play.c_str(), nullptr};

  for (const char* format : {"mp4", "avi", "wmv"}) {
    pid_t player = 0;
    ASSERT_EQ(posix_spawn(&player, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const CommandRun run =
        Quorvane(dir, std::string("record --seconds 3 --fps 15 --watermark none --format ") + format +
                          " --audio " + std::to_string(monitor) + " --output " + Quote(dir.path()));
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    ASSERT_EQ(run.status, 0) << format << ": " << run.err;
    const std::string file = run.LastLine();
    auto a = Probe(file, "a:0");
    auto v = Probe(file, "v:0");
    ASSERT_FALSE(a["duration"].empty()) << format << ": no sound";
    EXPECT_EQ(a["sample_rate"], "44100") << format;
    EXPECT_NEAR(std::stod(a["duration"]), std::stod(v["duration"]), 0.25) << format;
    EXPECT_NEAR(ToneFrequency(file, 1.0, 2.5), 440.0, 10.0) << format;
  }
}

// The computer's sound with --system-sound while a 660 Hz tone plays to the
// output. Where the default output offers its loopback the file holds the
// tone; Wine 8 does not offer it (its loopback has no capture client), and
// then the command line refuses with one line that says why, and records
// nothing.
TEST(WineCli, ComputersSoundIsTheToneOrRefusedInOneLineThatSaysWhy) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const std::string tone = dir.File("tone.wav");
  RunCapture("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=660:duration=60 -ac 2 -ar 44100 " +
             Quote(tone));
  const std::string play = "exec paplay --device=nullsink " + Quote(tone);
  const char* argv[] = {"/bin/sh", "-c", play.c_str(), nullptr};
  pid_t player = 0;
  ASSERT_EQ(posix_spawn(&player, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string out = dir.File("out");
  ASSERT_EQ(std::system(("mkdir -p " + Quote(out)).c_str()), 0);
  const CommandRun run = Quorvane(dir,
                                  "record --seconds 3 --fps 15 --watermark none --format mp4 --audio 0 "
                                  "--system-sound --output " +
                                      Quote(out));
  kill(player, SIGTERM);
  waitpid(player, nullptr, 0);
  if (run.status == 2) {
    const std::string prefix = "quorvane: --system-sound: the computer's sound cannot be recorded here: ";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
    EXPECT_NE(run.err.find("the sound output does not offer recording what it plays"), std::string::npos)
        << run.err;
    EXPECT_EQ(RunCapture("ls -A " + Quote(out)), "") << "a refused recording left a file";
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  auto a = Probe(file, "a:0");
  auto v = Probe(file, "v:0");
  ASSERT_FALSE(a["duration"].empty()) << "no sound";
  EXPECT_NEAR(std::stod(a["duration"]), std::stod(v["duration"]), 0.25);
  EXPECT_NEAR(ToneFrequency(file, 1.0, 2.5), 660.0, 10.0);
}

// A save folder and a watermark whose names are not ASCII: the folder is
// made, the recording lands in it under its name, and the watermark shows.
TEST(WineCli, RecordsIntoAFolderWhoseNameIsNotAscii) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const std::string mark = dir.File("\u6c34\u5370 \u00e9t\u00e9.png");
  RunCapture("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=64x64 -frames:v 1 " + Quote(mark));
  const std::string folder = dir.File("\u5f55\u50cf");
  const CommandRun run = Quorvane(dir,
                                  "record --seconds 1 --fps 10 --audio 0 --no-cursor --format mp4 "
                                  "--region 0,0,320,240 --watermark " +
                                      Quote(mark) + " --output " + Quote(folder));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  EXPECT_EQ(file.rfind(folder + "/", 0), 0u) << file;
  ASSERT_EQ(std::ifstream(file).good(), true) << file;
  // The watermark's middle: 10 pixels in from the top right corner.
  const std::string frame = FrameRgb(file, 0.5);
  ASSERT_EQ(frame.size(), 320u * 240u * 3u);
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (42 * 320 + (320 - 42)) * 3;
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[1], 60);
  EXPECT_LT(p[2], 60);
}

// A global hotkey of the Windows build, pressed on the X server: under Wine
// it fires only while a Wine window has the focus, so the holder's own
// window gets it. A second program cannot take the combination meanwhile.
TEST(WineHotKeys, APressReachesTheHolderAndTheCombinationIsTaken) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const std::string exe = Quote(WindowsBuild() + "/tests/hotkey_window.exe");
  const pid_t holder = StartWine(exe + " 60", dir.File("holder"));
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(WaitForText(dir.File("holder"), "registered", 60)) << ReadFile(dir.File("holder"));

  const pid_t other = StartWine(exe + " 1", dir.File("other"));
  ASSERT_GT(other, 0);
  EXPECT_EQ(WaitStatus(other), 3) << ReadFile(dir.File("other"));
  EXPECT_NE(ReadFile(dir.File("other")).find("taken"), std::string::npos);

  const int sent = std::system(
      "xdotool search --sync --name 'quorvane hotkey test' windowactivate --sync && xdotool key "
      "ctrl+shift+F9");
  EXPECT_EQ(sent, 0);
  if (!WaitForText(dir.File("holder"), "hotkey", 20)) kill(holder, SIGTERM);
  EXPECT_EQ(WaitStatus(holder), 0) << ReadFile(dir.File("holder"));
  // Ctrl+Shift (2 | 4) and VK_F9. (Not Ctrl+Alt+F9: the X server takes
  // that one as its switch to the ninth console.)
  EXPECT_NE(ReadFile(dir.File("holder")).find("hotkey 6 120"), std::string::npos)
      << ReadFile(dir.File("holder"));
}

TEST(WineCli, SettingsFileBesideTheExecutableIsRead) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  // A portable copy: the executable with Libs\ beside it, and its settings,
  // in a folder whose name is not ASCII.
  const std::string copy = dir.File("\u4fbf\u643a portable");
  ASSERT_EQ(
      std::system(("mkdir -p " + Quote(copy) + " && cp -r " + Quote(WindowsBuild() + "/bin/quorvane.exe") +
                   " " + Quote(WindowsBuild() + "/bin/Libs") + " " + Quote(copy))
                      .c_str()),
      0);
  std::ofstream(copy + "/quorvane.ini")
      << "[cfg]\r\noutext=wmv\r\nfps=10\r\nshuiyingChose=1\r\nsavedir=" << dir.File("saved") << "\r\n";
  ASSERT_EQ(std::system(("mkdir -p " + Quote(dir.File("saved"))).c_str()), 0);
  const CommandRun run = Quorvane(dir, "record --seconds 1 --audio 0", {}, copy + "/quorvane.exe");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  EXPECT_EQ(file.rfind(dir.File("saved/"), 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".wmv");
  // The frame rate of the settings file: frames a tenth of a second apart.
  // The closest two frames tell it (a frame lost under load only widens a
  // gap; ffprobe's guessed rate of an ASF stream does not survive that).
  std::istringstream times(RunCapture(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + Quote(file)));
  std::vector<double> pts;
  for (std::string line; std::getline(times, line);)
    if (!line.empty() && line != "N/A") pts.push_back(std::stod(line));
  std::sort(pts.begin(), pts.end());
  ASSERT_GE(pts.size(), 3u);
  double closest = 1e9;
  for (size_t i = 1; i < pts.size(); ++i) closest = std::min(closest, pts[i] - pts[i - 1]);
  EXPECT_NEAR(closest, 0.1, 0.002);
}

// An installed copy (Libs\ under lib\quorvane\, not beside the executable)
// keeps its settings in the account's application data folder; the Unix
// $HOME that Wine passes on must not become a folder on the current drive.
TEST(WineCli, AnInstalledCopyKeepsItsSettingsInTheApplicationDataFolder) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const std::string root = dir.File("installed");
  ASSERT_EQ(
      std::system(("mkdir -p " + Quote(root + "/bin") + " " + Quote(root + "/lib/quorvane") + " && cp " +
                   Quote(WindowsBuild() + "/bin/quorvane.exe") + " " + Quote(root + "/bin") + " && cp -r " +
                   Quote(WindowsBuild() + "/bin/Libs") + " " + Quote(root + "/lib/quorvane"))
                      .c_str()),
      0);
  std::string app_data = RunCapture("wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\\r\\n'");
  app_data = RunCapture("winepath -u " + Quote(app_data) + " 2>/dev/null | tr -d '\\n'");
  ASSERT_FALSE(app_data.empty());
  ASSERT_EQ(std::system(("rm -rf " + Quote(app_data + "/Quorvane")).c_str()), 0);

  const std::string home = dir.File("home");
  const char* own_home = std::getenv("HOME");
  const std::string kept_home = own_home ? own_home : "";
  setenv("HOME", home.c_str(), 1);
  const CommandRun run = Quorvane(dir, "devices", {}, root + "/bin/quorvane.exe");
  if (own_home)
    setenv("HOME", kept_home.c_str(), 1);
  else
    unsetenv("HOME");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::system(("test -d " + Quote(app_data + "/Quorvane")).c_str()), 0) << app_data;
  // (Wine makes $HOME/.config/menus of its own.)
  EXPECT_NE(std::system(("test -e " + Quote(home + "/.config/quorvane")).c_str()), 0);
}

TEST(WineCli, CtrlCStopsAndClosesTheFile) {
  REQUIRE_WINDOWS_BUILD();
  TempDir dir;
  const CommandRun run =
      Quorvane(dir, "record --fps 15 --audio 0 --watermark none --format mp4 --output " + Quote(dir.path()),
               [](pid_t pid) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                 kill(pid, SIGINT);
               });
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = run.LastLine();
  const double seconds = std::stod(Probe(file)["duration"]);
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 4.1);
  EXPECT_EQ(DecodeErrors(file), "");
}
