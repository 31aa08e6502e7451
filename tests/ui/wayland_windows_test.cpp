// The windows in the Wayland test desktop (scripts/test-desktop.sh --wayland):
// they open on Qt's own Wayland platform, and a recording started and ended
// from the main window's buttons holds the screen's pixels. Outside that
// desktop these skip. Clicks are Qt test events sent to the controls: the
// headless compositor has no input devices to move.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/profile_file.h"
#include "recording/settings.h"
#include "transcoder/probe_util.h"
#include "ui/countdown_window.h"
#include "ui/hotkey_edit.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/region_overlay.h"
#include "ui/wayland_notes.h"
#include "ui_test_support.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::ui::test {
namespace {

using quorvane::testing::ColourWindow;
using quorvane::testing::InWaylandDesktop;
using quorvane::testing::Quote;
using quorvane::testing::RestoredSessions;
using quorvane::testing::RunCapture;
using quorvane::testing::WaitForScreenCastsToEnd;

constexpr unsigned kBlue = 0x2050e0;

// One pixel (RGB) of the frame at `seconds` (x and y even: the picture is
// 4:2:0, cropped by 2x2 blocks).
std::string PixelAt(const QString& file, double seconds, int x, int y) {
  return RunCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                    Quote(file.toStdString()) + " -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" +
                    std::to_string(y) + " -f rawvideo -pix_fmt rgb24 -")
      .substr(0, 3);
}

::testing::AssertionResult ColourNear(const std::string& rgb, unsigned expected, int tolerance = 24) {
  if (rgb.size() != 3) return ::testing::AssertionFailure() << "no pixel (" << rgb.size() << " bytes)";
  for (int i = 0; i < 3; ++i) {
    const int want = static_cast<int>((expected >> (16 - 8 * i)) & 0xff);
    const int got = static_cast<unsigned char>(rgb[i]);
    if (std::abs(got - want) > tolerance) {
      return ::testing::AssertionFailure() << "channel " << i << " is " << got << ", wanted " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

void ClickButton(TForm1& w, QPushButton* button) { ClickAt(w.client(), CentreIn(w.client(), button)); }

TEST(WaylandWindows, MainWindowOpensNativelyAndRecordsFromItsButtons) {
  if (!InWaylandDesktop()) GTEST_SKIP() << "not in the Wayland test desktop";
  WindowSandbox box;
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  const QString folder = QString::fromStdString(box.AppDir()) + "videos";
  box.WriteIni("savedir=" + folder.toStdString() + "\n");
  // Whether the main window was on screen when the notice came.
  bool mappedAtNotice = false;
  SetMessageBoxHandler([&](QWidget* parent, const QString& text) {
    box.messages.push_back(text);
    mappedAtNotice = parent != nullptr && parent == box.windows().Form1() && parent->isVisible() &&
                     parent->windowHandle() != nullptr && parent->windowHandle()->isExposed();
  });
  box.Open();
  TForm1& w = box.form1();
  SaveScreenshot(w.grab(), QStringLiteral("wayland_main.png"));
  ColourWindow window(900, 480, 300, 200, kBlue);
  ASSERT_TRUE(window.shown());

  // What this desktop does not allow is said once, and stays on the controls.
  // It comes over the main window once that is on screen, not before it.
  const QString hotKeys = HotKeysUnavailableText(false);
  ASSERT_TRUE(WaitFor([&] { return !box.messages.empty(); }, 10));
  QTest::qWait(200);
  ASSERT_EQ(box.messages.size(), 1u);
  EXPECT_EQ(box.messages.front(), hotKeys);
  EXPECT_TRUE(mappedAtNotice) << "the notice came before the main window was on screen";
  for (HotKeyEdit* edit : {w.HotKey1, w.HotKey2}) {
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), hotKeys);
  }
  EXPECT_EQ(w.sCheckBox1->toolTip(), ClickHighlightUnavailableText());
  EXPECT_TRUE(w.sCheckBox1->isEnabled()) << "the desktop still draws the pointer into the picture";
  box.messages.clear();

  // The countdown as the desktop shows it, in a picture of the whole screen
  // taken by the compositor's own screenshot tool.
  TForm4* countdown = box.windows().Form4();
  countdown->Timer1->setInterval(1500);
  QString countdownShot;
  QObject::connect(countdown, &TForm4::numberShown, countdown, [&](const QString& text) {
    if (text != QStringLiteral("5")) return;
    QTimer::singleShot(700, countdown, [&, countdown] {
      countdownShot = QString::fromStdString(box.AppDir()) + "countdown.png";
      RunCapture("grim " + Quote(countdownShot.toStdString()));
      countdown->Timer1->setInterval(50);
    });
  });
  ClickButton(w, w.sBitBtn1);  // returns once the countdown is over and the recording runs
  ASSERT_TRUE(box.messages.empty()) << box.messages.front().toStdString();
  {
    const QImage shot(countdownShot);
    ASSERT_FALSE(shot.isNull()) << "no screenshot of the countdown";
    SaveScreenshot(QPixmap::fromImage(shot), QStringLiteral("wayland_countdown.png"));
    // Red text around the middle of the screen.
    int red = 0;
    const QRect middle(shot.width() / 2 - 256, shot.height() / 2 - 208, 513, 417);
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
      for (int x = middle.left(); x <= middle.right(); ++x) {
        const QRgb c = shot.pixel(x, y);
        if (qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80) ++red;
      }
    }
    EXPECT_GT(red, 2000) << "the countdown in red, centred";
  }
  ASSERT_TRUE(w.encoder().Working());
  ASSERT_TRUE(WaitFor([&] { return w.sLabel2->text() >= QStringLiteral("00:00:02"); }, 30))
      << w.sLabel2->text().toStdString();
  ClickButton(w, w.sBitBtn2);
  EXPECT_FALSE(w.encoder().Working());
  EXPECT_EQ(w.sBitBtn1->text(), "录制");

  const QStringList files = Recordings(folder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString file = folder + "/" + files.front();
  const VideoProbe probe = ProbeVideo(file);
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.height, 720);
  EXPECT_TRUE(ColourNear(PixelAt(file, 1.0, 1040, 580), kBlue)) << "inside the blue window";

  box.Close();
  EXPECT_EQ(box.ReadIni()["savedir"], folder.toStdString()) << "the settings are written at close";
  EXPECT_FALSE(box.ReadIni()["screenCastToken"].empty()) << "the portal's permission is kept";

  // The next start says nothing; the boxes still do.
  box.Open();
  EXPECT_TRUE(box.messages.empty()) << box.messages.front().toStdString();
  EXPECT_EQ(box.form1().HotKey1->toolTip(), hotKeys);
  box.Close();
}

