// The screen cast in the Wayland test desktop: the portal session and the
// PipeWire stream give the monitor's picture, with a window of known colour
// where sway placed it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screencast_session.h"
#include "platform/wayland/screencast_parts.h"
#include "wayland_desktop.h"

using quorvane::platform::ScreenCastRequest;
using quorvane::platform::ScreenCastSession;
using quorvane::testing::ColourWindow;
using quorvane::testing::InWaylandDesktop;

namespace {

constexpr unsigned kGreen = 0x20c040;

// True when the BGRA pixel is the RGB colour, give or take a little.
::testing::AssertionResult Near(const uint8_t* bgra, unsigned rgb) {
  const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  if (std::abs(bgra[2] - r) <= 2 && std::abs(bgra[1] - g) <= 2 && std::abs(bgra[0] - b) <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "pixel is " << int{bgra[2]} << "," << int{bgra[1]} << "," << int{bgra[0]};
}

}  // namespace

TEST(WaylandScreenCast, TheMonitorStreamShowsTheWindowWhereItIs) {
  if (!InWaylandDesktop()) GTEST_SKIP() << "needs the Wayland test desktop";
  ColourWindow window(200, 100, 320, 240, kGreen);
  ASSERT_TRUE(window.shown());

  quorvane::testing::WaitForScreenCastsToEnd();
  ScreenCastRequest request;
  request.cursor = false;
  std::string error;
  auto session = ScreenCastSession::Open(request, 30, &error);
  ASSERT_TRUE(session) << error;
  EXPECT_EQ(session->width(), 1280);
  EXPECT_EQ(session->height(), 720);

  // The whole monitor: the window's inside is green, the background black.
  const int w = session->width(), h = session->height();
  std::vector<uint8_t> full(static_cast<size_t>(w) * h * 4);
  ASSERT_GT(session->parts().frames->CopyNewest(full.data(), w * 4, w, h, 0, 0), 0u);
  auto at = [&](int x, int y) { return full.data() + (static_cast<size_t>(y) * w + x) * 4; };
  EXPECT_TRUE(Near(at(360, 220), kGreen));
  EXPECT_TRUE(Near(at(240, 140), kGreen));
  EXPECT_TRUE(Near(at(480, 300), kGreen));
  EXPECT_TRUE(Near(at(100, 50), 0));
  EXPECT_TRUE(Near(at(600, 400), 0));

  // An area reaching past the bottom-right corner: the picture where it
  // covers, black padding beyond.
  std::vector<uint8_t> corner(64 * 32 * 4, 0x7f);
  session->parts().frames->CopyNewest(corner.data(), 64 * 4, 64, 32, w - 32, h - 16);
  EXPECT_TRUE(Near(&corner[(10 * 64 + 10) * 4], 0));
  EXPECT_TRUE(Near(&corner[(20 * 64 + 40) * 4], 0));
  EXPECT_EQ(corner[(20 * 64 + 40) * 4 + 3], 0) << "padding is zero, not left over";
}
