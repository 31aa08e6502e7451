// The countdown as the screen shows it: screenshots of the whole screen taken
// from the moment it shows must have it red and centred, or not yet there;
// never drawn in black, cut, or somewhere else first; and a recording of the
// screen through the whole countdown finds it so in every frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace quorvane::ui::test {
namespace {

// A backdrop with neither dark nor red pixels, so stray countdown pixels of
// either kind stand out.
class Backdrop : public QWidget {
 public:
  Backdrop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setGeometry(QGuiApplication::primaryScreen()->geometry());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(60, 110, 200));
    g.setColorAt(1, QColor(120, 200, 90));
    p.fillRect(rect(), g);
  }
};

bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool IsDark(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) < 90; }

struct ShotCounts {
  int redInside = 0;
  int redOutside = 0;
  int darkOutsideMainWindow = 0;
};

ShotCounts Count(const QImage& shot, const QRect& expected, const QRect& mainWindow) {
  ShotCounts n;
  for (int y = 0; y < shot.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = 0; x < shot.width(); ++x) {
      const QPoint p(x, y);
      if (IsRed(line[x])) (expected.contains(p) ? n.redInside : n.redOutside) += 1;
      if (IsDark(line[x]) && !mainWindow.contains(p)) ++n.darkOutsideMainWindow;
    }
  }
  return n;
}

TEST(CountdownWindow, ShowsRedAndCentredFromItsFirstPicture) {
  WindowSandbox box;
  Backdrop backdrop;
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  box.WriteIni("savedir=" + box.AppDir() + "videos\n");
  box.Open();
  TForm1& w = box.form1();
  TForm4* countdown = box.windows().Form4();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect expected(screen.x() + (screen.width() - TForm4::kWidth) / 2,
                       screen.y() + (screen.height() - TForm4::kHeight) / 2, TForm4::kWidth, TForm4::kHeight);
  // The main window minimises itself meanwhile; until the window manager has
  // done so its place still shows it, away from the countdown's.
  w.move(screen.topLeft());
  QTest::qWait(200);
  const QRect mainWindow = w.frameGeometry().adjusted(-8, -8, 8, 8);
  ASSERT_FALSE(mainWindow.intersects(expected));

  struct Shot {
    int afterMs;
    QImage image;
  };
  std::vector<Shot> shots;
  const std::vector<int> times = {0, 20, 40, 70, 100, 150, 250, 400, 700, 1100, 1800};
  // The first number stays long enough for every picture, also on a busy
  // machine; the remaining numbers go quickly.
  countdown->Timer1->setInterval(2500);
  QObject::connect(countdown, &TForm4::numberShown, countdown, [&](const QString& text) {
    if (text != QStringLiteral("5")) return;
    for (int ms : times) {
      QTimer::singleShot(ms, countdown, [&shots, ms] {
        shots.push_back({ms, QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
                                 QImage::Format_RGB32)});
      });
    }
    QTimer::singleShot(times.back() + 50, countdown, [countdown] { countdown->Timer1->setInterval(50); });
  });

  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn1));
  ASSERT_EQ(shots.size(), times.size());
  const ShotCounts last = Count(shots.back().image, expected, mainWindow);
  EXPECT_GT(last.redInside, 2000) << "the words and the 5 in red";
  for (const Shot& shot : shots) {
    SCOPED_TRACE(testing::Message() << shot.afterMs << " ms after showing");
    const ShotCounts n = Count(shot.image, expected, mainWindow);
    EXPECT_EQ(n.redOutside, 0) << "red pixels away from the centred place";
    EXPECT_EQ(n.darkOutsideMainWindow, 0) << "countdown drawn black or unpainted";
    // Not there yet, or whole: never a part of the text.
    if (n.redInside != 0) EXPECT_NEAR(n.redInside, last.redInside, last.redInside / 50 + 1);
  }
  SaveScreenshot(QPixmap::fromImage(shots.back().image.copy(expected)),
                 QStringLiteral("countdown_first_second.png"));
  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn2));
  box.Close();
}

// Reads the frames of a recording one at a time, cropped to `area`, as RGB.
class FrameReader {
 public:
  FrameReader(const QString& file, const QRect& area) : area_(area) {
    ffmpeg_.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-vf"),
         QStringLiteral("crop=%1:%2:%3:%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
         QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
         QStringLiteral("rgb24"), QStringLiteral("-")});
  }
  ~FrameReader() {
    ffmpeg_.kill();
    ffmpeg_.waitForFinished(5000);
  }

  // The next frame, or a null picture at the end.
  QImage Next() {
    const qsizetype bytes = qsizetype(area_.width()) * area_.height() * 3;
    while (buffer_.size() < bytes) {
      if (!ffmpeg_.waitForReadyRead(30000)) {
        buffer_ += ffmpeg_.readAllStandardOutput();
        if (buffer_.size() < bytes) return {};
      }
      buffer_ += ffmpeg_.readAllStandardOutput();
    }
    QImage frame(reinterpret_cast<const uchar*>(buffer_.constData()), area_.width(), area_.height(),
                 area_.width() * 3, QImage::Format_RGB888);
    QImage copy = frame.convertToFormat(QImage::Format_RGB32);
    buffer_.remove(0, bytes);
    return copy;
  }

 private:
  QRect area_;
  QProcess ffmpeg_;
  QByteArray buffer_;
};

