// The windows on a scaled X11 desktop, as users of high-resolution screens
// get it: Xft.dpi set in the X resources (192 at 200 %, 144 at 150 %), so Qt
// draws every window larger while the screen, the capture and the recorded
// area stay in the screen's own pixels. A region dragged on the overlay and
// a window picked by a click are recorded exactly, pixel for pixel.
// Each test makes its own application object, after setting the resource.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/x11/x11_top_windows.h"
#include "support/fake_input.h"
#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui/region_overlay.h"
#include "ui_test_support.h"

// Xlib after Qt: its macros (KeyPress, None, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorvane::ui::test {
namespace {

using quorvane::testing::FakeInput;

// Sets Xft.dpi in the X server's resources, then makes the application
// object; puts the resources back and ends the application when it goes.
class ScaledApplication {
 public:
  explicit ScaledApplication(int dpi) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const char* old = XResourceManagerString(display_);
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    Store(old_ + "\nXft.dpi:\t" + std::to_string(dpi) + "\n");
    static int argc = 1;
    static char name[] = "quorvane";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setQuitOnLastWindowClosed(false);
  }
  ~ScaledApplication() {
    delete app_;
    if (display_ == nullptr) return;
    if (had_) {
      Store(old_);
    } else {
      XDeleteProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER);
      XSync(display_, False);
    }
    XCloseDisplay(display_);
  }
  ScaledApplication(const ScaledApplication&) = delete;
  ScaledApplication& operator=(const ScaledApplication&) = delete;

 private:
  void Store(const std::string& text) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display_, False);
  }

  Display* display_;
  bool had_ = false;
  std::string old_;
  QApplication* app_ = nullptr;
};

constexpr int kBlock = 50;  // screen pixels

// Blocks of five colours, neighbours always different, laid out in the
// screen's pixels.
QRgb BlockColour(int x, int y) {
  static const QRgb palette[] = {qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 60, 220), qRgb(230, 220, 40),
                                 qRgb(240, 240, 240)};
  return palette[(x / kBlock + 2 * (y / kBlock)) % 5];
}

// A frameless window painted in screen pixels: `colourAt` gives the colour
// of each screen pixel, in blocks of kBlock.
class Scene : public QWidget {
 public:
  Scene(const QRect& screenPixels, std::function<QRgb(int, int)> colourAt)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
        pixels_(screenPixels),
        colourAt_(std::move(colourAt)) {
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    setGeometry(QRect(qRound(pixels_.x() / ratio), qRound(pixels_.y() / ratio),
                      qRound(pixels_.width() / ratio), qRound(pixels_.height() / ratio)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    p.scale(1 / ratio, 1 / ratio);  // from here on in the screen's pixels
    const QPoint origin = pixels_.topLeft();
    for (int y = 0; y < pixels_.height(); y += kBlock) {
      for (int x = 0; x < pixels_.width(); x += kBlock) {
        p.fillRect(x, y, kBlock, kBlock, QColor(colourAt_(origin.x() + x, origin.y() + y)));
      }
    }
  }

 private:
  QRect pixels_;
  std::function<QRgb(int, int)> colourAt_;
};

int Distance2(QRgb a, QRgb b) {
  const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
  return r * r + g * g + bl * bl;
}

// One frame of a recording, decoded with the ffmpeg tool.
QImage FrameAt(const QString& file, double seconds, const QSize& size) {
  QProcess ffmpeg;
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds),
       QStringLiteral("-i"), file, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
       QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
  const QByteArray bytes = ffmpeg.readAllStandardOutput();
  if (bytes.size() < qsizetype(size.width()) * size.height() * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(),
                size.width() * 3, QImage::Format_RGB888)
      .copy();
}

QPixmap ScreenPicture() { return QGuiApplication::primaryScreen()->grabWindow(0); }

// Records a region chosen on the overlay by `pick` (which gets the input)
// with the main window's own buttons; returns the file.
QString RecordRegion(WindowSandbox& box, const std::function<void(FakeInput&, TForm3&)>& pick) {
  TForm1& w = box.form1();
  TForm3* overlay = box.windows().Form3();
  FakeInput input;
  WhenShown(overlay, [&] {
    QTest::qWait(300);
    pick(input, *overlay);
  });
  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn1));  // returns with the recording running
  if (!w.encoder().Working()) return {};
  QTest::qWait(1500);
  ClickAt(w.client(), CentreIn(w.client(), w.sBitBtn2));
  const QString folder = QString::fromStdString(box.AppDir()) + "videos";
  const QStringList files = Recordings(folder);
  return files.size() == 1 ? folder + "/" + files.front() : QString();
}

void OpenInRegionMode(WindowSandbox& box) {
  box.WriteIni("savedir=" + box.AppDir() + "videos\n");
  box.Open();
  box.windows().Form4()->Timer1->setInterval(50);
  TForm1& w = box.form1();
  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton2));
  ASSERT_EQ(box.state.CaptureMode, 1);
}

struct Scale {
  int dpi;
  const char* name;
};

class ScaledRegion : public ::testing::TestWithParam<Scale> {};

