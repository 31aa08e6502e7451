/*
 * Gives the window tests a temporary program folder, live windows to click in, and checks on the
 * recordings they leave. A WindowSandbox fills the folder and points its shared state at it;
 * Open() then builds the windows on that state, and form1() is valid only between Open() and
 * Close(). Message boxes go through one process-wide handler, which the sandbox takes over for its
 * lifetime. The waiting helpers run the Qt event loop, so timers and repaints go on while a test
 * waits.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "platform/sound_sources.h"
#include "ui/level_meter.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

namespace quorvane::ui::test {

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  // QApplication keeps references to argc and argv, so both must live as long as it does; hence
  // the statics.
  static int argc = 1;
  static char name[] = "quorvane";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QApplication::setQuitOnLastWindowClosed(false);
  (void)app;
}

WindowSandbox::WindowSandbox() {
  EnsureApplication();
  // QFile::copy creates no folders, so Libs has to exist before the copy below.
  QDir(dir_.path()).mkpath(QStringLiteral("Libs"));
  QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/Libs/SoundTrack.dll"),
              QString::fromStdString(SoundTrackPath()));
  state.AppDir = AppDir();
  state.IniFile = IniPath();
  ini = std::make_unique<platform::ProfileFile>(state.IniFile);
  // The handler captures this, so the destructor must take it out again before the sandbox is
  // gone.
  SetMessageBoxHandler([this](QWidget*, const QString& text) { messages.push_back(text); });
}

WindowSandbox::~WindowSandbox() {
  // Closed while the handler is still in place, so a message raised on closing lands in messages.
  if (windows_) Close();
  SetMessageBoxHandler({});
}

std::string WindowSandbox::AppDir() const { return dir_.path().toStdString() + "/"; }
std::string WindowSandbox::IniPath() const { return AppDir() + "quorvane.ini"; }
std::string WindowSandbox::SoundTrackPath() const { return AppDir() + "Libs/SoundTrack.dll"; }

void WindowSandbox::WriteIni(const std::string& text) const {
  std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << "[cfg]\n" << text;
}

// Sections are not told apart: lines without "=" are skipped, and the last of two equal keys wins.
// The split is at the first "=", so "a=b=c" gives key "a" with value "b=c".
std::map<std::string, std::string> WindowSandbox::ReadIni() const {
  std::map<std::string, std::string> keys;
  std::ifstream in(IniPath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

void WindowSandbox::Open() {
  windows_ = std::make_unique<AppWindows>(state, *ini);
  form1().show();
  // A window the window manager never exposes makes every later click miss.
  if (!QTest::qWaitForWindowExposed(&form1())) ADD_FAILURE() << "the main window was not exposed";
}

void WindowSandbox::Close() {
  if (!windows_) return;
  // The window has to be alive to handle its close event, so this comes before the reset.
  form1().close();
  windows_.reset();
  QApplication::processEvents();
}

void ClickAt(QWidget* window, const QPoint& point) {
  QWidget* target = window->childAt(point);
  // ASSERT leaves only this function: the caller's test runs on, marked as failed.
  ASSERT_NE(target, nullptr) << "nothing at " << point.x() << "," << point.y();
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, point));
}

QPoint CentreIn(QWidget* window, QWidget* control) {
  return control->mapTo(window, control->rect().center());
}

void SaveScreenshot(const QPixmap& picture, const QString& name) {
  // Only on request, so a test run never changes the checked-in pictures.
  const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  const QString folder = QString::fromLocal8Bit(dir);
  QDir().mkpath(folder);
  EXPECT_TRUE(picture.save(folder + "/" + name)) << name.toStdString();
}

// The condition is tested before the deadline, so it is checked at least once even with 0 seconds.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  QDeadlineTimer deadline(seconds * 1000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

void SaveMainWindowWithLevel(QWidget* main_window, const QString& name) {
  if (std::getenv("QUORVANE_SCREENSHOT_DIR") == nullptr) return;
  auto* meter = main_window->findChild<LevelMeter*>(QStringLiteral("sLevelMeter"));
  ASSERT_NE(meter, nullptr);
  const auto sources = platform::ListSoundSources();
  ASSERT_TRUE(sources.has_value());
  std::optional<uint32_t> sine;
  // The device number handed to the meter is the source's position in this list.
  for (size_t i = 0; i < sources->size(); ++i)
    if ((*sources)[i].name == "sine") sine = static_cast<uint32_t>(i);
  ASSERT_TRUE(sine.has_value()) << "no sine source";
  const bool shown = main_window->isVisible();
  main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main_window));
  meter->SetDevice(sine);
  // The source hands over its sound in blocks: the picture is taken as one comes.
  EXPECT_TRUE(WaitFor([&] { return meter->level() > 0.2f; }, 5)) << "the bar did not move";
  SaveScreenshot(main_window->grab(), name);
  if (!shown) main_window->hide();
}

void WhenShown(QWidget* widget, std::function<void()> user) {
  auto* poll = new QTimer(widget);
  // As a child of the widget the timer dies with it, and it also fires in nested event loops such
  // as a dialog's.
  QObject::connect(poll, &QTimer::timeout, widget, [widget, poll, user = std::move(user)] {
    if (!widget->isVisible()) return;
    // Stopped before user() runs, because user may spin the event loop itself and a further
    // timeout would start it again.
    poll->stop();
    poll->deleteLater();
    user();
  });
  poll->start(30);
}

VideoProbe ProbeVideo(const QString& file) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height:format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1"), file});
  VideoProbe probe;
  // On failure or timeout the probe goes back with ok still false.
  if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return probe;
  for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
    const QString value = line.section('=', 1).trimmed();
    if (line.startsWith(QStringLiteral("codec_name="))) probe.codec = value;
    if (line.startsWith(QStringLiteral("width="))) probe.width = value.toInt();
    if (line.startsWith(QStringLiteral("height="))) probe.height = value.toInt();
    if (line.startsWith(QStringLiteral("duration="))) probe.duration = value.toDouble();
  }
  // A duration that is missing or not a number, such as "N/A", reads as 0 and leaves ok false.
  probe.ok = !probe.codec.isEmpty() && probe.duration > 0;
  return probe;
}

// A folder that does not exist gives an empty list.
QStringList Recordings(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.avi"), QStringLiteral("*.wmv")},
                                QDir::Files);
}

}  // namespace quorvane::ui::test
