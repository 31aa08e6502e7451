// Recordings made from the main window's buttons, clicked where they sit:
// the countdown, recording, pause and resume, stop, the file that results,
// the elapsed-time label and the preview; and the ways a start is refused or
// interrupted.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/x11/x11_top_windows.h"
#include "platform/x11/x11_window_shape.h"
#include "recording/recording_control.h"
#include "recording/write_failure.h"
#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui/preview_window.h"
#include "ui/region_overlay.h"
#include "ui_test_support.h"

namespace quorvane::ui::test {
namespace {

// Something to record besides the black desktop: a gradient with text.
class Scene : public QWidget {
 public:
  // Frameless and placed at the origin, so the scene covers a 1920 by 1080 area from the top left
  // corner with no title bar shifting the picture.
  Scene() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { setGeometry(0, 0, 1920, 1080); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(40, 90, 200));
    g.setColorAt(1, QColor(240, 200, 60));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(64);
    p.setFont(f);
    p.drawText(rect().adjusted(0, 120, 0, 0), Qt::AlignTop | Qt::AlignHCenter,
               QStringLiteral("Quorvane 录制"));
  }
};

// Gives the click as a point, the button's centre within the client widget, instead of calling the
// click handler. The button's place in the layout is therefore part of what each test exercises.
void ClickButton(TForm1& w, QPushButton* button) { ClickAt(w.client(), CentreIn(w.client(), button)); }

// Checks the length of the file against the test's own clock. Time is taken in two parts, from the
// start to the pause and from the resume to the stop, so the pause itself is left out of the sum.
TEST(RecordingButtons, WholeRecordingWithPauseFromTheButtons) {
  WindowSandbox box;
  Scene scene;
  scene.show();
  // Without this wait the first recorded frames could still show the bare desktop.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
  // None of these three nested levels is created by the test, so the start has to make the whole
  // path. No separator is added here, so AppDir() is expected to end in a slash.
  const QString folder = QString::fromStdString(box.AppDir()) + "videos/new/sub";
  box.WriteIni("savedir=" + folder.toStdString() + "\n");
  box.Open();
  TForm1& w = box.form1();
  TForm4* countdown = box.windows().Form4();
  TForm2* preview = box.windows().Form2();
  // Read before the interval is shortened below, so this checks the real pace of one second a
  // step. As the timer is single shot, it must be started again for each number.
  EXPECT_EQ(countdown->Timer1->interval(), 1000);
  EXPECT_TRUE(countdown->Timer1->isSingleShot());
  const Qt::WindowFlags flags = countdown->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowTransparentForInput) << "clicks go through";
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  {
    // See-through where a compositing manager runs; otherwise shaped to its
    // text (the test desktop has none).
    platform::XDisplayConnection x;
    EXPECT_EQ(countdown->testAttribute(Qt::WA_TranslucentBackground), platform::CompositorRunning(x.get()));
  }
  countdown->Timer1->setInterval(400);  // a quicker countdown; the steps are the same

  QStringList numbers;
  int hides = 0;
  // Connected before the click, because the whole countdown runs inside it and the numbers would
  // otherwise be missed.
  QObject::connect(countdown, &TForm4::numberShown, countdown, [&](const QString& text) {
    numbers << text;
    EXPECT_TRUE(countdown->isVisible());
    if (text == QStringLiteral("5")) {
      // 200 ms is the middle of the 400 ms for which "5" stands, so the window has had time to
      // paint and the number has not changed yet.
      QTimer::singleShot(200, countdown, [countdown] {
        const QRect area = countdown->geometry();
        // Window id 0 takes the pixels from the screen itself, so the picture includes whatever
        // lies behind the countdown. The preview is saved further down with grab(), which renders
        // the widget alone.
        SaveScreenshot(
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
            QStringLiteral("countdown.png"));
      });
    }
  });
  QObject::connect(countdown, &TForm4::hidden, countdown, [&] { ++hides; });