bool IsWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

TEST(CountdownWindow, AScreenRecordingShowsItTheSameInEveryFrame) {
  // The program's own command line records the screen at 10 frames a second
  // while the main window runs its countdown; every frame that shows any of
  // the countdown must show all of it: red text at the centre, nothing dark,
  // white or red anywhere else around it.
  WindowSandbox box;
  Backdrop backdrop;
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  box.WriteIni("savedir=" + box.AppDir() + "videos\n");
  box.Open();
  TForm1& w = box.form1();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen->devicePixelRatio();
  const QRect logical = screen->geometry();
  w.move(logical.topLeft());
  QTest::qWait(200);
  auto toPixels = [ratio](const QRect& r) {
    return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio),
                 qRound(r.height() * ratio));
  };
  const QRect mainWindow = toPixels(w.frameGeometry()).adjusted(-8, -8, 8, 8);
  const QRect expected = toPixels(QRect(logical.x() + (logical.width() - TForm4::kWidth) / 2,
                                        logical.y() + (logical.height() - TForm4::kHeight) / 2,
                                        TForm4::kWidth, TForm4::kHeight));
  // The frames are read around the centre, well beyond the countdown's place.
  const QSize screenPixels = toPixels(logical).size();
  QRect around = expected.adjusted(-expected.width() / 3, -expected.height() / 4, expected.width() / 3,
                                   expected.height() / 4) &
                 QRect(QPoint(0, 0), screenPixels);
  // Whole chroma blocks, so that the crop is exact.
  around = QRect(around.x() / 2 * 2, around.y() / 2 * 2, around.width() / 2 * 2, around.height() / 2 * 2);

  const QString folder = QString::fromStdString(box.AppDir()) + "screen";
  QDir().mkpath(folder);
  QProcess recorder;
  recorder.start(
      QStringLiteral(QUORVANE_BIN_DIR "/quorvane"),
      {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("10"), QStringLiteral("--fps"),
       QStringLiteral("10"), QStringLiteral("--format"), QStringLiteral("mp4"), QStringLiteral("--quality"),
       QStringLiteral("2000k"), QStringLiteral("--audio"), QStringLiteral("0"), QStringLiteral("--no-cursor"),
       QStringLiteral("--watermark"), QStringLiteral("none"), QStringLiteral("--output"), folder});
  ASSERT_TRUE(recorder.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return !Recordings(folder).isEmpty(); }, 20)) << "the screen recording runs";
  QTest::qWait(1000);

  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn1));  // returns after the countdown
  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn2));
  // Waited for with the events running, so the backdrop repaints what the
  // countdown leaves.
  ASSERT_TRUE(WaitFor([&] { return recorder.state() == QProcess::NotRunning; }, 60));
  ASSERT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();
  const QStringList files = Recordings(folder);
  ASSERT_EQ(files.size(), 1);

  FrameReader reader(folder + "/" + files.front(), around);
  const QRect inside = expected.translated(-around.topLeft());
  const QRect skip = mainWindow.translated(-around.topLeft());
  QString sequence;  // per frame: '.' nothing, 'C' the countdown as it should be, 'X' anything else
  for (QImage frame = reader.Next(); !frame.isNull(); frame = reader.Next()) {
    int redInside = 0, stray = 0;
    for (int y = 0; y < frame.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < frame.width(); ++x) {
        const QPoint p(x, y);
        if (skip.contains(p)) continue;
        const QRgb c = line[x];
        if (IsRed(c)) {
          (inside.contains(p) ? redInside : stray) += 1;
        } else if (IsDark(c) || IsWhite(c)) {
          ++stray;
        }
      }
    }
    if (stray > 20) {
      sequence += 'X';
    } else if (redInside > 0) {
      sequence += redInside > 800 ? 'C' : 'X';  // a part of the text only
    } else {
      sequence += '.';
    }
  }
  // Before the countdown, about five seconds of it (a little more on a busy
  // machine), then the screen without it.
  const int first = static_cast<int>(sequence.indexOf('C'));
  const int last = static_cast<int>(sequence.lastIndexOf('C'));
  ASSERT_GE(first, 1) << sequence.toStdString();
  EXPECT_FALSE(sequence.mid(first, last - first + 1).contains('X')) << sequence.toStdString();
  EXPECT_FALSE(sequence.contains('X')) << sequence.toStdString();
  EXPECT_GE(last - first + 1, 45) << sequence.toStdString();
  EXPECT_LE(last - first + 1, 70) << sequence.toStdString();
  EXPECT_LT(last, sequence.size() - 1) << "the countdown ended before the screen recording";
  box.Close();
}

}  // namespace
}  // namespace quorvane::ui::test