// Shows the overlay and runs `act` once it is on screen; returns when the
// overlay has closed. An overlay that `act` leaves open is closed with Esc
// a while later, so that a fault fails the test instead of hanging it.
void Select(TForm3& overlay, const std::function<void()>& act) {
  auto* poll = new QTimer(&overlay);
  QObject::connect(poll, &QTimer::timeout, &overlay, [&overlay, poll, act] {
    if (!overlay.isVisible() || !QTest::qWaitForWindowExposed(&overlay, 100)) return;
    poll->stop();
    act();
    QTimer::singleShot(20000, &overlay, [&overlay] {
      if (overlay.isVisible()) QTest::keyClick(&overlay, Qt::Key_Escape);
    });
  });
  poll->start(50);
  overlay.somethingTodo();
  delete poll;
}

// A window of the program on screen, as the main window is while a region is
// picked; the screen does not change after it is shown.
struct ProgramWindow {
  ProgramWindow() {
    widget.setWindowTitle(QStringLiteral("Quorvane"));
    widget.show();
    shown = QTest::qWaitForWindowExposed(&widget);
    QTest::qWait(500);
  }
  QWidget widget;
  bool shown = false;
};

TEST(WaylandWindows, RegionIsDraggedOnAFrozenPictureOfTheScreenAndEscCancels) {
  if (!InWaylandDesktop()) GTEST_SKIP() << "not in the Wayland test desktop";
  EnsureApplication();
  ColourWindow window(400, 200, 300, 200, kBlue);
  ASSERT_TRUE(window.shown());
  ProgramWindow program;
  ASSERT_TRUE(program.shown);
  recording::SharedState state;
  // The portal's permission is kept in a settings file between showings.
  const QString iniPath = QString::fromStdString(RunCapture("mktemp --suffix=.ini")).trimmed();
  platform::ProfileFile ini(iniPath.toStdString());
  TForm3 overlay(state, &ini);
  // A picture the portal did not give is a failure, not a box that waits.
  SetMessageBoxHandler([](QWidget*, const QString& text) { ADD_FAILURE() << text.toStdString(); });
  QString shot;
  Select(overlay, [&] {
    // The picture is the screen as the portal's stream showed it.
    const QImage picture = overlay.picture();
    ASSERT_EQ(picture.size(), QSize(1280, 720));
    const QRgb inside = picture.pixel(550, 300);
    EXPECT_NEAR(qRed(inside), 0x20, 24);
    EXPECT_NEAR(qGreen(inside), 0x50, 24);
    EXPECT_NEAR(qBlue(inside), 0xe0, 24);
    QWidget* target = &overlay;
    QTest::mouseMove(target, QPoint(300, 150));
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    QTest::mouseMove(target, QPoint(500, 300));
    QTest::mouseMove(target, QPoint(940, 510));
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.sizeLabel()->isVisible(); }, 5000));
    QTest::qWait(300);  // the compositor shows the new picture
    shot = QString::fromStdString(RunCapture("mktemp --suffix=.png")).trimmed();
    RunCapture("grim " + Quote(shot.toStdString()));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(940, 510));
  });
  EXPECT_TRUE(state.CaptureReady);
  EXPECT_EQ(state.CaptureRect.left, 300);
  EXPECT_EQ(state.CaptureRect.top, 150);
  EXPECT_EQ(state.CaptureRect.right, 940);
  EXPECT_EQ(state.CaptureRect.bottom, 510);
  const QImage screen(shot);
  EXPECT_FALSE(screen.isNull()) << "the overlay as the desktop shows it";
  SaveScreenshot(QPixmap::fromImage(screen), QStringLiteral("wayland_region_overlay.png"));
  QFile::remove(shot);

  const std::string token = ini.ReadString(recording::kSettingsSection, recording::kScreenCastTokenKey, "");
  EXPECT_FALSE(token.empty()) << "the portal's token is kept";
  const int restored = RestoredSessions();
  Select(overlay, [&] { QTest::keyClick(&overlay, Qt::Key_Escape); });
  EXPECT_FALSE(state.CaptureReady) << "Esc chooses nothing";
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(RestoredSessions(), restored + 1) << "the second picture asked the portal afresh";
  EXPECT_FALSE(ini.ReadString(recording::kSettingsSection, recording::kScreenCastTokenKey, "").empty())
      << "the token the second session gave is kept";
  SetMessageBoxHandler({});
  QFile::remove(iniPath);
}