  ClickButton(w, w.sBitBtn1);  // returns once the countdown is over and the recording runs
  QElapsedTimer recording;
  recording.start();
  // Joining the numbers makes a missing, repeated or misplaced step fail in one comparison.
  EXPECT_EQ(numbers.join(','), "5,4,3,2,1");
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(countdown->isVisible());
  EXPECT_TRUE(w.isMinimized()) << "the application minimises itself for the countdown";
  // The streamed front() is evaluated only when the assertion fails, which is just when the list
  // has an element to show.
  ASSERT_TRUE(box.messages.empty()) << box.messages.front().toStdString();
  ASSERT_TRUE(w.encoder().Working());
  EXPECT_EQ(w.sBitBtn1->text(), "暂停");
  EXPECT_TRUE(w.sBitBtn2->isEnabled());
  EXPECT_TRUE(w.sBitBtn3->isEnabled()) << "enabled by the transcoder's start";

  ClickButton(w, w.sBitBtn3);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->windowTitle(), "录制预览");
  EXPECT_EQ(preview->size(), QSize(442, 371));
  EXPECT_FALSE(preview->isMinimized()) << "the preview stays while the application is minimised";
  EXPECT_EQ(preview->parentWidget(), nullptr) << "a window of its own, with its own taskbar entry";
  // Waits for some painted frames so that the saved picture shows video and not a window that has
  // just opened.
  ASSERT_TRUE(WaitFor([&] { return preview->PaintedFrames() >= 5; }, 20));
  SaveScreenshot(preview->grab(), QStringLiteral("preview.png"));

  // Comparing as text works because the fields are padded with zeros: "00:00:10" sorts after
  // "00:00:02". This would stop holding only where the hours grow to three digits.
  ASSERT_TRUE(WaitFor([&] { return w.sLabel2->text() >= QStringLiteral("00:00:02"); }, 20))
      << w.sLabel2->text().toStdString();
  // Taken before the pause click, and the clock is restarted after the resume click. If this part
  // is 2.5 s and the second 1.5 s, the file should last about 4 s; with the pause in it, it would
  // last 7 s and miss the tolerance of 1 s.
  const qint64 firstPart = recording.elapsed();
  ClickButton(w, w.sBitBtn1);
  EXPECT_EQ(w.sBitBtn1->text(), "继续");
  EXPECT_EQ(w.pauseFlag(), 1);
  QTest::qWait(3000);
  ClickButton(w, w.sBitBtn1);
  recording.restart();
  EXPECT_EQ(w.sBitBtn1->text(), "暂停");
  EXPECT_EQ(w.pauseFlag(), 0);
  QTest::qWait(1500);
  // Read before the stop, so that a label reset to "00:00:00" or emptied would sort lower and fail
  // the comparison below.
  const QString before = w.sLabel2->text();
  ClickButton(w, w.sBitBtn2);
  const qint64 recordedMs = firstPart + recording.elapsed();

  EXPECT_FALSE(w.encoder().Working());
  EXPECT_EQ(w.sBitBtn1->text(), "录制");
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  EXPECT_FALSE(preview->isVisible()) << "stopping closes the preview";
  EXPECT_GE(w.sLabel2->text(), before) << "the label is not cleared at stop";

  const QStringList files = Recordings(folder);
  // One file also means that pausing and resuming did not split the recording in two.
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  // Fourteen digits are four for the year and two each for month, day, hour, minute and second, as
  // in 20240305140709.mp4.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}\\.mp4$")).match(files.front()).hasMatch())
      << files.front().toStdString();
  const VideoProbe probe = ProbeVideo(folder + "/" + files.front());
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.codec, "h264");
  // The three paused seconds are not in the file.
  EXPECT_NEAR(probe.duration, recordedMs / 1000.0, 1.0);
  box.Close();
}

