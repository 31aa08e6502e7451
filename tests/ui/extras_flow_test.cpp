// The extras through the real main window, driven as a user would through
// XTest: the global hotkeys running a whole recording while another window has
// the focus; a region dragged on the overlay and recorded, with the mouse
// picture for a held button and a chosen watermark in its frames; a
// watermark too large for the area left out. The files are checked with the
// ffmpeg command-line tools.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "platform/screen_source.h"
#include "support/fake_input.h"
#include "ui/click_highlight.h"
#include "ui/control_widgets.h"
#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui/region_overlay.h"
#include "ui/watermark_dialog.h"
#include "ui_test_support.h"

// Xlib after Qt: its macros (KeyPress, None, ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorvane::ui::test {
namespace {

using quorvane::testing::FakeInput;

// Decodes the video with the ffmpeg tool into RGB pictures of `size`, after
// `filters` (which must end at that size).
std::vector<QImage> DecodeFrames(const QString& file, const QStringList& seek, const QString& filters,
                                 const QSize& size, int maxFrames) {
  QProcess ffmpeg;
  QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
  args << seek << QStringLiteral("-i") << file << QStringLiteral("-vf")
       << QStringLiteral("format=rgb24,") + filters << QStringLiteral("-frames:v")
       << QString::number(maxFrames) << QStringLiteral("-f") << QStringLiteral("rawvideo")
       << QStringLiteral("-pix_fmt") << QStringLiteral("rgb24") << QStringLiteral("-");
  ffmpeg.start(QStringLiteral("ffmpeg"), args);
  std::vector<QImage> frames;
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return frames;
  }
  const QByteArray bytes = ffmpeg.readAllStandardOutput();
  const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
  for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    QImage image(reinterpret_cast<const uchar*>(bytes.constData() + at), size.width(), size.height(),
                 size.width() * 3, QImage::Format_RGB888);
    frames.push_back(image.copy());
  }
  return frames;
}

QImage FrameAt(const QString& file, double seconds, const QSize& size) {
  const std::vector<QImage> frames =
      DecodeFrames(file, {QStringLiteral("-ss"), QString::number(seconds)}, QStringLiteral("null"), size, 1);
  return frames.empty() ? QImage() : frames.front();
}

int Distance2(QRgb a, QRgb b) {
  const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
  return r * r + g * g + bl * bl;
}

// A colour well away from the scene's: the watermark pictures are made of it.
const QRgb kMagenta = qRgb(255, 0, 255);

bool IsMagenta(QRgb c) { return Distance2(c, kMagenta) < 70 * 70; }

// A PNG of one opaque colour.
QString WritePng(const QString& folder, const QString& name, const QSize& size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(kMagenta);
  const QString path = folder + "/" + name;
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// A frameless window at a fixed place, painted in square blocks whose colour
// `colourAt` gives for the block's top-left screen point.
class Scene : public QWidget {
 public:
  static constexpr int kBlock = 50;

  Scene(const QRect& geometry, std::function<QRgb(int x, int y)> colourAt)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), colourAt_(std::move(colourAt)) {
    setGeometry(geometry);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int y = 0; y < height(); y += kBlock) {
      for (int x = 0; x < width(); x += kBlock) {
        const QPoint screen = mapToGlobal(QPoint(x, y));
        p.fillRect(x, y, kBlock, kBlock, QColor(colourAt_(screen.x(), screen.y())));
      }
    }
  }

 private:
  std::function<QRgb(int, int)> colourAt_;
};

void ClickButton(TForm1& w, QPushButton* button) { ClickAt(w.client(), CentreIn(w.client(), button)); }

