// The countdown as the screen shows it: screenshots of the whole screen taken
// from the moment it shows must have it red and centred, or not yet there;
// never drawn in black, cut, or somewhere else first.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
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

}  // namespace
}  // namespace quorvane::ui::test