// Each case opens a sandbox of its own, since a damaged watermark file or a disabled start button
// would otherwise carry over into the next one.
TEST(RecordingButtons, RefusedStartsReturnToIdle) {
  struct Case {
    const char* name;
    std::string ini;
    // Runs after the window is open and before the click, so it can overwrite the folder that came
    // from the ini or change files the start is about to check.
    std::function<void(WindowSandbox&)> arrange;
    const char* message;  // "" for none
    bool startEnabledAfter;
  };
  // Nothing can be created under /proc, not even by root, so the first case does not depend on the
  // account running the test. The second uses two blanks, which must count as no folder at all.
  const std::vector<Case> cases = {
      {"folder that cannot be created", "",
       [](WindowSandbox& b) { b.form1().sEdit1->setText(QStringLiteral("/proc/quorvane/videos")); },
       "设置的保存目录不正确喔！", true},
      {"empty folder", "", [](WindowSandbox& b) { b.form1().sEdit1->setText(QStringLiteral("  ")); },
       "设置的保存目录不正确喔！", true},
      {"default watermark missing", "",
       [](WindowSandbox& b) { QFile::remove(QString::fromStdString(b.SoundTrackPath())); },
       "缺少关键组件 SoundTrack.dll", false},
      {"default watermark altered", "",
       [](WindowSandbox& b) {
         // The file object is local and closes when the function returns, so the extra byte is on
         // disk before the click. The file stays present and readable, which sets this case apart
         // from the missing one.
         QFile file(QString::fromStdString(b.SoundTrackPath()));
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write("x");
       },
       "关键组件 SoundTrack.dll 被损坏", false},
      {"camera mode without a camera", "from=2\n", [](WindowSandbox&) {}, "", true},
      {"region cancelled", "from=1\n",
       [](WindowSandbox& b) {
         // Esc on the overlay as soon as it shows.
         auto* poll = new QTimer(b.windows().Form3());
         TForm3* overlay = b.windows().Form3();
         // The overlay opens while the click is still being handled, so the key cannot be sent
         // after ClickButton returns. The timer looks every 50 ms and presses Esc once the overlay
         // is visible.
         QObject::connect(poll, &QTimer::timeout, overlay, [overlay] {
           if (overlay->isVisible()) QTest::keyClick(overlay, Qt::Key_Escape);
         });
         poll->start(50);
       },
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSandbox box;
    box.WriteIni("savedir=" + box.AppDir() + "videos\n" + c.ini);
    box.Open();
    TForm1& w = box.form1();
    int countdowns = 0;
    QObject::connect(box.windows().Form4(), &TForm4::numberShown, &w, [&] { ++countdowns; });
    c.arrange(box);
    ClickButton(w, w.sBitBtn1);
    if (*c.message != '\0') {
      ASSERT_EQ(box.messages.size(), 1u);
      EXPECT_EQ(box.messages.front().toStdString(), c.message);
    } else {
      EXPECT_TRUE(box.messages.empty());
    }
    // Every refusal in the table, including the cancelled region, has to come before the first
    // number is shown.
    EXPECT_EQ(countdowns, 0);
    EXPECT_FALSE(w.encoder().Working());
    EXPECT_EQ(w.sBitBtn1->isEnabled(), c.startEnabledAfter);
    EXPECT_EQ(w.sBitBtn1->text(), "录制");
    EXPECT_FALSE(w.sBitBtn2->isEnabled());
    if (!c.startEnabledAfter) {
      w.sBitBtn1Click();  // as the start hotkey would: nothing happens
      // The watermark is still missing or altered, so a second run through the checks would add
      // another message. A count that stays at 1 shows that the call ended before them.
      EXPECT_EQ(box.messages.size(), 1u);
    }
    box.Close();
  }
}

TEST(RecordingButtons, ClosingTheWindowDuringTheCountdownOrARecording) {
  {
    SCOPED_TRACE("during the countdown: nothing is recorded");
    WindowSandbox box;
    const QString folder = QString::fromStdString(box.AppDir()) + "videos";
    box.WriteIni("savedir=" + folder.toStdString() + "\n");
    box.Open();
    TForm1& w = box.form1();
    TForm4* countdown = box.windows().Form4();
    countdown->Timer1->setInterval(300);
    QObject::connect(countdown, &TForm4::numberShown, &w, [&](const QString& text) {
      // The zero delay lets the signal handler return first, so the close comes from the event
      // loop and not from inside the countdown's own signal. "4" is the second number, so the
      // countdown is well under way.
      if (text == QStringLiteral("4")) QTimer::singleShot(0, &w, [&w] { w.close(); });
    });
    ClickButton(w, w.sBitBtn1);
    // This flag is what tells the start, once the countdown returns, that it must not go on to
    // record.
    EXPECT_TRUE(box.state.AppClosing);
    EXPECT_FALSE(countdown->isVisible());
    EXPECT_FALSE(w.encoder().Working());
    EXPECT_TRUE(Recordings(folder).isEmpty());
    box.Close();
  }
  {
    SCOPED_TRACE("during a recording: the file is finished");
    WindowSandbox box;
    const QString folder = QString::fromStdString(box.AppDir()) + "videos";
    box.WriteIni("savedir=" + folder.toStdString() + "\n");
    box.Open();
    TForm1& w = box.form1();
    box.windows().Form4()->Timer1->setInterval(50);
    ClickButton(w, w.sBitBtn1);
    ASSERT_TRUE(w.encoder().Working());
    ASSERT_TRUE(WaitFor([&] { return w.sLabel2->text() >= QStringLiteral("00:00:02"); }, 20));
    // The file is probed right after this call without waiting, so close() must not return before
    // the recording is finished.
    w.close();
    EXPECT_FALSE(w.encoder().Working());
    const QStringList files = Recordings(folder);
    ASSERT_EQ(files.size(), 1);
    const VideoProbe probe = ProbeVideo(folder + "/" + files.front());
    EXPECT_TRUE(probe.ok);
    EXPECT_GT(probe.duration, 1.0);
    box.Close();
  }
}

TEST(RecordingButtons, RecordingEndedByTheTranscoderIsExplained) {
  WindowSandbox box;
  box.Open();
  TForm1& w = box.form1();
  transcoder::TTerminateInfo info;
  info.TaskIndex = 0;
  info.Exception = true;
  info.ExceptionMsg = "No space left on device";
  // No recording runs here; the end is fed in by hand. The same error is reported for task 0 and
  // then with index -1, and the pair must lead to one message.
  w.encoder().OnTerminate(info);
  info.TaskIndex = -1;
  w.encoder().OnTerminate(info);
  // The message is not expected to be there when OnTerminate returns, so the test waits for it and
  // then allows 50 ms for a second one.
  ASSERT_TRUE(WaitFor([&] { return !box.messages.empty(); }, 5));
  QTest::qWait(50);
  ASSERT_EQ(box.messages.size(), 1u);
  EXPECT_TRUE(box.messages.front().contains(QStringLiteral("No space left on device")));
  EXPECT_FALSE(w.sBitBtn3->isEnabled());
  box.Close();
}

// A real recording that ends by itself while the application is minimised:
// its folder moved away (as a drive unmounted under it). The file is
// finished where it went, the window comes back and returns to idle, and the
// cause is told once.
TEST(RecordingButtons, RecordingThatEndsByItselfRestoresTheWindowAndTellsOnce) {
  WindowSandbox box;
  const QString folder = QString::fromStdString(box.AppDir()) + "videos";
  box.WriteIni("savedir=" + folder.toStdString() + "\n");
  box.Open();
  TForm1& w = box.form1();
  box.windows().Form4()->Timer1->setInterval(50);
  ClickButton(w, w.sBitBtn1);
  ASSERT_TRUE(w.encoder().Working());
  ASSERT_TRUE(WaitFor([&] { return w.sLabel2->text() >= QStringLiteral("00:00:01"); }, 20));
  // Without this the later check that the window is no longer minimised would prove nothing.
  ASSERT_TRUE(w.isMinimized());

  const QString moved = folder + "-moved";
  // The new name is in the same parent directory, so this is a plain rename. The file being
  // written stays open and moves along with its folder, which is why it is looked for under the
  // new name below.
  ASSERT_TRUE(QDir().rename(folder, moved));
  ASSERT_TRUE(WaitFor([&] { return !box.messages.empty(); }, 20)) << "the end was not told";
  QTest::qWait(500);  // room for a second message, which must not come
  ASSERT_EQ(box.messages.size(), 1u);
  // Compares the whole text: the general lead followed by the folder message, with no system error
  // text in between.
  EXPECT_EQ(box.messages.front().toStdString(),
            std::string(recording::kRecordingEndedMessage) + recording::kSaveFolderGoneMessage);
  EXPECT_FALSE(w.isMinimized());
  EXPECT_FALSE(w.encoder().Working());
  EXPECT_EQ(w.sBitBtn1->text(), "录制");
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  EXPECT_FALSE(w.sBitBtn3->isEnabled());

  const QStringList files = Recordings(moved);
  ASSERT_EQ(files.size(), 1);
  const VideoProbe probe = ProbeVideo(moved + "/" + files.front());
  EXPECT_TRUE(probe.ok);
  EXPECT_GT(probe.duration, 0.5);
  box.Close();
}

}  // namespace
}  // namespace quorvane::ui::test