TEST(ExtrasFlow, HotkeysRecordPauseAndStopWhileAnotherWindowHasTheFocus) {
  WindowSandbox box;
  const QString folder = QString::fromStdString(box.AppDir()) + "videos";
  // A custom watermark as wide as half the screen: too large, so none.
  const QString big = WritePng(QString::fromStdString(box.AppDir()), QStringLiteral("big.png"), {960, 40});
  box.WriteIni("savedir=" + folder.toStdString() + "\nshuiyingChose=2\nshuiyingFile=" + big.toStdString() +
               "\n");
  box.Open();
  TForm1& w = box.form1();
  box.windows().Form4()->Timer1->setInterval(50);
  const QRgb sceneColour = qRgb(40, 90, 200);
  Scene other(QRect(0, 0, 1920, 1080), [&](int, int) { return sceneColour; });
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << "another window has the focus";
  FakeInput input;
  input.MoveTo(1700, 900);

  input.Chord({"Alt_L", "F1"});
  ASSERT_TRUE(WaitFor([&] { return w.sBitBtn1->text() == QStringLiteral("暂停"); }, 30));
  QElapsedTimer part;
  part.start();
  EXPECT_TRUE(w.isMinimized()) << "the application minimises itself for the countdown";
  ASSERT_TRUE(w.encoder().Working());
  QTest::qWait(2000);

  input.Chord({"Alt_L", "F1"});
  ASSERT_TRUE(WaitFor([&] { return w.sBitBtn1->text() == QStringLiteral("继续"); }, 10));
  qint64 recordedMs = part.elapsed();
  EXPECT_EQ(w.pauseFlag(), 1);
  QTest::qWait(1500);
  input.Chord({"Alt_L", "F1"});
  ASSERT_TRUE(WaitFor([&] { return w.sBitBtn1->text() == QStringLiteral("暂停"); }, 10));
  part.restart();
  EXPECT_EQ(w.pauseFlag(), 0);
  QTest::qWait(1500);

  input.Chord({"Alt_L", "F2"});
  ASSERT_TRUE(WaitFor([&] { return !w.encoder().Working(); }, 30));
  recordedMs += part.elapsed();
  EXPECT_TRUE(WaitFor([&] { return !w.isMinimized(); }, 5)) << "the stop hotkey restores the window";
  EXPECT_EQ(w.sBitBtn1->text(), "录制");
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  EXPECT_TRUE(box.messages.empty()) << box.messages.front().toStdString();

  const QStringList files = Recordings(folder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString file = folder + "/" + files.front();
  const VideoProbe probe = ProbeVideo(file);
  EXPECT_EQ(probe.width, 1920);
  EXPECT_EQ(probe.height, 1080);
  // The paused second and a half is not in the file.
  EXPECT_NEAR(probe.duration, recordedMs / 1000.0, 0.5);

  // The too-large watermark is left out: the top right shows the scene.
  const QImage frame = FrameAt(file, 1.0, {1920, 1080});
  ASSERT_FALSE(frame.isNull());
  int magenta = 0;
  for (int y = 0; y < 80; y += 2) {
    for (int x = 900; x < 1920; x += 2) magenta += IsMagenta(frame.pixel(x, y));
  }
  EXPECT_EQ(magenta, 0);
  EXPECT_LT(Distance2(frame.pixel(1880, 30), sceneColour), 40 * 40);
  box.Close();
}

// The region scene: blocks of five colours, neighbours always different.
QRgb BlockColour(int x, int y) {
  static const QRgb palette[] = {qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 60, 220), qRgb(230, 220, 40),
                                 qRgb(240, 240, 240)};
  return palette[(x / Scene::kBlock + 2 * (y / Scene::kBlock)) % 5];
}

// Picture pixels whose four neighbours share their colour, so that the
// colour subsampling of the video leaves them alone.
std::vector<QPoint> InteriorPixels(const QImage& picture, QRgb colour) {
  std::vector<QPoint> points;
  auto is = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return false;
    const QRgb p = picture.pixel(x, y);
    return qAlpha(p) == 255 && Distance2(p, colour) < 12 * 12;
  };
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (is(x, y) && is(x - 1, y) && is(x + 1, y) && is(x, y - 1) && is(x, y + 1)) points.push_back({x, y});
    }
  }
  return points;
}

bool IsOrange(QRgb c) { return qRed(c) > 190 && qGreen(c) > 80 && qGreen(c) < 190 && qBlue(c) < 110; }

