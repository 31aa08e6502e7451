// `quorvane record` in the Wayland test desktop, end to end: the whole
// monitor and a region through the ScreenCast portal, a still screen, the
// saved restore token, and a portal that refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fake_portal.h"
#include "recording/read_failure.h"
#include "support/command_run.h"
#include "transcoder/probe_util.h"
#include "virtual_pointer.h"
#include "wayland_desktop.h"

using quorvane::testing::ColourWindow;
using quorvane::testing::CommandRun;
using quorvane::testing::InWaylandDesktop;
using quorvane::testing::Probe;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RestoredSessions;
using quorvane::testing::RunCapture;
using quorvane::testing::RunCommand;
using quorvane::testing::TempDir;
using quorvane::testing::VirtualPointer;

namespace {

const std::string kExe = std::string(QUORVANE_BIN_DIR) + "/quorvane";
const std::string kIni = std::string(QUORVANE_BIN_DIR) + "/quorvane.ini";
constexpr unsigned kBlue = 0x3050d0;

CommandRun Record(const TempDir& dir, const std::string& args, const std::string& env = "") {
  if (InWaylandDesktop()) quorvane::testing::WaitForScreenCastsToEnd();
  return RunCommand(dir, env + " " + Quote(kExe) + " record --audio 0 --watermark none --output " +
                             Quote(dir.File("videos")) + " " + args);
}

// One pixel (RGB) of the frame at `seconds` (x and y even: the picture is
// 4:2:0, cropped by 2x2 blocks).
std::string PixelAt(const std::string& file, double seconds, int x, int y) {
  return RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " + Quote(file) +
                    " -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" + std::to_string(y) +
                    " -f rawvideo -pix_fmt rgb24 -")
      .substr(0, 3);
}

// Within the tolerance of H.264 at this bit rate.
::testing::AssertionResult ColourNear(const std::string& rgb, unsigned expected, int tolerance = 24) {
  if (rgb.size() != 3) return ::testing::AssertionFailure() << "no pixel (" << rgb.size() << " bytes)";
  const int want[3] = {static_cast<int>((expected >> 16) & 0xff), static_cast<int>((expected >> 8) & 0xff),
                       static_cast<int>(expected & 0xff)};
  for (int i = 0; i < 3; ++i) {
    const int got = static_cast<unsigned char>(rgb[i]);
    if (std::abs(got - want[i]) > tolerance) {
      return ::testing::AssertionFailure() << "channel " << i << " is " << got << ", wanted " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

std::string SavedToken() {
  const std::string ini = ReadFile(kIni);
  const std::string key = "screenCastToken=";
  const size_t at = ini.find(key);
  if (at == std::string::npos) return "";
  const size_t end = ini.find_first_of("\r\n", at);
  return ini.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// Runs a recording on a thread of its own and calls `during` after
// `after_s` seconds of it.
template <typename Action>
CommandRun RecordWhile(const TempDir& dir, const std::string& args, double after_s, Action during) {
  CommandRun run;
  std::thread recorder([&] { run = Record(dir, args); });
  std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
  during();
  recorder.join();
  return run;
}

// The PipeWire id of the portal back end's stream node, or "".
std::string ScreenCastNodeId() {
  const std::string nodes = RunCapture("pw-cli ls Node 2>/dev/null");
  const size_t name = nodes.find("\"xdg-desktop-portal-wlr\"");
  if (name == std::string::npos) return "";
  // Each node's listing starts with a line "<tab>id N, type ...".
  const size_t id = nodes.rfind("\tid ", name);
  if (id == std::string::npos) return "";
  return nodes.substr(id + 4, nodes.find(',', id) - id - 4);
}

// The sum of the grey values of the 12x12 square at (x, y) of the frame at
// `seconds`.
int GreySum(const std::string& file, double seconds, int x, int y) {
  const std::string grey = RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                                      Quote(file) + " -frames:v 1 -vf crop=12:12:" + std::to_string(x) + ":" +
                                      std::to_string(y) + " -f rawvideo -pix_fmt gray -");
  int sum = 0;
  for (const char c : grey) sum += static_cast<unsigned char>(c);
  return grey.size() == 144 ? sum : -1;
}

class WaylandRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InWaylandDesktop()) GTEST_SKIP() << "needs the Wayland test desktop";
  }
};

}  // namespace

// The window does not move, so the screen is still: the compositor sends no
// new picture after the first, and every frame of the constant rate is
// still there.
TEST_F(WaylandRecord, ThreeSecondsOfAStillScreenWithAWindowOfKnownColour) {
  ColourWindow window(200, 100, 320, 240, kBlue);
  ASSERT_TRUE(window.shown());
  TempDir dir;
  CommandRun run = Record(dir, "--seconds 3 --fps 30 --quality 2000k --format mp4");
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], "1280");
  EXPECT_EQ(v["height"], "720");
  EXPECT_NEAR(std::stoi(v["nb_read_frames"]), 90, 3);
  for (double t : {0.2, 2.8}) {
    EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), t, 360, 220), kBlue))
        << "inside the window at " << t << " s";
    EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), t, 700, 500), 0)) << "outside the window at " << t << " s";
  }
}

