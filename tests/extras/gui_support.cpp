/*
 * Creates one QApplication before the tests and deletes it after them, through a googletest
 * environment registered during static initialisation, and holds the helpers for waiting and for
 * screenshot paths.
 */
#include "gui_support.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

namespace extras_test {

namespace {

class ApplicationEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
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

void Settle(int ms) { QTest::qWait(ms); }

QString ScreenshotPath(const char* file) {
  const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
  if (!dir || !*dir) return {};
  QDir().mkpath(QString::fromLocal8Bit(dir));
  return QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(file));
}

}  // namespace extras_test
