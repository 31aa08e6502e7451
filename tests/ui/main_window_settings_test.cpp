// The main window at start-up and close: its layout, the state it starts in
// without a settings file, every stored-value rule as the window applies it,
// and what it writes back.
#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "platform/videos_folder.h"
#include "ui/control_widgets.h"
#include "ui/hotkey_edit.h"
#include "ui/main_window.h"
#include "ui/preview_window.h"
#include "ui/theme.h"
#include "ui/watermark_dialog.h"
#include "ui_test_support.h"

namespace quorvane::ui::test {
namespace {

// Opens a real main window inside a WindowSandbox and compares three things: the controls, the
// shared state behind them, and the settings file written at close. Device lists and stored
// settings go in before Open, because the checks right after it expect them applied. The file is
// read back only after Close, since that is when the values are saved. The last two tests leave
// that path: one makes the save fail, the other calls the encoder's progress and start callbacks
// directly.
const std::vector<std::string> kNoCamera;
const std::vector<std::string> kTwoCameras = {"video=Cam A", "video=Cam B"};
const std::vector<std::string> kNoAudio;
// Entry 0 is the choice to record no sound, so the microphone sits at index 1. The camera list has
// no such entry: there index 0 is already a camera, and -1 means none.
const std::vector<std::string> kOneMicrophone = {"不录制任何声音", "audio=Mic"};

// One row of the expected layout. The name is the Qt object name the control is looked up by, so
// renaming a control breaks its row.
struct Placement {
  const char* name;
  QRect geometry;  // in its parent: the client area or its group box
  // Null for controls without a fixed text, such as combo boxes and edits; the text check is then
  // skipped.
  const char* caption;
};

TEST(MainWindow, FirstRunLayoutStateAndAllKeysWrittenAtClose) {
  WindowSandbox box;
  box.state.VideoDevices = kNoCamera;
  box.state.AudioDevices = kOneMicrophone;
  // Preselects the microphone, entry 1 of the list, before the window opens; the state, the box
  // and the saved AudioChoseId are all expected to keep it.
  box.state.AudioDeviceIndex = 1;
  box.Open();
  TForm1& w = box.form1();

  EXPECT_EQ(w.windowTitle(), "Quorvane");
  EXPECT_EQ(w.client()->size(), QSize(663, 465));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size";

  const Placement placements[] = {
      {"sGroupBox1", {8, 8, 321, 73}, "视频选项"},     {"sRadioButton1", {16, 40, 47, 17}, "全屏"},
      {"sRadioButton2", {129, 40, 47, 17}, "区域"},    {"sRadioButton3", {242, 40, 59, 17}, "摄像头"},
      {"sGroupBox2", {334, 8, 321, 73}, "输出格式"},   {"sRadioButton4", {16, 40, 43, 17}, "MP4"},
      {"sRadioButton5", {132, 40, 40, 17}, "AVI"},     {"sRadioButton6", {248, 40, 47, 17}, "WMV"},
      {"sGroupBox3", {8, 87, 648, 73}, "音频选项"},    {"sLabel5", {16, 38, 48, 13}, "设备选择"},
      {"sComboBox2", {93, 34, 540, 21}, nullptr},      {"sGroupBox7", {8, 166, 648, 73}, "视频选项"},
      {"sLabel6", {16, 38, 48, 13}, "设备选择"},       {"sComboBox1", {93, 35, 540, 21}, nullptr},
      {"sGroupBox4", {8, 253, 233, 73}, "画质设置"},   {"sRadioButton11", {13, 40, 47, 17}, "标清"},
      {"sRadioButton12", {88, 40, 47, 17}, "高清"},    {"sRadioButton13", {160, 40, 47, 17}, "原画"},
      {"sGroupBox8", {247, 253, 167, 73}, "帧率设置"}, {"sComboBox3", {26, 37, 71, 21}, nullptr},
      {"sLabel7", {104, 40, 26, 13}, "FPS"},  // room for the text at 200 %
      {"sGroupBox6", {420, 253, 235, 73}, "热键设置"}, {"sLabel3", {24, 24, 52, 13}, "开始/暂停"},
      {"HotKey1", {24, 42, 89, 19}, nullptr},          {"sLabel4", {136, 24, 24, 13}, "结束"},
      {"HotKey2", {136, 42, 89, 19}, nullptr},         {"sGroupBox5", {8, 332, 647, 73}, "保存到文件夹"},
      {"sEdit1", {16, 40, 401, 21}, nullptr},          {"sButton1", {432, 38, 75, 25}, "更改目录"},
      {"sButton2", {528, 38, 86, 25}, "打开文件夹"},   {"sLabel1", {16, 431, 52, 13}, "录制时长:"},
      {"sLabel2", {71, 428, 79, 19}, "00:00:00"},  // the same
      {"sTrackBar1", {250, 427, 79, 28}, nullptr},     {"sCheckBox1", {347, 431, 73, 17}, "录制鼠标"},
      {"sBitBtn3", {436, 422, 66, 31}, "预览"},        {"sBitBtn1", {512, 422, 66, 31}, "录制"},
      {"sBitBtn2", {587, 422, 66, 31}, "结束"},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    // The search goes through all descendants, so controls inside group boxes are found by name as
    // well.
    auto* control = w.findChild<QWidget*>(QString::fromUtf8(p.name));
    // Must be an ASSERT: the next lines dereference the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), p.geometry);
    // Geometry is relative to the parent, so the numbers mean something only if the parent is the
    // client area or a group box. A control moved into another container fails here even if its
    // numbers still match.
    EXPECT_TRUE(control->parentWidget() == w.client() ||
                qobject_cast<QGroupBox*>(control->parentWidget()) != nullptr);
    if (p.caption == nullptr) continue;
    QString text;
    // At most one of the three casts succeeds. Radio buttons, check boxes and push buttons all go
    // through QAbstractButton; a captioned control of another kind leaves the text empty and fails
    // the comparison.
    if (auto* g = qobject_cast<QGroupBox*>(control)) text = g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(control)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(control)) text = l->text();
    EXPECT_EQ(text.toStdString(), p.caption);
  }
  EXPECT_EQ(w.sLabel2->font().pixelSize(), 16);
  EXPECT_TRUE(w.sLabel2->font().bold());
  EXPECT_EQ(w.font().pixelSize(), 11);
  EXPECT_EQ(w.font().family(), "Tahoma");
  EXPECT_EQ(w.sTrackBar1->minimum(), 0);
  EXPECT_EQ(w.sTrackBar1->maximum(), 360);
  EXPECT_EQ(w.sTrackBar1->pageStep(), 24);
  QStringList rates;
  for (int i = 0; i < w.sComboBox3->count(); ++i) rates << w.sComboBox3->itemText(i);
  // These are the only rates offered; a stored rate outside this list falls back to 15, as the
  // "fps 25" row below shows.
  EXPECT_EQ(rates.join(','), "1,5,10,15,20,30,45,60,90,120");
  QStringList menu;
  // Separators are written as "-", so their places in the menu are checked too.
  for (QAction* a : w.PopupMenu1->actions()) menu << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu.join('|'), "水印设置|-|关于我们|-|退出程序");

