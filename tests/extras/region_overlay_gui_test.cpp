#include <gtest/gtest.h>

#include <cstdlib>

#include <QColor>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "gui_support.h"
#include "monitors/monitor_layout.h"
#include "platform/x11/x11_top_windows.h"
#include "ui/region_overlay.h"

namespace {

using extras_test::FakeInput;
using quorvane::recording::CaptureRectangle;
using quorvane::recording::SharedState;
using quorvane::ui::TForm3;

// Runs `user` inside the overlay's modal showing, once the overlay is on
// screen, and returns when the showing has ended.
void Select(TForm3& overlay, const std::function<void()>& user) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    extras_test::Settle(200);
    user();
    ran = true;
  });
  overlay.somethingTodo();
  // The showing may end before the script does (a release closes it).
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
  EXPECT_FALSE(overlay.isVisible());
}

void ExpectRect(const CaptureRectangle& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST(RegionOverlay, DragShowsItsSizeAndRecordsExactlyThatArea) {
  // Something on the screen to select over.
  QWidget backdrop;
  backdrop.setWindowTitle(QStringLiteral("backdrop"));
  backdrop.setStyleSheet(QStringLiteral("background-color: #3a6ea5;"));
  backdrop.setGeometry(120, 120, 900, 560);
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  extras_test::Settle(200);

  SharedState state;
  TForm3 overlay(state);
  FakeInput input;
  QString label_text;
  Select(overlay, [&] {
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(overlay.picture().size(), QSize(1920, 1080));
    input.MoveTo(300, 200);
    input.MoveTo(301, 201);
    input.MoveTo(300, 200);
    input.Button(1, true);
    input.MoveTo(900, 600);
    input.MoveTo(1666, 968);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.sizeLabel()->isVisible(); }, 5000));
    label_text = overlay.sizeLabel()->text();
    EXPECT_EQ(overlay.sizeLabel()->pos(), QPoint(300, 200));
    const QString shot = extras_test::ScreenshotPath("region_overlay.png");
    if (!shot.isEmpty()) overlay.grab().save(shot);
    input.Button(1, false);
  });
  EXPECT_EQ(label_text, QStringLiteral("1366x768  683:384  [16:9]1366x768   [9:16]1366x2428"));
  EXPECT_TRUE(state.CaptureReady);
  ExpectRect(state.CaptureRect, 300, 200, 1666, 968);
}

TEST(RegionOverlay, ClickOnAWindowTakesItsWholeRectangle) {
  QWidget target;
  target.setWindowTitle(QStringLiteral("target"));
  target.setGeometry(400, 300, 500, 350);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  extras_test::Settle(300);
  quorvane::platform::XDisplayConnection x;
  const auto frame = quorvane::platform::GetWholeWindowRect(x.get(), target.winId());
  ASSERT_TRUE(frame);
  // The frame is the window manager's: larger than the client area.
  EXPECT_LE(frame->left, target.geometry().left());
  EXPECT_LE(frame->top, target.geometry().top());

  SharedState state;
  TForm3 overlay(state);
  FakeInput input;
  Select(overlay, [&] {
    input.MoveTo(600, 500);
    input.MoveTo(601, 500);
    input.Button(1, true);
    input.Button(1, false);
  });
  EXPECT_TRUE(state.CaptureReady);
  ExpectRect(state.CaptureRect, frame->left, frame->top, frame->right, frame->bottom);

  // Over nothing but the desktop a click cancels.
  Select(overlay, [&] {
    input.MoveTo(1800, 50);
    input.Button(1, true);
    input.Button(1, false);
  });
  EXPECT_FALSE(state.CaptureReady);
}