TEST(ExtrasFlow, RegionRecordingShowsTheAreaTheHeldButtonAndTheWatermark) {
  WindowSandbox box;
  const QString folder = QString::fromStdString(box.AppDir()) + "videos";
  const QString logo = WritePng(QString::fromStdString(box.AppDir()), QStringLiteral("logo.png"), {64, 48});
  box.WriteIni("savedir=" + folder.toStdString() + "\n");
  box.Open();
  TForm1& w = box.form1();
  TForm3* overlay = box.windows().Form3();
  TForm6* dialog = box.windows().Form6();
  box.windows().Form4()->Timer1->setInterval(50);
  EXPECT_TRUE(w.sCheckBox1->isChecked()) << "the pointer is recorded";

  // The custom watermark through the dialog's own controls.
  WhenShown(dialog, [&] {
    dialog->chooseFile = [logo](QWidget*) { return logo; };
    QTest::mouseClick(dialog->sBitBtn1, Qt::LeftButton);
    QTest::mouseClick(dialog->sRadioButton3, Qt::LeftButton);
    dialog->close();
  });
  w.N5->trigger();
  EXPECT_EQ(box.state.WatermarkMode, 2);
  EXPECT_EQ(box.state.WatermarkFile, logo.toStdString());

  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton2));
  ASSERT_EQ(box.state.CaptureMode, 1);
  Scene scene(QRect(0, 0, 1000, 1080), BlockColour);
  scene.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
  QTest::qWait(200);
  FakeInput input;

  {
    SCOPED_TRACE("Esc on the overlay records nothing");
    int countdowns = 0;
    QObject::connect(box.windows().Form4(), &TForm4::numberShown, &w, [&] { ++countdowns; });
    WhenShown(overlay, [&] {
      QTest::qWait(200);
      input.Chord({"Escape"});
    });
    ClickButton(w, w.sBitBtn1);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(countdowns, 0);
    EXPECT_FALSE(w.encoder().Working());
    EXPECT_TRUE(w.sBitBtn1->isEnabled());
    EXPECT_EQ(w.sBitBtn1->text(), "录制");
    EXPECT_TRUE(Recordings(folder).isEmpty());
  }

  QString label;
  WhenShown(overlay, [&] {
    QTest::qWait(200);
    input.MoveTo(100, 50);
    input.Button(1, true);
    input.MoveTo(700, 400);
    input.MoveTo(1466, 818);
    QLabel* size = overlay->sizeLabel();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return size->isVisible() && size->text().startsWith(QStringLiteral("1366x768")); }, 5000));
    label = size->isVisible() ? size->text() : QString();
    input.Button(1, false);
  });
  ClickButton(w, w.sBitBtn1);  // returns with the recording running
  EXPECT_EQ(label, QStringLiteral("1366x768  683:384  [16:9]1366x768   [9:16]1366x2428"));
  EXPECT_EQ(box.state.CaptureRect.left, 100);
  EXPECT_EQ(box.state.CaptureRect.top, 50);
  EXPECT_EQ(box.state.CaptureRect.right, 1466);
  EXPECT_EQ(box.state.CaptureRect.bottom, 818);
  ASSERT_TRUE(w.encoder().Working());

  // A spot of bare desktop inside the area, away from every window of ours.
  const QPoint spot(1200, 400);
  input.MoveTo(spot.x(), spot.y());
  platform::CursorImage plain;
  {
    long error = 0;
    auto source = platform::ScreenSource::Open(0, false, &error);
    ASSERT_NE(source, nullptr);
    const platform::CursorImage* image = nullptr;
    int x = 0, y = 0;
    ASSERT_TRUE(source->Pointer(&image, &x, &y));
    EXPECT_EQ(QPoint(x, y), spot);
    plain = *image;
  }
  QTest::qWait(1000);
  input.Button(1, true);
  QTest::qWait(1200);
  input.Button(1, false);
  QTest::qWait(1000);
  ClickButton(w, w.sBitBtn2);
  ASSERT_FALSE(w.encoder().Working());
  EXPECT_TRUE(box.messages.empty()) << box.messages.front().toStdString();

  const QStringList files = Recordings(folder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString file = folder + "/" + files.front();
  const VideoProbe probe = ProbeVideo(file);
  EXPECT_EQ(probe.width, 1366);
  EXPECT_EQ(probe.height, 768);

  {
    SCOPED_TRACE("the frames show the screen area, with the watermark at the top right");
    const QImage frame = FrameAt(file, 0.4, {1366, 768});
    ASSERT_FALSE(frame.isNull());
    // Points a few pixels either side of the scene's block edges: an area
    // shifted by as little as that shows other colours.
    for (int sx : {106, 144, 156, 494, 506, 944, 956, 994}) {
      for (int sy : {56, 94, 106, 394, 406, 806}) {
        const QRgb got = frame.pixel(sx - 100, sy - 50);
        EXPECT_LT(Distance2(got, BlockColour(sx, sy)), 60 * 60)
            << "screen " << sx << "," << sy << " got " << qRed(got) << "," << qGreen(got) << ","
            << qBlue(got);
      }
    }
    // The 64 x 48 picture 10 pixels from the right and top edges.
    const QRect mark(1366 - 10 - 64, 10, 64, 48);
    for (const QPoint& p :
         {mark.topLeft() + QPoint(3, 3), mark.topRight() + QPoint(-3, 3), mark.bottomLeft() + QPoint(3, -3),
          mark.bottomRight() + QPoint(-3, -3), mark.center()}) {
      EXPECT_TRUE(IsMagenta(frame.pixel(p))) << "inside at " << p.x() << "," << p.y();
    }
    for (const QPoint& p : {mark.topLeft() + QPoint(-4, 20), mark.topRight() + QPoint(5, 20),
                            mark.topLeft() + QPoint(20, -5), mark.bottomLeft() + QPoint(20, 5)}) {
      EXPECT_FALSE(IsMagenta(frame.pixel(p))) << "outside at " << p.x() << "," << p.y();
    }
  }

  {
    SCOPED_TRACE("the held left button shows the mouse picture at the pointer");
    // The picture takes the place of the real pointer's image: its top-left
    // corner is the pointer position less the real pointer's hotspot.
    const QPoint at = spot - QPoint(100, 50) - QPoint(plain.xhot, plain.yhot);
    constexpr int kMargin = 8;
    const QRect crop(at.x() - kMargin, at.y() - kMargin, 32 + 2 * kMargin, 32 + 2 * kMargin);
    const std::vector<QImage> frames = DecodeFrames(
        file, {},
        QStringLiteral("crop=%1:%2:%3:%4").arg(crop.width()).arg(crop.height()).arg(crop.x()).arg(crop.y()),
        crop.size(), 1000);
    ASSERT_GT(frames.size(), 20u);
    const QImage picture = DrawMousePicture(1).convertToFormat(QImage::Format_ARGB32);
    const std::vector<QPoint> orange = InteriorPixels(picture, qRgb(0xFF, 0x8A, 0x1C));
    const std::vector<QPoint> body = InteriorPixels(picture, qRgb(0xA8, 0xD8, 0xF8));
    ASSERT_GE(orange.size(), 6u);
    ASSERT_GT(body.size(), 10u);
    auto share = [&](const QImage& f, const std::vector<QPoint>& points, auto&& test) {
      int hits = 0;
      for (const QPoint& p : points) hits += test(f.pixel(p + QPoint(kMargin, kMargin)));
      return double(hits) / double(points.size());
    };
    QString sequence;
    for (const QImage& f : frames) {
      int anyOrange = 0;
      for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) anyOrange += IsOrange(f.pixel(x, y));
      }
      const bool mouse =
          share(f, orange, IsOrange) > 0.8 &&
          share(f, body, [](QRgb c) { return Distance2(c, qRgb(0xA8, 0xD8, 0xF8)) < 50 * 50; }) > 0.8;
      sequence += mouse ? 'M' : anyOrange == 0 ? 'P' : '?';
    }
    // Plain pointer, the mouse picture while the button is held, then the
    // plain pointer again.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^P{5,}M{5,}P{5,}$")).match(sequence).hasMatch())
        << sequence.toStdString();
    // The plain frames show the real pointer where it is.
    std::vector<QPoint> opaque;
    for (int y = 0; y < plain.height && y < 32; ++y) {
      for (int x = 0; x < plain.width && x < 32; ++x) {
        if ((plain.argb[size_t(y) * plain.width + x] >> 24) == 0xFF) opaque.push_back({x, y});
      }
    }
    if (!opaque.empty()) {
      const QImage& last = frames.back();
      const QPoint shift = spot - QPoint(100, 50) - QPoint(plain.xhot, plain.yhot) - crop.topLeft();
      int close = 0;
      for (const QPoint& p : opaque) {
        const QRgb want = plain.argb[size_t(p.y()) * plain.width + p.x()];
        close += std::abs(qGray(last.pixel(p + shift)) - qGray(want)) < 60;
      }
      EXPECT_GT(double(close) / double(opaque.size()), 0.75);
    }
  }

  box.Close();
  const auto keys = box.ReadIni();
  EXPECT_EQ(keys.at("shuiyingChose"), "2");
  EXPECT_EQ(keys.at("shuiyingFile"), logo.toStdString());
}

}  // namespace
}  // namespace quorvane::ui::test