  // The state a first run starts in.
  EXPECT_TRUE(box.messages.empty()) << box.messages.front().toStdString();
  // Capture mode 0 is full screen, 1 the region and 2 the camera, matching sRadioButton1 to
  // sRadioButton3.
  EXPECT_EQ(box.state.CaptureMode, 0);
  EXPECT_EQ(box.state.OutputExt, "mp4");
  EXPECT_EQ(box.state.VideoBitrate, "1000k");
  EXPECT_EQ(box.state.FrameRate, "15");
  // With an empty camera list the index is -1, the device box has nothing selected and the camera
  // button is disabled.
  EXPECT_EQ(box.state.VideoDeviceIndex, -1);
  EXPECT_EQ(box.state.AudioDeviceIndex, 1);
  EXPECT_TRUE(w.sRadioButton1->isChecked());
  EXPECT_TRUE(w.sRadioButton4->isChecked());
  EXPECT_TRUE(w.sRadioButton12->isChecked());
  EXPECT_FALSE(w.sRadioButton3->isEnabled());
  EXPECT_EQ(w.sComboBox3->currentText(), "15");
  EXPECT_EQ(w.sComboBox2->count(), 2);
  EXPECT_EQ(w.sComboBox2->currentText(), "audio=Mic");
  EXPECT_EQ(w.sComboBox1->currentIndex(), -1);
  // 32880 is 0x8070 and 32881 is 0x8071, the values the hotkey portal test binds as ALT+F1 and
  // ALT+F2.
  EXPECT_EQ(w.HotKey1->value(), 32880);
  EXPECT_EQ(w.HotKey2->value(), 32881);
  EXPECT_EQ(w.sEdit1->text().toStdString(), platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO));
  EXPECT_TRUE(w.sCheckBox1->isChecked());
  EXPECT_EQ(w.sTrackBar1->value(), 0);
  EXPECT_EQ(CurrentThemeHue(), 0);
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  EXPECT_FALSE(w.sBitBtn3->isEnabled());

  EXPECT_FALSE(w.sCheckBoxSystemSound->isChecked());
  EXPECT_FALSE(box.state.SystemSound);

  // Taken before anything is changed, so the picture shows the first-run window.
  SaveScreenshot(w.grab(), QStringLiteral("main.png"));
  // The box for what the computer plays, and the level bar beside the
  // device box with the sound the device hears.
  w.sCheckBoxSystemSound->setChecked(true);
  EXPECT_TRUE(box.state.SystemSound);
  SaveMainWindowWithLevel(&w, QStringLiteral("main_system_sound.png"));
  // Put back, because the file is expected to hold systemsound=0 at close.
  w.sCheckBoxSystemSound->setChecked(false);

  // Choices made with the mouse reach the state; "原画" on release only.
  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton13));
  EXPECT_EQ(box.state.VideoBitrate, "2000k");
  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton6));
  EXPECT_EQ(box.state.OutputExt, "wmv");
  // This click and the next return to MP4 and the middle quality, so that the values saved at
  // close are the first-run ones, mp4 and 1000k.
  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton4));
  ClickAt(w.client(), CentreIn(w.client(), w.sRadioButton12));

  box.Close();
  const std::map<std::string, std::string> keys = box.ReadIni();
  // Only the listed keys are compared; further keys in the file do not fail the test.
  const std::map<std::string, std::string> expected = {
      {"from", "0"},          {"outext", "mp4"},
      {"videoChoseId", "-1"}, {"AudioChoseId", "1"},
      {"qingxidu", "1000k"},  {"hotkey1", "32880"},
      {"hotkey2", "32881"},   {"savedir", platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO)},
      {"showcuor", "1"},      {"hug", "0"},
      {"fps", "15"},          {"systemsound", "0"},
  };
  for (const auto& [key, value] : expected) {
    // Without this check a missing key would make at() throw instead of naming the key in the
    // failure.
    ASSERT_TRUE(keys.count(key)) << key;
    EXPECT_EQ(keys.at(key), value) << key;
  }
}

