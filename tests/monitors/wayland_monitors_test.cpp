// `quorvane record` on the two-output Wayland test desktop
// (scripts/test-desktop.sh --wayland run --two-monitors [--second-left]):
// the whole screen is the output the ScreenCast portal shares, whichever it
// is, and a region is a crop of that output. Outside that
// desktop the tests skip.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "monitors/monitor_layout.h"
#include "support/command_run.h"
#include "transcoder/probe_util.h"
#include "wayland/wayland_desktop.h"

using quorvane::testing::ColourWindow;
using quorvane::testing::CommandRun;
using quorvane::testing::InWaylandDesktop;
using quorvane::testing::Probe;
using quorvane::testing::Quote;
using quorvane::testing::ReadFile;
using quorvane::testing::RunCapture;
using quorvane::testing::RunCommand;
using quorvane::testing::TempDir;
using quorvane::testing::TestMonitor;
using quorvane::testing::TestMonitors;

namespace {

const std::string kExe = std::string(QUORVANE_BIN_DIR) + "/quorvane";
const std::string kIni = std::string(QUORVANE_BIN_DIR) + "/quorvane.ini";
constexpr unsigned kBlue = 0x3050d0;
constexpr unsigned kGreen = 0x20b040;

CommandRun RunQuorvane(const TempDir& dir, const std::string& args) {
  quorvane::testing::WaitForScreenCastsToEnd();
  return RunCommand(dir, Quote(kExe) + " " + args);
}

CommandRun Record(const TempDir& dir, const std::string& args) {
  return RunQuorvane(dir, "record --audio 0 --watermark none --quality 2000k --output " +
                              Quote(dir.File("videos")) + " " + args);
}

// The portal shares `output` from its next session on: the chooser reads
// the desktop's file, and no saved token may restore an earlier choice.
void PortalChooses(const std::string& output) {
  std::ofstream(std::getenv("QUORVANE_TEST_PORTAL_OUTPUT")) << output << "\n";
  std::string ini = ReadFile(kIni);
  const size_t at = ini.find("screenCastToken=");
  if (at != std::string::npos) {
    ini.erase(at, ini.find('\n', at) == std::string::npos ? std::string::npos : ini.find('\n', at) - at + 1);
    std::ofstream(kIni, std::ios::binary) << ini;
  }
}

// One pixel (RGB) of the frame at `seconds`; x and y even (4:2:0).
bool PixelNear(const std::string& file, double seconds, int x, int y, unsigned rgb) {
  const std::string px = RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                                    Quote(file) + " -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" +
                                    std::to_string(y) + " -f rawvideo -pix_fmt rgb24 -");
  if (px.size() < 3) return false;
  for (int c = 0; c < 3; ++c) {
    const int want = static_cast<int>((rgb >> (16 - 8 * c)) & 0xff);
    if (std::abs(static_cast<unsigned char>(px[c]) - want) > 24) return false;
  }
  return true;
}

// Waits (up to 10 s) until the compositor shows `rgb` at (x, y) of the
// desktop: a window moved onto another output is drawn there a little later.
bool ShownAt(int x, int y, unsigned rgb) {
  for (int i = 0; i < 100; ++i) {
    const std::string ppm =
        RunCapture("grim -g '" + std::to_string(x) + "," + std::to_string(y) + " 1x1' -t ppm - 2>/dev/null");
    if (ppm.size() >= 3) {
      bool near = true;
      for (int c = 0; c < 3; ++c) {
        const int want = static_cast<int>((rgb >> (16 - 8 * c)) & 0xff);
        near = near && std::abs(static_cast<unsigned char>(ppm[ppm.size() - 3 + c]) - want) <= 8;
      }
      if (near) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class TwoMonitorsWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<TestMonitor> monitors = TestMonitors();
    if (monitors.empty() || !InWaylandDesktop() || !std::getenv("QUORVANE_TEST_PORTAL_OUTPUT"))
      GTEST_SKIP() << "needs the two-output Wayland test desktop";
    first_ = monitors[0];
    second_ = monitors[1];
  }
  void TearDown() override {
    if (!IsSkipped()) PortalChooses(first_.name);
  }
  TestMonitor first_;
  TestMonitor second_;
};

}  // namespace

// A window of its own colour on each output, at the same place from the
// output's corner: the recording is the output the portal chose, its size and
// its window, whichever the portal chose.
TEST_F(TwoMonitorsWayland, TheWholeScreenIsTheOutputThePortalShares) {
  ColourWindow on_first(first_.x + 100, first_.y + 100, 300, 200, kBlue);
  ColourWindow on_second(second_.x + 100, second_.y + 100, 300, 200, kGreen);
  ASSERT_TRUE(on_first.shown() && on_second.shown());
  ASSERT_TRUE(ShownAt(first_.x + 250, first_.y + 200, kBlue));
  ASSERT_TRUE(ShownAt(second_.x + 250, second_.y + 200, kGreen));
  TempDir dir;
  for (const TestMonitor* chosen : {&second_, &first_}) {
    SCOPED_TRACE(chosen->name);
    PortalChooses(chosen->name);
    const CommandRun run = Record(dir, "--seconds 1 --fps 10");
    ASSERT_EQ(run.status, 0) << run.err;
    auto v = Probe(run.LastLine());
    EXPECT_EQ(v["width"], std::to_string(chosen->width));
    EXPECT_EQ(v["height"], std::to_string(chosen->height));
    EXPECT_TRUE(PixelNear(run.LastLine(), 0.5, 250, 200, chosen == &first_ ? kBlue : kGreen));
    EXPECT_TRUE(PixelNear(run.LastLine(), 0.5, 40, 40, 0));
  }
}

// A window on the second output, recorded by its place on that output while
// the portal shares it: on Wayland a region is counted from the shared
// monitor's top-left (the portal back end here tells 0,0 as every output's
// position, so the desktop's coordinates could not be mapped onto it).
TEST_F(TwoMonitorsWayland, ARegionOnTheSecondOutput) {
  ColourWindow window(second_.x + 200, second_.y + 150, 320, 240, kGreen);
  ASSERT_TRUE(window.shown());
  ASSERT_TRUE(ShownAt(second_.x + 300, second_.y + 250, kGreen));
  PortalChooses(second_.name);
  TempDir dir;
  // Half inside the window, half beside it.
  const CommandRun run = Record(dir, "--seconds 1 --fps 10 --region 360,150,320,240");
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "240");
  EXPECT_TRUE(PixelNear(run.LastLine(), 0.5, 60, 120, kGreen));
  EXPECT_TRUE(PixelNear(run.LastLine(), 0.5, 260, 120, 0));
}

// Wayland does not let a program pick the monitor: devices says so, and
// --monitor is refused before the portal is asked.
TEST_F(TwoMonitorsWayland, MonitorIsLeftToThePortal) {
  TempDir dir;
  const CommandRun devices = RunQuorvane(dir, "devices");
  ASSERT_EQ(devices.status, 0) << devices.err;
  EXPECT_NE(devices.out.find("monitors:\n  (chosen by the desktop's screen sharing on Wayland)\n"),
            std::string::npos)
      << devices.out;
  const CommandRun run = Record(dir, "--seconds 1 --monitor " + second_.name);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--monitor does not apply on Wayland"), std::string::npos) << run.err;
}