TEST_F(WaylandRecord, ARegionIsThatCropOfTheMonitor) {
  ColourWindow window(200, 100, 320, 240, kBlue);
  ASSERT_TRUE(window.shown());
  TempDir dir;
  // Half inside the window, half beside it.
  CommandRun run = Record(dir, "--seconds 1 --fps 30 --region 360,100,320,240");
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "240");
  EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), 0.5, 60, 120), kBlue));
  EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), 0.5, 260, 120), 0));
}

// On a scaled output the screen's pixels are the monitor's own, which the
// portal sends whole: the full screen is the monitor's resolution, and a
// region names those pixels, whatever the logical layout of the windows.
TEST_F(WaylandRecord, OnAScaledOutputARegionIsInTheScreensPixels) {
  struct Case {
    const char* scale;
    int logical_x, logical_y, logical_w, logical_h;  // the window, as sway places it
    int x, y, w, h;                                  // the same area in the screen's pixels
  };
  const Case cases[] = {
      {"2", 100, 50, 200, 100, 200, 100, 400, 200},
      {"1.5", 200, 100, 400, 200, 300, 150, 600, 300},
  };
  // Back to the desktop's own output whatever happens.
  struct OutputBack {
    ~OutputBack() { quorvane::testing::Sway("output HEADLESS-1 resolution 1280x720 scale 1"); }
  } back;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale);
    ASSERT_TRUE(
        quorvane::testing::Sway(std::string("output HEADLESS-1 resolution 2560x1440 scale ") + c.scale));
    ColourWindow window(c.logical_x, c.logical_y, c.logical_w, c.logical_h, kBlue);
    ASSERT_TRUE(window.shown());
    TempDir dir;
    const std::string region = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) +
                               "," + std::to_string(c.h);
    CommandRun run = Record(dir, "--seconds 1 --fps 30 --quality 2000k --region " + region);
    ASSERT_EQ(run.status, 0) << run.err;
    auto v = Probe(run.LastLine());
    EXPECT_EQ(v["width"], std::to_string(c.w));
    EXPECT_EQ(v["height"], std::to_string(c.h));
    // The whole picture is the window: its corners (a few pixels in) and
    // its middle.
    for (const auto& [px, py] : {std::pair{4, 4}, std::pair{c.w - 6, 4}, std::pair{4, c.h - 6},
                                 std::pair{c.w - 6, c.h - 6}, std::pair{c.w / 2, c.h / 2}}) {
      EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), 0.5, px / 2 * 2, py / 2 * 2), kBlue)) << px << "," << py;
    }
    TempDir fullDir;
    // The whole screen at its full resolution.
    CommandRun full = Record(fullDir, "--seconds 1 --fps 10");
    ASSERT_EQ(full.status, 0) << full.err;
    auto f = Probe(full.LastLine());
    EXPECT_EQ(f["width"], "2560");
    EXPECT_EQ(f["height"], "1440");
  }
}

TEST_F(WaylandRecord, TheRestoreTokenIsSavedAndTheNextRecordingUsesIt) {
  TempDir dir;
  CommandRun first = Record(dir, "--seconds 1 --fps 10");
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string token = SavedToken();
  ASSERT_FALSE(token.empty()) << "no token in " << kIni;
  const int restored = RestoredSessions();
  CommandRun second = Record(dir, "--seconds 1 --fps 10");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(RestoredSessions(), restored + 1) << "the second recording did not use the token";
  // Whatever token this Start gave is the one kept for the next time.
  EXPECT_FALSE(SavedToken().empty());
}

TEST_F(WaylandRecord, ForcedBackendAndNoPortal) {
  TempDir dir;
  // No session bus at all: a clear message, a failure status, and no file.
  CommandRun run = Record(dir, "--seconds 1", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.File("no-bus"));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("session bus"), std::string::npos) << run.err;
  // --backend x11 on a Wayland desktop without DISPLAY: the X11 path is taken
  // and says why it cannot go on.
  run = Record(dir, "--seconds 1 --backend x11");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("X display"), std::string::npos) << run.err;
}