// One stored settings file per row; each row's checks run on the window
// right after start-up, and the written-back values after close.
TEST(MainWindow, StoredValuesAreCheckedAndWrittenBack) {
  // One row: the settings text and device lists set before the window opens, the checks on the
  // open window, and the values expected in the file afterwards. Keys left out of writtenBack are
  // not compared.
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> cameras;
    std::vector<std::string> audio;
    std::function<void(TForm1&, const recording::SharedState&)> check;
    std::map<std::string, std::string> writtenBack;
  };
  const std::vector<Case> cases = {
      {"from 7 starts in full screen",
       "from=7\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_EQ(s.CaptureMode, 0);
         EXPECT_TRUE(w.sRadioButton1->isChecked());
       },
       {{"from", "0"}}},
      {"from 2 without a camera",
       "from=2\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // The camera mode is kept although no camera is there: its button is checked yet
         // disabled, and 2 is written back, so the choice is not lost by a run without the camera.
         EXPECT_EQ(s.CaptureMode, 2);
         EXPECT_TRUE(w.sRadioButton3->isChecked());
         EXPECT_FALSE(w.sRadioButton3->isEnabled());
         EXPECT_EQ(s.VideoDeviceIndex, -1);
       },
       {{"from", "2"}, {"videoChoseId", "-1"}}},
      {"from in hexadecimal",
       "from=$1\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // A "$" prefix marks a hexadecimal number; the value is written back in decimal.
         EXPECT_EQ(s.CaptureMode, 1);
         EXPECT_TRUE(w.sRadioButton2->isChecked());
       },
       {{"from", "1"}}},
      {"outext in capitals",
       "outext=MP4\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // The stored extension is matched without regard to case and saved again in lower case.
         EXPECT_EQ(s.OutputExt, "mp4");
         EXPECT_TRUE(w.sRadioButton4->isChecked());
       },
       {{"outext", "mp4"}}},
      {"outext wmv",
       "outext=wmv\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_EQ(s.OutputExt, "wmv");
         EXPECT_TRUE(w.sRadioButton6->isChecked());
       },
       {{"outext", "wmv"}}},
      {"qingxidu 1500k",
       "qingxidu=1500k\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // 1500k is not an accepted bitrate, so the default 1000k and its button are used, not the
         // nearest choice.
         EXPECT_EQ(s.VideoBitrate, "1000k");
         EXPECT_TRUE(w.sRadioButton12->isChecked());
       },
       {{"qingxidu", "1000k"}}},
      {"qingxidu 2000k",
       "qingxidu=2000k\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_EQ(s.VideoBitrate, "2000k");
         EXPECT_TRUE(w.sRadioButton13->isChecked());
       },
       {{"qingxidu", "2000k"}}},
      {"fps 25",
       "fps=25\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_EQ(s.FrameRate, "15");
         EXPECT_EQ(w.sComboBox3->currentText(), "15");
       },
       {{"fps", "15"}}},
      {"fps empty",
       "fps=\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1&, const recording::SharedState& s) { EXPECT_EQ(s.FrameRate, "15"); },
       {{"fps", "15"}}},
      {"fps 60",
       "fps=60\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_EQ(s.FrameRate, "60");
         EXPECT_EQ(w.sComboBox3->currentText(), "60");
       },
       {{"fps", "60"}}},
      {"videoChoseId 5 with two cameras",
       "videoChoseId=5\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // An index past the end goes to the first camera, not to the last one; the negative index
         // in the next row ends there too.
         EXPECT_EQ(s.VideoDeviceIndex, 0);
         EXPECT_TRUE(w.sRadioButton3->isEnabled());
         EXPECT_EQ(w.sComboBox1->currentText(), "video=Cam A");
       },
       {{"videoChoseId", "0"}}},
      {"videoChoseId -3 with two cameras",
       "videoChoseId=-3\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1&, const recording::SharedState& s) { EXPECT_EQ(s.VideoDeviceIndex, 0); },
       {{"videoChoseId", "0"}}},
      {"videoChoseId 1 selects the second camera",
       "videoChoseId=1\n",
       kTwoCameras,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) {
         EXPECT_EQ(w.sComboBox1->currentText(), "video=Cam B");
       },
       {{"videoChoseId", "1"}}},
      {"AudioChoseId missing with one microphone",
       "",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // This test does not preset the audio index as the first-run test does, yet the
         // microphone is chosen rather than the "no sound" entry.
         EXPECT_EQ(s.AudioDeviceIndex, 1);
         EXPECT_EQ(w.sComboBox2->currentText(), "audio=Mic");
       },
       {{"AudioChoseId", "1"}}},
      {"AudioChoseId 0 records no sound",
       "AudioChoseId=0\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         // A stored 0 is a real choice and must not be treated like a missing key, which selects
         // the microphone.
         EXPECT_EQ(s.AudioDeviceIndex, 0);
         EXPECT_EQ(w.sComboBox2->currentText(), "不录制任何声音");
       },
       {{"AudioChoseId", "0"}}},
      {"no audio device",
       "AudioChoseId=1\n",
       kNoCamera,
       kNoAudio,
       [](TForm1& w, const recording::SharedState& s) {
         // With an empty list even entry 0 does not exist, so the stored 1 becomes -1, and that is
         // what gets saved.
         EXPECT_EQ(s.AudioDeviceIndex, -1);
         EXPECT_EQ(w.sComboBox2->count(), 0);
       },
       {{"AudioChoseId", "-1"}}},
      {"savedir kept as stored",
       "savedir=/srv/Rec Here\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) { EXPECT_EQ(w.sEdit1->text(), "/srv/Rec Here"); },
       {{"savedir", "/srv/Rec Here"}}},
      {"hug 180 recolours",
       "hug=180\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) {
         EXPECT_EQ(w.sTrackBar1->value(), 180);
         EXPECT_EQ(CurrentThemeHue(), 180);
       },
       {{"hug", "180"}}},
      {"hug above the range",
       "hug=999\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) { EXPECT_EQ(w.sTrackBar1->value(), 360); },
       {{"hug", "360"}}},
      {"hug below the range",
       "hug=-5\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) {
         // Values outside 0 to 360 are clamped to the nearer end: -5 gives 0 here, and 999 gives
         // 360 in the row above.
         EXPECT_EQ(w.sTrackBar1->value(), 0);
         EXPECT_EQ(CurrentThemeHue(), 0);
       },
       {{"hug", "0"}}},
      {"showcuor 0",
       "showcuor=0\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState& s) {
         EXPECT_FALSE(w.sCheckBox1->isChecked());
         EXPECT_FALSE(s.ShowCursor);
       },
       {{"showcuor", "0"}}},
      {"hotkeys keep their low 16 bits",
       "hotkey1=24658\nhotkey2=0x18071\n",
       kNoCamera,
       kOneMicrophone,
       [](TForm1& w, const recording::SharedState&) {
         // 24658 is 0x6052 and fits in 16 bits, so it stays as it is. 0x18071 loses its top bit
         // and becomes 0x8071, saved as decimal 32881.
         EXPECT_EQ(w.HotKey1->value(), 0x6052);
         EXPECT_EQ(w.HotKey2->value(), 0x8071);
       },
       {{"hotkey1", "24658"}, {"hotkey2", "32881"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for every row, so no row sees the settings or state of the one before.
    WindowSandbox box;
    box.WriteIni(c.ini);
    box.state.VideoDevices = c.cameras;
    box.state.AudioDevices = c.audio;
    box.Open();
    c.check(box.form1(), box.state);
    box.Close();
    const auto keys = box.ReadIni();
    for (const auto& [key, value] : c.writtenBack) {
      // A missing key ends the whole test, so later rows do not run; a wrong value only marks its
      // row and the loop goes on.
      ASSERT_TRUE(keys.count(key)) << key;
      EXPECT_EQ(keys.at(key), value) << key;
    }
  }
}

TEST(MainWindow, HueSliderJumpsToTheClickAndRecoloursEveryWindow) {
  WindowSandbox box;
  box.Open();
  TForm1& w = box.form1();
  const QRect bar = w.sTrackBar1->geometry();
  // Three quarters along the bar. With the 79-pixel width from the layout table that is 59 pixels
  // in, which is near 270 on the 0 to 360 scale.
  ClickAt(w.client(), QPoint(bar.left() + bar.width() * 3 / 4, bar.center().y()));
  ASSERT_TRUE(WaitFor([&] { return CurrentThemeHue() != 0; }, 5));
  const int hue = w.sTrackBar1->value();
  // A click that only moved by one page step would give 24 from 0, so a value above 180 proves the
  // jump. The wide bounds leave room for the handle's size and the style's margins.
  EXPECT_GT(hue, 180) << "the bar jumps to the clicked place";
  EXPECT_LT(hue, 360);
  EXPECT_EQ(CurrentThemeHue(), hue);
  const QColor expected = ThemeColorsForHue(hue).window;
  // The palettes are compared, not pixels, so Form2 and Form6 need not be shown. The casts give
  // the list one common element type.
  for (QWidget* window : {static_cast<QWidget*>(&w), static_cast<QWidget*>(box.windows().Form2()),
                          static_cast<QWidget*>(box.windows().Form6())}) {
    EXPECT_EQ(window->palette().color(QPalette::Window), expected) << window->objectName().toStdString();
  }
  box.Close();
  // Compared with the value read from the slider, since the exact hue depends on how the style
  // maps the click.
  EXPECT_EQ(box.ReadIni().at("hug"), std::to_string(hue));
}

TEST(MainWindow, SettingsFileThatCannotBeWrittenIsReportedAndTheWindowCloses) {
  WindowSandbox box;
  // A folder where the settings file should be: every write fails.
  box.state.IniFile = box.AppDir() + "Libs";
  // The settings object is made again from the new path, so that it and the state name the same
  // place before the window opens.
  box.ini = std::make_unique<platform::ProfileFile>(box.state.IniFile);
  box.Open();
  // Closes the form itself instead of going through box.Close(), since the failed save is the
  // thing under test.
  box.form1().close();
  EXPECT_FALSE(box.form1().isVisible());
  EXPECT_TRUE(box.state.AppClosing);
  // Guards the front() below, which must not be called on an empty list. Only the first message is
  // compared, so later ones are allowed.
  ASSERT_FALSE(box.messages.empty());
  EXPECT_EQ(box.messages.front().toStdString(), "Unable to write to " + box.state.IniFile);
}

// The transcoder's progress tells that the sound source went away: the
// notice with its cause shows next to the elapsed time at once, stays when
// later events (and the end) no longer carry it, and goes at the next start.
TEST(MainWindow, ALostSoundSourceIsShownNextToTheElapsedTimeUntilTheNextStart) {
  WindowSandbox box;
  box.Open();
  TForm1& w = box.form1();
  auto* notice = w.findChild<QLabel*>(QStringLiteral("sLabelNotice"));
  ASSERT_NE(notice, nullptr);
  // isVisibleTo asks whether the label would show if the client area did, so the answer does not
  // depend on the window itself being on screen.
  EXPECT_FALSE(notice->isVisibleTo(w.client()));

  transcoder::TProgressInfo info;
  // The duration counts in microseconds: 5'000'000 must appear as 00:00:05.
  info.CurrentDuration = 5'000'000;
  info.Notice = "the sound server went away";
  // Called by hand with no recording running; the notice and the elapsed time must both be updated
  // by the time the call returns.
  w.encoder().OnProgress(info);
  EXPECT_TRUE(notice->isVisibleTo(w.client()));
  EXPECT_EQ(notice->text().toStdString(), "声音中断：the sound server went away");
  EXPECT_EQ(w.sLabel2->text(), "00:00:05");

  // An empty notice means nothing new to tell, not that the sound is back, so it must not hide the
  // label.
  info.Notice.clear();
  info.CurrentDuration = 6'000'000;
  w.encoder().OnProgress(info);
  EXPECT_TRUE(notice->isVisibleTo(w.client())) << "it stays";

  w.encoder().OnStart(0);
  EXPECT_FALSE(notice->isVisibleTo(w.client())) << "gone at the next start";
}

}  // namespace
}  // namespace quorvane::ui::test