TEST(RegionOverlay, EscCancelsAndTheNextShowingStartsFromAFreshPicture) {
  SharedState state;
  state.CaptureRect = {1, 2, 3, 4};
  TForm3 overlay(state);
  FakeInput input;
  input.MoveTo(100, 100);
  extras_test::Settle(100);
  QImage reference;
  QImage first_picture;
  Select(overlay, [&] {
    reference = overlay.picture().copy();  // nothing drawn yet
    input.MoveTo(101, 100);
    input.Button(1, true);
    input.MoveTo(500, 400);
    input.Key("Escape", true);
    input.Key("Escape", false);
    first_picture = overlay.picture().copy();
  });
  input.Button(1, false);
  EXPECT_FALSE(state.CaptureReady);
  ExpectRect(state.CaptureRect, 1, 2, 3, 4);
  // Esc left the rubber band in the first picture ...
  EXPECT_NE(first_picture.pixel(300, 100), reference.pixel(300, 100));

  // ... the second showing covers the whole screen again, with no trace of it.
  Select(overlay, [&] {
    EXPECT_EQ(overlay.picture().size(), QSize(1920, 1080));
    EXPECT_EQ(overlay.picture().pixel(300, 100), reference.pixel(300, 100));
    EXPECT_EQ(overlay.picture().pixel(101, 250), reference.pixel(101, 250));
    input.Key("Escape", true);
    input.Key("Escape", false);
  });
  EXPECT_FALSE(state.CaptureReady);
}

// On the two-monitor test desktop (scripts/test-desktop.sh run
// --two-monitors [--second-left]) the overlay covers the primary monitor
// only, wherever it sits, shows that monitor's picture, and gives the area
// dragged or the window clicked on the desktop's coordinates.
TEST(TwoMonitorsOverlay, CoversThePrimaryMonitorOnlyAndGivesDesktopCoordinates) {
  const std::vector<quorvane::testing::TestMonitor> monitors = quorvane::testing::TestMonitors();
  if (monitors.empty() || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs the two-monitor X11 test desktop";
  const auto& primary = monitors[0];
  const auto& second = monitors[1];
  const QRect primary_rect(primary.x, primary.y, primary.width, primary.height);
  // A window on each monitor: the overlay's picture has the primary's only.
  QWidget on_primary;
  on_primary.setStyleSheet(QStringLiteral("background-color: #3a6ea5;"));
  on_primary.setGeometry(primary.x + 400, primary.y + 300, 500, 350);
  on_primary.show();
  QWidget on_second;
  on_second.setStyleSheet(QStringLiteral("background-color: #c02080;"));
  on_second.setGeometry(second.x + 100, second.y + 100, 600, 500);
  on_second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&on_primary));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&on_second));
  extras_test::Settle(300);
  quorvane::platform::XDisplayConnection x;
  const auto frame = quorvane::platform::GetWholeWindowRect(x.get(), on_primary.winId());
  ASSERT_TRUE(frame);

  SharedState state;
  TForm3 overlay(state);
  FakeInput input;
  Select(overlay, [&] {
    EXPECT_EQ(overlay.geometry(), primary_rect);
    EXPECT_EQ(overlay.picture().size(), primary_rect.size());
    // The picture is the primary monitor's, from its own top-left.
    EXPECT_EQ(QColor(overlay.picture().pixel(600, 450)), QColor(0x3a, 0x6e, 0xa5));
    int other = 0;
    for (int y = 0; y < overlay.picture().height(); y += 16)
      for (int px = 0; px < overlay.picture().width(); px += 16)
        other += QColor(overlay.picture().pixel(px, y)) == QColor(0xc0, 0x20, 0x80);
    EXPECT_EQ(other, 0) << "pixels of the second monitor's window";
    input.MoveTo(primary.x + 300, primary.y + 200);
    input.MoveTo(primary.x + 301, primary.y + 201);
    input.MoveTo(primary.x + 300, primary.y + 200);
    input.Button(1, true);
    input.MoveTo(primary.x + 900, primary.y + 600);
    input.MoveTo(primary.x + 1666, primary.y + 968);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.sizeLabel()->isVisible(); }, 5000));
    input.Button(1, false);
  });
  EXPECT_TRUE(state.CaptureReady);
  ExpectRect(state.CaptureRect, primary.x + 300, primary.y + 200, primary.x + 1666, primary.y + 968);

  // A click on the window takes its rectangle on the desktop.
  Select(overlay, [&] {
    input.MoveTo(primary.x + 600, primary.y + 500);
    input.MoveTo(primary.x + 601, primary.y + 500);
    input.Button(1, true);
    input.Button(1, false);
  });
  EXPECT_TRUE(state.CaptureReady);
  ExpectRect(state.CaptureRect, frame->left, frame->top, frame->right, frame->bottom);
}

}  // namespace