TEST(WaylandWindows, AClickTakesTheWholeScreenWhereThePortalSharesNoWindows) {
  if (!InWaylandDesktop()) GTEST_SKIP() << "not in the Wayland test desktop";
  EnsureApplication();
  WaitForScreenCastsToEnd();
  std::vector<QString> messages;
  SetMessageBoxHandler([&](QWidget*, const QString& text) { messages.push_back(text); });
  // The test desktop's portal back end sends its first picture only once
  // the screen changes; the overlay redraws the program's window for that.
  ColourWindow window(400, 200, 300, 200, kBlue);
  ASSERT_TRUE(window.shown());
  ProgramWindow program;
  ASSERT_TRUE(program.shown);
  recording::SharedState state;
  TForm3 overlay(state);
  // The test desktop's portal shares monitors only.
  Select(overlay, [&] {
    EXPECT_TRUE(messages.empty()) << "nothing is said over the overlay";
    QTest::mouseClick(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
  });
  SetMessageBoxHandler({});
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_TRUE(state.CaptureReady);
  EXPECT_FALSE(state.CapturePortalWindow);
  EXPECT_EQ(state.CaptureRect.left, 0);
  EXPECT_EQ(state.CaptureRect.top, 0);
  EXPECT_EQ(state.CaptureRect.right, 1280);
  EXPECT_EQ(state.CaptureRect.bottom, 720);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), WholeScreenOnlyText());

  // The note as the desktop shows it, in a picture of the whole screen.
  QString shot;
  QTimer::singleShot(0, [&] {
    QWidget* box = nullptr;
    QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) && box->isVisible(); }, 10000);
    if (!box) return;
    QTest::qWaitForWindowExposed(box);
    QTest::qWait(300);
    shot = QString::fromStdString(RunCapture("mktemp --suffix=.png")).trimmed();
    RunCapture("grim " + Quote(shot.toStdString()));
    box->close();
  });
  ShowMessage(nullptr, messages.front());
  const QImage screen(shot);
  EXPECT_FALSE(screen.isNull()) << "no picture of the note";
  SaveScreenshot(QPixmap::fromImage(screen), QStringLiteral("wayland_whole_screen_note.png"));
  QFile::remove(shot);
}

}  // namespace
}  // namespace quorvane::ui::test