// A portal that refuses: its message, a failure status, and no recording.
TEST(WaylandRecordRefused, APortalThatSaysNoEndsTheCommandWithItsMessage) {
  quorvane::testing::FakePortal portal("Start", 1);
  ASSERT_FALSE(portal.address().empty());
  TempDir dir;
  CommandRun run =
      Record(dir, "--seconds 1 --backend wayland", "DBUS_SESSION_BUS_ADDRESS=" + Quote(portal.address()));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("screen recording was not allowed"), std::string::npos) << run.err;
  EXPECT_EQ(RunCapture("ls " + Quote(dir.File("videos")) + " 2>/dev/null"), "");
}

// The stream's node going away mid-recording (as when the desktop ends the
// screen cast) ends the recording like a vanished sound device: a message,
// a failure status, and a closed, readable file with what was recorded.
TEST_F(WaylandRecord, AScreenCastEndedByTheDesktopClosesTheFile) {
  TempDir dir;
  CommandRun run = RecordWhile(dir, "--seconds 20 --fps 30", 3.0, [] {
    const std::string node = ScreenCastNodeId();
    ASSERT_FALSE(node.empty());
    RunCapture("pw-cli destroy " + node + " 2>&1");
  });
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("ended early"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(quorvane::recording::kScreenCastEndedMessage), std::string::npos) << run.err;
  ASSERT_FALSE(run.LastLine().empty()) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], "1280");
  EXPECT_GT(std::stoi(v["nb_read_frames"].empty() ? "0" : v["nb_read_frames"]), 30);
  EXPECT_LT(std::stod(v["duration"].empty() ? "99" : v["duration"]), 15.0);
  EXPECT_EQ(quorvane::testing::DecodeErrors(run.LastLine()), "");
}

// The monitor shrinking mid-recording: the file keeps the size it was opened
// with, the smaller picture at the top left and black where it no longer
// reaches.
TEST_F(WaylandRecord, AMonitorThatShrinksMidRecordingIsPaddedToTheOpenedSize) {
  // Still: the monitor's change of size alone draws the screen again.
  ColourWindow window(1000, 560, 200, 120, kBlue, /*still=*/true);
  ASSERT_TRUE(window.shown());
  TempDir dir;
  CommandRun run = RecordWhile(dir, "--seconds 4 --fps 30", 1.5,
                               [] { quorvane::testing::Sway("output HEADLESS-1 resolution 1024x600"); });
  quorvane::testing::Sway("output HEADLESS-1 resolution 1280x720");
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], "1280");
  EXPECT_EQ(v["height"], "720");
  EXPECT_NEAR(std::stoi(v["nb_read_frames"]), 120, 4);
  EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), 0.5, 1100, 620), kBlue)) << "before the change";
  EXPECT_TRUE(ColourNear(PixelAt(run.LastLine(), 3.5, 1100, 620), 0)) << "past the smaller picture";
}

// Sound comes from the same sound server as on X11, beside the screen cast.
TEST_F(WaylandRecord, SoundIsRecordedBesideTheScreenCast) {
  std::string index;
  std::istringstream devices(RunCapture(Quote(kExe) + " devices"));
  for (std::string line; std::getline(devices, line);) {
    if (line.find("Sine source") != std::string::npos) {
      std::istringstream(line) >> index;
      break;
    }
  }
  ASSERT_FALSE(index.empty()) << "the test desktop's sine source is not listed";
  TempDir dir;
  CommandRun run = Record(dir, "--seconds 3 --fps 30 --audio " + index);
  ASSERT_EQ(run.status, 0) << run.err;
  auto audio = Probe(run.LastLine(), "a:0");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "44100");
  auto video = Probe(run.LastLine());
  EXPECT_NEAR(std::stoi(video["nb_read_frames"]), 90, 3);
  EXPECT_NEAR(std::stod(video["duration"]), 3.0, 0.3);
}

// The headless compositor has no input devices; a virtual pointer gives its
// seat one, and the compositor shows it. With the pointer recorded, it is in
// the picture where the desktop shows it, on the black desktop beside it
// nothing. (That --no-cursor leaves it out cannot be seen here: the headless
// output has no cursor plane, so the compositor paints the pointer into
// every picture of the screen, as grim with and without -c shows.)
TEST_F(WaylandRecord, ThePointerIsInThePictureWhereTheDesktopShowsIt) {
  VirtualPointer pointer;
  ASSERT_TRUE(pointer.ok()) << "no virtual pointer in the test desktop";
  ASSERT_TRUE(pointer.MoveTo(640, 360, 1280, 720));
  TempDir dir;
  CommandRun run = Record(dir, "--seconds 2 --fps 10");
  ASSERT_EQ(run.status, 0) << run.err;
  const int at = GreySum(run.LastLine(), 1.0, 640, 360);
  const int beside = GreySum(run.LastLine(), 1.0, 700, 400);
  EXPECT_GT(at, 144 * 40) << "no pointer at its place";
  EXPECT_GE(beside, 0);
  EXPECT_LT(beside, 144 * 10) << "the desktop beside the pointer is not black";
}