TEST_P(ScaledRegion, ADragOnTheOverlayRecordsExactlyThatScreenArea) {
  ScaledApplication app(GetParam().dpi);
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  ASSERT_DOUBLE_EQ(ratio, GetParam().dpi / 96.0) << "Qt follows Xft.dpi";
  WindowSandbox box;
  OpenInRegionMode(box);
  const bool pictures = GetParam().dpi == 192;
  if (pictures) SaveScreenshot(box.form1().grab(), QStringLiteral("main_window_200.png"));
  Scene scene(QRect(0, 0, 1920, 1080), BlockColour);
  scene.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
  QTest::qWait(200);

  QString label;
  QPoint labelAt;
  QImage picture;
  TForm4* countdown = box.windows().Form4();
  if (pictures) {
    QObject::connect(countdown, &TForm4::numberShown, countdown, [countdown](const QString& text) {
      if (text != QStringLiteral("5")) return;
      countdown->Timer1->setInterval(1000);
      QTimer::singleShot(400, countdown, [countdown] {
        const qreal r = countdown->devicePixelRatioF();
        const QRect g = countdown->geometry();
        SaveScreenshot(ScreenPicture().copy(QRect(qRound(g.x() * r), qRound(g.y() * r), qRound(g.width() * r),
                                                  qRound(g.height() * r))),
                       QStringLiteral("countdown_200.png"));
        countdown->Timer1->setInterval(50);
      });
    });
  }
  const QString file = RecordRegion(box, [&](FakeInput& input, TForm3& overlay) {
    picture = overlay.picture().copy();
    input.MoveTo(100, 50);
    input.Button(1, true);
    input.MoveTo(700, 400);
    input.MoveTo(1466, 818);
    QLabel* size = overlay.sizeLabel();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return size->isVisible() && size->text().startsWith(QStringLiteral("1366x768")); }, 5000));
    label = size->text();
    labelAt = size->mapToGlobal(QPoint(0, 0));
    if (pictures) {
      QTest::qWait(200);
      SaveScreenshot(ScreenPicture(), QStringLiteral("region_overlay_200.png"));
    }
    input.Button(1, false);
  });
  EXPECT_EQ(picture.size(), QSize(1920, 1080)) << "the frozen picture has the screen's pixels";
  EXPECT_EQ(label, QStringLiteral("1366x768  683:384  [16:9]1366x768   [9:16]1366x2428"));
  EXPECT_EQ(labelAt, QPoint(qRound(100 / ratio), qRound(50 / ratio))) << "at the corner of the rubber band";
  EXPECT_EQ(box.state.CaptureRect.left, 100);
  EXPECT_EQ(box.state.CaptureRect.top, 50);
  EXPECT_EQ(box.state.CaptureRect.right, 1466);
  EXPECT_EQ(box.state.CaptureRect.bottom, 818);
  ASSERT_FALSE(file.isEmpty());
  EXPECT_TRUE(box.messages.empty()) << box.messages.front().toStdString();

  const VideoProbe probe = ProbeVideo(file);
  EXPECT_EQ(probe.width, 1366);
  EXPECT_EQ(probe.height, 768);
  const QImage frame = FrameAt(file, 0.4, {1366, 768});
  ASSERT_FALSE(frame.isNull());
  // Points a few pixels either side of the scene's block edges: an area
  // shifted or scaled by as little as that shows other colours.
  for (int sx : {106, 144, 156, 494, 506, 944, 956, 1394, 1456}) {
    for (int sy : {56, 94, 106, 394, 406, 806}) {
      const QRgb got = frame.pixel(sx - 100, sy - 50);
      EXPECT_LT(Distance2(got, BlockColour(sx, sy)), 60 * 60)
          << "screen " << sx << "," << sy << " got " << qRed(got) << "," << qGreen(got) << "," << qBlue(got);
    }
  }
  box.Close();
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledRegion,
                         ::testing::Values(Scale{192, "200Percent"}, Scale{144, "150Percent"}),
                         [](const ::testing::TestParamInfo<Scale>& p) { return std::string(p.param.name); });

TEST(ScaledWindowPick, AClickOnAWindowAt200PercentRecordsThatWindowsRectangle) {
  ScaledApplication app(192);
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  WindowSandbox box;
  OpenInRegionMode(box);
  // A plain backdrop, and on it one frameless window of one colour at
  // screen pixels (400, 300), 1000 x 600.
  Scene backdrop(QRect(0, 0, 1920, 1080), [](int, int) { return qRgb(240, 240, 240); });
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  const QRgb blue = qRgb(40, 60, 220);
  Scene target(QRect(400, 300, 1000, 600), [blue](int, int) { return blue; });
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  QTest::qWait(300);
  platform::XDisplayConnection x;
  const auto rect = platform::GetWholeWindowRect(x.get(), target.winId());
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->left, 400);
  EXPECT_EQ(rect->top, 300);
  EXPECT_EQ(rect->right, 1400);
  EXPECT_EQ(rect->bottom, 900);

  const QString file = RecordRegion(box, [](FakeInput& input, TForm3&) {
    // Over the window's lower right part: at half these numbers, which a
    // logical position would give, there is only the backdrop.
    input.MoveTo(1300, 800);
    input.MoveTo(1301, 800);
    input.Button(1, true);
    input.Button(1, false);
  });
  EXPECT_TRUE(box.state.CaptureReady);
  EXPECT_EQ(box.state.CaptureRect.left, 400);
  EXPECT_EQ(box.state.CaptureRect.top, 300);
  EXPECT_EQ(box.state.CaptureRect.right, 1400);
  EXPECT_EQ(box.state.CaptureRect.bottom, 900);
  ASSERT_FALSE(file.isEmpty());
  const VideoProbe probe = ProbeVideo(file);
  EXPECT_EQ(probe.width, 1000);
  EXPECT_EQ(probe.height, 600);
  const QImage frame = FrameAt(file, 0.4, {1000, 600});
  ASSERT_FALSE(frame.isNull());
  for (const QPoint& p : {QPoint(2, 2), QPoint(997, 2), QPoint(2, 597), QPoint(997, 597), QPoint(500, 300)}) {
    EXPECT_LT(Distance2(frame.pixel(p), blue), 40 * 40) << "at " << p.x() << "," << p.y();
  }
  box.Close();
}

}  // namespace
}  // namespace quorvane::ui::test
