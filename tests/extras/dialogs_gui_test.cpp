/*
 * Drives the watermark dialog and the about window as a user would and checks what they show and
 * change. For the dialog, values go from a temporary settings file through ProfileFile into the
 * controls and SharedState, and are back in the file once the dialog has ended. The mode and the
 * path live in SharedState, so the tests read them there after a click or key. Screenshots are
 * saved only if ScreenshotPath gives a place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui_support.h"
#include "platform/profile_file.h"
#include "ui/about_window.h"
#include "ui/control_widgets.h"
#include "ui/watermark_dialog.h"

namespace {

using quorvane::platform::ProfileFile;
using quorvane::recording::SharedState;
using quorvane::ui::TForm6;

// A settings file in a temporary directory of its own, which QTemporaryDir removes together with
// the file when this object goes.
struct SettingsFile {
  explicit SettingsFile(const std::string& content) {
    path = dir.filePath(QStringLiteral("quorvane.ini")).toStdString();
    // Empty content creates no file at all; otherwise the temporary stream closes at the end of
    // the statement, so the text is written out before ProfileFile is given the path.
    if (!content.empty()) std::ofstream(path) << content;
  }
  std::string Read() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  QTemporaryDir dir;
  std::string path;
};

TEST(WatermarkDialog, LoadsTheModeAndWritesBothKeysAtExit) {
  struct Case {
    const char* file;
    int mode;     // after loading
    int checked;  // radio button 1..3
    const char* path;
    const char* saved;  // what the file holds afterwards
  };
  // A missing key or text that is no number gives mode 1, while 5 gives 0; the button checked is
  // the mode plus one.
  const Case cases[] = {
      {"", 1, 2, "", "shuiyingChose=1\nshuiyingFile=\n"},
      {"[cfg]\nshuiyingChose=5\n", 0, 1, "", "shuiyingChose=0\n"},
      {"[cfg]\nshuiyingChose=2\nshuiyingFile=/tmp/w.png\n", 2, 3, "/tmp/w.png",
       "shuiyingChose=2\nshuiyingFile=/tmp/w.png\n"},
      {"[cfg]\nshuiyingChose=abc\n", 1, 2, "", "shuiyingChose=1\n"},
      {"[cfg]\nshuiyingChose=0\n", 0, 1, "", "shuiyingChose=0\n"},
  };
  for (const Case& c : cases) {
    SettingsFile file(c.file);
    ProfileFile ini(file.path);
    SharedState state;
    // No case expects 9, so a matching mode proves that loading set it.
    state.WatermarkMode = 9;
    {
      // The inner block destroys the dialog before the file is read back, because the saved values
      // are expected only after its end.
      TForm6 dialog(state, ini);
      EXPECT_EQ(state.WatermarkMode, c.mode) << c.file;
      EXPECT_EQ(state.WatermarkFile, c.path) << c.file;
      QRadioButton* radios[] = {dialog.sRadioButton1, dialog.sRadioButton2, dialog.sRadioButton3};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(radios[i]->isChecked(), i + 1 == c.checked) << c.file;
      EXPECT_EQ(dialog.sEdit1->text().toStdString(), c.path);
    }
    EXPECT_NE(file.Read().find(c.saved), std::string::npos) << c.file << " -> " << file.Read();
  }
}

TEST(WatermarkDialog, ControlsChangeTheSharedValuesAtOnce) {
  SettingsFile file("");
  ProfileFile ini(file.path);
  SharedState state;
  TForm6 dialog(state, ini);
  EXPECT_EQ(dialog.size(), QSize(416, 133));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("水印设置"));
  EXPECT_EQ(dialog.sBitBtn1->geometry(), QRect(286, 85, 75, 25));
  EXPECT_EQ(dialog.sEdit1->geometry(), QRect(29, 88, 241, 21));
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_EQ(state.WatermarkMode, 1);

  // Choosing a file keeps the mode.
  dialog.chooseFile = [](QWidget*) { return QStringLiteral("/home/u/logo.png"); };
  QTest::mouseClick(dialog.sBitBtn1, Qt::LeftButton);
  EXPECT_EQ(state.WatermarkFile, "/home/u/logo.png");
  EXPECT_EQ(state.WatermarkMode, 1);
  dialog.chooseFile = [](QWidget*) { return QString(); };  // cancelled
  QTest::mouseClick(dialog.sBitBtn1, Qt::LeftButton);
  EXPECT_EQ(state.WatermarkFile, "/home/u/logo.png");

  // Mouse clicks set the mode.
  QTest::mouseClick(dialog.sRadioButton3, Qt::LeftButton);
  EXPECT_EQ(state.WatermarkMode, 2);
  QTest::mouseClick(dialog.sRadioButton1, Qt::LeftButton);
  EXPECT_EQ(state.WatermarkMode, 0);
  QTest::mouseClick(dialog.sRadioButton2, Qt::LeftButton);
  EXPECT_EQ(state.WatermarkMode, 1);

  // The arrow keys move the check: only the default watermark's button sets
  // the mode that way.
  dialog.sRadioButton2->setFocus();
  QTest::keyClick(dialog.sRadioButton2, Qt::Key_Down);
  EXPECT_TRUE(dialog.sRadioButton3->isChecked());
  EXPECT_EQ(state.WatermarkMode, 1);
  // Up goes from the third button to the second and then to the first; the mode was still 1
  // before, so the 0 comes from reaching the first button.
  QTest::keyClick(dialog.sRadioButton3, Qt::Key_Up);
  QTest::keyClick(dialog.sRadioButton2, Qt::Key_Up);
  EXPECT_TRUE(dialog.sRadioButton1->isChecked());
  EXPECT_EQ(state.WatermarkMode, 0);

  // Typing in the path box changes the file at every keystroke.
  dialog.sEdit1->clear();
  // These keystrokes leave /a and the next one adds b, so the shared path must follow without
  // Enter or a change of focus.
  QTest::keyClicks(dialog.sEdit1, "/a");
  EXPECT_EQ(state.WatermarkFile, "/a");
  QTest::keyClick(dialog.sEdit1, Qt::Key_B);
  EXPECT_EQ(state.WatermarkFile, "/ab");

  dialog.sEdit1->setText(QStringLiteral("/home/u/logo.png"));
  // Gives the screenshot a filled-in path and a checked third button.
  dialog.sRadioButton3->setChecked(true);
  QTest::mouseClick(dialog.sRadioButton3, Qt::LeftButton);
  const QString shot = extras_test::ScreenshotPath("watermark_dialog.png");
  if (!shot.isEmpty()) dialog.grab().save(shot);
}

TEST(AboutWindow, ShowsTheLogoNameAndDescription) {
  quorvane::ui::TForm5 about;
  EXPECT_EQ(about.size(), QSize(476, 244));
  EXPECT_EQ(about.windowTitle(), QStringLiteral("关于我们"));
  EXPECT_EQ(about.sImage1->geometry(), QRect(96, 16, 73, 66));
  // The logo is drawn larger than the 73 x 66 place it is shown in.
  EXPECT_EQ(quorvane::ui::TForm5::DrawLogo().size(), QSize(185, 155));
  EXPECT_EQ(about.sLabelFX1->text(), QStringLiteral("Quorvane"));
  EXPECT_TRUE(about.sLabelFX1->font().bold());
  EXPECT_EQ(about.sLabelFX1->font().pixelSize(), 29);
  EXPECT_NE(about.sLabelFX1->graphicsEffect(), nullptr);
  const QString text = about.sLabel1->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Quorvane能帮你声画同步录制 MP4、AVI、WMV 格式")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("下载即用\n\n\n系统支持:WIN7 WIN8 WIN10     x86&x64")));
  // The text ends with this mark, so a count of one means it is nowhere earlier in the
  // description.
  EXPECT_EQ(text.count(QStringLiteral("x86&x64")), 1);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  const QString shot = extras_test::ScreenshotPath("about_window.png");
  if (!shot.isEmpty()) about.grab().save(shot);
}

}  // namespace
