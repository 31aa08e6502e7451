#include "gui_support.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

// Xlib after Qt: its macros (KeyPress, None, ...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace extras_test {

namespace {

class ApplicationEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "extras_gui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

FakeInput::FakeInput() : display_(XOpenDisplay(nullptr)) {}

FakeInput::~FakeInput() {
  if (display_) XCloseDisplay(display_);
}

void FakeInput::Flush() {
  XSync(display_, False);
  Settle(30);
}

void FakeInput::MoveTo(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Flush();
}

void FakeInput::Button(int button, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  Flush();
}

void FakeInput::Key(const char* keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  Flush();
}

void FakeInput::Chord(std::initializer_list<const char*> keysyms) {
  for (const char* k : keysyms) Key(k, true);
  for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) Key(*it, false);
}

void Settle(int ms) { QTest::qWait(ms); }

QString ScreenshotPath(const char* file) {
  const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
  if (!dir || !*dir) return {};
  QDir().mkpath(QString::fromLocal8Bit(dir));
  return QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(file));
}

}  // namespace extras_test
