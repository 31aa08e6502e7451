// `quorvane record` and `quorvane devices` on the two-monitor X11 test
// desktop (scripts/test-desktop.sh run --two-monitors [--second-left]): the
// whole screen is the primary monitor, --monitor takes another one, a region
// on the second monitor is recorded from there, and the frame around it is
// drawn there. Outside that desktop the tests skip.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "monitors/monitor_layout.h"
#include "support/command_run.h"
#include "transcoder/probe_util.h"

using quorvane::testing::CommandRun;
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

CommandRun RunQuorvane(const TempDir& dir, const std::string& args) {
  return RunCommand(dir, Quote(kExe) + " " + args);
}

CommandRun Record(const TempDir& dir, const std::string& args) {
  return RunQuorvane(dir, "record --audio 0 --watermark none --no-cursor --quality 2000k --output " +
                              Quote(dir.File("videos")) + " " + args);
}

// The whole RGB frame at `seconds`.
std::string FrameRgb(const std::string& file, double seconds) {
  return RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " + Quote(file) +
                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

bool Near(const std::string& frame, int width, int x, int y, unsigned rgb, int tolerance = 40) {
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  if (at + 3 > frame.size()) return false;
  for (int c = 0; c < 3; ++c) {
    const int want = static_cast<int>((rgb >> (16 - 8 * c)) & 0xff);
    if (std::abs(static_cast<unsigned char>(frame[at + c]) - want) > tolerance) return false;
  }
  return true;
}

std::string PixelText(const std::string& frame, int width, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  if (at + 3 > frame.size()) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned char>(frame[at]),
                static_cast<unsigned char>(frame[at + 1]), static_cast<unsigned char>(frame[at + 2]));
  return text;
}

// 64-pixel blocks coloured after their place, so a picture shows which part
// of a monitor it came from.
unsigned BlockColour(int bx, int by) {
  return (((bx * 53 + 40) % 256) << 16) | (((by * 71 + 20) % 256) << 8) | (((bx + by) * 37 + 90) % 256);
}

// Windows of the test's own, above everything (override-redirect), on a
// connection of its own.
class Painter {
 public:
  Painter() : display_(XOpenDisplay(nullptr)) {}
  ~Painter() {
    if (!display_) return;
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  bool ok() const { return display_ != nullptr; }

  Window Solid(int x, int y, int w, int h, unsigned rgb) {
    Window window = Make(x, y, w, h, rgb);
    Settle();
    return window;
  }
  // The monitor covered with blocks, counted from the monitor's top-left.
  // They are the window's background, so that the server itself repaints
  // whatever another window (the recorder's frame) uncovers.
  void Blocks(const TestMonitor& m) {
    Window window = Make(m.x, m.y, m.width, m.height, 0);
    Pixmap pixmap =
        XCreatePixmap(display_, window, m.width, m.height, DefaultDepth(display_, DefaultScreen(display_)));
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    for (int by = 0; by * 64 < m.height; ++by) {
      for (int bx = 0; bx * 64 < m.width; ++bx) {
        XSetForeground(display_, gc, BlockColour(bx, by));
        XFillRectangle(display_, pixmap, gc, bx * 64, by * 64, 64, 64);
      }
    }
    XFreeGC(display_, gc);
    XSetWindowBackgroundPixmap(display_, window, pixmap);
    XClearWindow(display_, window);
    XFreePixmap(display_, pixmap);
    Settle();
  }
  // One pixel of the screen as the X server shows it now.
  unsigned ScreenPixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xffffffffu;
    const unsigned pixel = XGetPixel(image, 0, 0) & 0xffffffu;
    XDestroyImage(image);
    return pixel;
  }

 private:
  Window Make(int x, int y, int w, int h, unsigned rgb) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = rgb;
    Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, window);
    windows_.push_back(window);
    return window;
  }
  void Settle() {
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  Display* display_;
  std::vector<Window> windows_;
};

constexpr unsigned kMagenta = 0xd020c0;
constexpr unsigned kGreen = 0x20b040;

class TwoMonitorsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<TestMonitor> monitors = TestMonitors();
    if (monitors.empty() || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs the two-monitor X11 test desktop";
    primary_ = monitors[0];
    second_ = monitors[1];
    ASSERT_TRUE(painter_.ok());
  }
  TestMonitor primary_;
  TestMonitor second_;
  Painter painter_;
};

}  // namespace

// Blocks on the primary monitor, one colour on the other: the recording is
// the primary monitor's size, its blocks where they are on it, and nothing of
// the other one, wherever the primary monitor sits on the desktop.
TEST_F(TwoMonitorsX11, TheWholeScreenIsExactlyThePrimaryMonitor) {
  painter_.Blocks(primary_);
  painter_.Solid(second_.x, second_.y, second_.width, second_.height, kMagenta);
  TempDir dir;
  const CommandRun run = Record(dir, "--seconds 1 --fps 10");
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], std::to_string(primary_.width));
  EXPECT_EQ(v["height"], std::to_string(primary_.height));
  const std::string frame = FrameRgb(run.LastLine(), 0.5);
  ASSERT_EQ(frame.size(), static_cast<size_t>(primary_.width) * primary_.height * 3);
  // The centre of every block along the edges and the diagonal.
  const int columns = (primary_.width + 63) / 64;
  const int rows = (primary_.height + 63) / 64;
  int wrong = 0;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) {
      if (bx != 0 && by != 0 && bx != columns - 1 && by != rows - 1 && bx != by) continue;
      const int x = std::min(bx * 64 + 32, primary_.width - 2);
      const int y = std::min(by * 64 + 32, primary_.height - 2);
      if (!Near(frame, primary_.width, x, y, BlockColour(bx, by))) {
        ++wrong;
        ADD_FAILURE() << "block " << bx << "," << by << " is " << PixelText(frame, primary_.width, x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "blocks that are not the primary monitor's";
  // The outermost pixels too: the edge next to the second monitor is the
  // primary monitor's own.
  for (int y : {1, primary_.height / 2, primary_.height - 2}) {
    EXPECT_TRUE(Near(frame, primary_.width, 1, y, BlockColour(0, y / 64)))
        << "left edge, y " << y << ": " << PixelText(frame, primary_.width, 1, y);
    EXPECT_TRUE(
        Near(frame, primary_.width, primary_.width - 2, y, BlockColour((primary_.width - 2) / 64, y / 64)))
        << "right edge, y " << y << ": " << PixelText(frame, primary_.width, primary_.width - 2, y);
  }
}

// --monitor by name and by index takes that monitor whole; a name that is no
// monitor's is refused before anything is recorded.
TEST_F(TwoMonitorsX11, MonitorChoosesAnotherMonitorByNameOrIndex) {
  painter_.Blocks(primary_);
  painter_.Solid(second_.x, second_.y, second_.width, second_.height, kMagenta);
  TempDir dir;
  for (const std::string& choice : {second_.name, std::string("1"), primary_.name}) {
    SCOPED_TRACE("--monitor " + choice);
    const TestMonitor& want = choice == primary_.name ? primary_ : second_;
    const CommandRun run = Record(dir, "--seconds 1 --fps 10 --monitor " + choice);
    ASSERT_EQ(run.status, 0) << run.err;
    auto v = Probe(run.LastLine());
    EXPECT_EQ(v["width"], std::to_string(want.width));
    EXPECT_EQ(v["height"], std::to_string(want.height));
    const std::string frame = FrameRgb(run.LastLine(), 0.5);
    const unsigned corner = &want == &second_ ? kMagenta : BlockColour(0, 0);
    EXPECT_TRUE(Near(frame, want.width, 2, 2, corner));
    EXPECT_TRUE(
        Near(frame, want.width, want.width - 2, want.height - 2,
             &want == &second_ ? kMagenta : BlockColour((want.width - 2) / 64, (want.height - 2) / 64)));
  }
  for (const std::string& wrong : {std::string("NOSUCH-1"), std::string("2"), std::string("-1")}) {
    const CommandRun run = Record(dir, "--seconds 1 --monitor " + Quote(wrong));
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_NE(run.err.find("no monitor \"" + wrong + "\""), std::string::npos) << run.err;
  }
  const CommandRun both = Record(dir, "--seconds 1 --monitor 1 --region 0,0,64,64");
  EXPECT_EQ(both.status, 2);
}

TEST_F(TwoMonitorsX11, DevicesListsTheMonitorsWithTheirPlaces) {
  TempDir dir;
  const CommandRun run = RunQuorvane(dir, "devices");
  ASSERT_EQ(run.status, 0) << run.err;
  auto line = [](int index, const TestMonitor& m, bool primary) {
    return "  " + std::to_string(index) + "  " + m.name + "  " + std::to_string(m.width) + "x" +
           std::to_string(m.height) + "+" + std::to_string(m.x) + "+" + std::to_string(m.y) +
           (primary ? "  primary" : "") + "\n";
  };
  EXPECT_NE(run.out.find("monitors (record --monitor NAME|INDEX):\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(line(0, primary_, true)), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(line(1, second_, false)), std::string::npos) << run.out;
}

// A window on the second monitor, recorded by its rectangle on the desktop:
// its colour fills the picture, and the blinking frame is drawn around it
// there, not on the primary monitor.
TEST_F(TwoMonitorsX11, ARegionOnTheSecondMonitorAndItsFrame) {
  painter_.Solid(primary_.x, primary_.y, primary_.width, primary_.height, 0x404040);
  painter_.Solid(second_.x, second_.y, second_.width, second_.height, 0x000000);
  const int x = second_.x + 200, y = second_.y + 150, w = 320, h = 240;
  painter_.Solid(x, y, w, h, kGreen);
  TempDir dir;
  CommandRun run;
  std::thread recorder([&] {
    run = Record(dir, "--seconds 3 --fps 10 --region " + std::to_string(x) + "," + std::to_string(y) + "," +
                          std::to_string(w) + "," + std::to_string(h));
  });
  // The ring is two pixels wide, just outside the area, red or blue.
  auto ring = [](unsigned pixel) { return pixel == 0xff0000 || pixel == 0x0000ff; };
  bool left = false, right = false, top = false, bottom = false;
  for (int i = 0; i < 40 && !(left && right && top && bottom); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = ring(painter_.ScreenPixel(x - 1, y + h / 2));
    right = ring(painter_.ScreenPixel(x + w, y + h / 2));
    top = ring(painter_.ScreenPixel(x + w / 2, y - 2));
    bottom = ring(painter_.ScreenPixel(x + w / 2, y + h + 1));
  }
  EXPECT_TRUE(left && right && top && bottom) << left << right << top << bottom;
  // Nothing of it on the primary monitor, at the same place from its corner.
  EXPECT_EQ(painter_.ScreenPixel(primary_.x + 200 - 1, primary_.y + 150 + h / 2), 0x404040u);
  recorder.join();
  ASSERT_EQ(run.status, 0) << run.err;
  auto v = Probe(run.LastLine());
  EXPECT_EQ(v["width"], std::to_string(w));
  EXPECT_EQ(v["height"], std::to_string(h));
  const std::string frame = FrameRgb(run.LastLine(), 1.0);
  for (auto [px, py] : {std::pair{2, 2}, {w / 2, h / 2}, {w - 2, h - 2}})
    EXPECT_TRUE(Near(frame, w, px, py, kGreen)) << px << "," << py;
}
