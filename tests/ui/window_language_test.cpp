// The windows' language: Chinese under a Chinese locale, English under every
// other one, chosen in the usual order of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG; and in either language every label and button has room for its text.
//
// QLocale reads the environment once per process, so each locale setting runs
// the window checks in a child process of this test program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "recording/device_lists.h"
#include "recording/recording_control.h"
#include "recording/write_failure.h"
#include "ui/about_window.h"
#include "ui/countdown_window.h"
#include "ui/main_window.h"
#include "ui/preview_window.h"
#include "ui/recording_texts.h"
#include "ui/region_overlay.h"
#include "ui/watermark_dialog.h"
#include "ui/wayland_notes.h"
#include "ui/window_language.h"
#include "ui_test_support.h"

namespace quorvane::ui::test {
namespace {

// Feeds ChooseWindowLanguage plain lists, so neither the environment nor an application object
// plays a part. The cases pin a walk in order of preference: a tag in neither Chinese nor English
// is passed over, and the first one in either settles it. So {"fr-FR", "fr", "zh-CN"} gets past
// both French tags to Chinese, while {"en-US", "zh-CN"} stops at English.
TEST(WindowLanguage, TheFirstLanguageSpokenDecides) {
  struct Case {
    QStringList preferred;
    WindowLanguage expected;
  };
  // The tags come both as BCP 47 names with a hyphen and as a POSIX name with underscore and
  // codeset, and every Chinese region counts alike. "C" and the empty list hold no spoken language
  // and fall back to English.
  const Case cases[] = {
      {{"zh-CN", "zh"}, WindowLanguage::Chinese},
      {{"zh-TW"}, WindowLanguage::Chinese},
      {{"zh_HK.UTF-8"}, WindowLanguage::Chinese},
      {{"en-US", "en"}, WindowLanguage::English},
      {{"en-US", "zh-CN"}, WindowLanguage::English},
      {{"fr-FR", "fr", "zh-CN"}, WindowLanguage::Chinese},  // no French: the next wish
      {{"de-DE", "de"}, WindowLanguage::English},
      {{"C"}, WindowLanguage::English},
      {{}, WindowLanguage::English},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseWindowLanguage(c.preferred), c.expected) << c.preferred.join(u',').toStdString();
  }
}

// The texts of the windows, exactly as the program's Chinese has them.
const std::vector<std::pair<const char*, const char*>>& ChineseTexts() {
  // Each key must equal a path made by TextsOf: the window's object name, a slash and the
  // control's object name, or the bare window name for its title. Renaming a control therefore
  // means changing its key here, or the child test stops at the lookup.
  static const std::vector<std::pair<const char*, const char*>> texts = {
      {"TForm1/sGroupBox1", "视频选项"},
      {"TForm1/sRadioButton1", "全屏"},
      {"TForm1/sRadioButton2", "区域"},
      {"TForm1/sRadioButton3", "摄像头"},
      {"TForm1/sGroupBox2", "输出格式"},
      {"TForm1/sGroupBox3", "音频选项"},
      {"TForm1/sLabel5", "设备选择"},
      {"TForm1/sGroupBox7", "视频选项"},
      {"TForm1/sLabel6", "设备选择"},
      {"TForm1/sGroupBox4", "画质设置"},
      {"TForm1/sRadioButton11", "标清"},
      {"TForm1/sRadioButton12", "高清"},
      {"TForm1/sRadioButton13", "原画"},
      {"TForm1/sGroupBox8", "帧率设置"},
      {"TForm1/sGroupBox6", "热键设置"},
      {"TForm1/sLabel3", "开始/暂停"},
      {"TForm1/sLabel4", "结束"},
      {"TForm1/sGroupBox5", "保存到文件夹"},
      {"TForm1/sButton1", "更改目录"},
      {"TForm1/sButton2", "打开文件夹"},
      {"TForm1/sLabel1", "录制时长:"},
      {"TForm1/sCheckBox1", "录制鼠标"},
      {"TForm1/sBitBtn3", "预览"},
      {"TForm1/sBitBtn1", "录制"},
      {"TForm1/sBitBtn2", "结束"},
      {"TForm1/SettingButton", "设置"},
      {"TForm1/N5", "水印设置"},
      {"TForm1/N2", "关于我们"},
      {"TForm1/N4", "退出程序"},
      {"TForm1/sComboBox2", "不录制任何声音"},
      {"TForm2", "录制预览"},
      {"TForm4/Label2", "即将开始"},
      {"Form5", "关于我们"},
      {"Form6", "水印设置"},
      {"Form6/sRadioButton1", "系统默认水印"},
      {"Form6/sRadioButton2", "不使用水印"},
      {"Form6/sRadioButton3", "自定义水印"},
      {"Form6/sBitBtn1", "选择"},
      {"Form5/sLabel1",
       "Quorvane能帮你声画同步录制 MP4、AVI、WMV 格式的标清、高清、原画视频，操作简单，"
       "录制游戏视频、录制会议、录制网课均能轻松解决，五大录制模式鼎力支撑，下载即用\n\n\n"
       "系统支持:WIN7 WIN8 WIN10     x86&x64"},
  };
  return texts;
}

// What the user reads on a control: caption, title or the first entry.
QString ShownText(QObject* object) {
  // The window check comes first because a top-level widget is known by its title, whatever its
  // class.
  if (auto* w = qobject_cast<QWidget*>(object); w != nullptr && w->isWindow()) return w->windowTitle();
  if (auto* g = qobject_cast<QGroupBox*>(object)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(object)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(object)) return l->text();
  if (auto* a = qobject_cast<QAction*>(object)) return a->text();
  // Reads entry 0, not the current one, so the result does not depend on the selected device. The
  // child test selects entry 1 and still finds the no-sound text under sComboBox2.
  if (auto* c = qobject_cast<QComboBox*>(object)) return c->itemText(0);
  return {};
}

// Whether `o` belongs to `window` itself rather than to a window it owns.
bool InWindow(QObject* o, QWidget* window) {
  while (o != nullptr && !o->isWidgetType()) o = o->parent();
  // An object that is no widget, such as an action, counts by its nearest widget ancestor; with
  // none it belongs to no window. A popup menu is a window of its own, so actions parented to it
  // would not count for the main window, which is why the child test reparents them.
  return o != nullptr && static_cast<QWidget*>(o)->window() == window;
}

// Every text a window shows or may show (tooltips included), by the path
// "window/control".
std::vector<std::pair<QString, QString>> TextsOf(QWidget* window) {
  std::vector<std::pair<QString, QString>> texts{{window->objectName(), window->windowTitle()}};
  // findChildren descends into owned dialogs and menus too, so the filter below keeps their texts
  // from being filed under this window's name.
  for (QObject* o : window->findChildren<QObject*>()) {
    if (!InWindow(o, window)) continue;
    const QString path = window->objectName() + u'/' + o->objectName();
    const QString shown = ShownText(o);
    if (!shown.isEmpty()) texts.emplace_back(path, shown);
    // A tooltip gets a path of its own, so it does not overwrite the caption in the map and is
    // still searched for Chinese characters.
    if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && !w->toolTip().isEmpty()) {
      texts.emplace_back(path + QStringLiteral(" (tooltip)"), w->toolTip());
    }
  }
  return texts;
}

// Why `w` cannot show all of its text in its own size, or empty when it can.
QString Clipped(QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  const QRect inside = w->contentsRect();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    // isHidden() is true for a label hidden on its own account, but not for one whose window is
    // merely not on screen, so labels of unopened windows are measured too.
    if (l->text().isEmpty() || l->isHidden()) return {};
    if (l->wordWrap()) {
      // Wrapped text adapts to the width it has, so what can run short is the height.
      const int need = l->heightForWidth(l->width());
      return need > l->height() ? QStringLiteral("needs %1 px of height, has %2").arg(need).arg(l->height())
                                : QString();
    }
    // Drawn from the left edge: the ink must end inside.
    const int need = fm.boundingRect(l->text()).right() + 1;
    // QRect::right() is the last column inside, hence the 1 added above: ink starting at 1 and 40
    // px wide has right() 40 and needs 41 px.
    return need > inside.width() ? QStringLiteral("needs %1 px, has %2").arg(need).arg(inside.width())
                                 : QString();
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    // Two average characters are allowed for the frame beside the title: an advance of 60 px with
    // an average of 7 needs 74.
    const int need = fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth();
    return need > g->width() ? QStringLiteral("needs %1 px, has %2").arg(need).arg(g->width()) : QString();
  }
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (b == nullptr || b->text().isEmpty()) return {};
  int need = fm.boundingRect(b->text()).width();
  // With a 16 px icon, a 40 px text needs 40 + 16 + 4 = 60 px.
  if (!b->icon().isNull()) need += b->iconSize().width() + 4;  // icon, gap, text
  QStyleOptionButton option;
  // initFrom fills in the general state, such as rectangle, font metrics and palette. The text and
  // icon are fields of the button option and have to be set by hand.
  option.initFrom(b);
  option.text = b->text();
  option.icon = b->icon();
  option.iconSize = b->iconSize();
  // Radio buttons and check boxes give part of their width to the indicator, so each asks the
  // style for its own contents rectangle.
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<QRadioButton*>(b) != nullptr) contents = QStyle::SE_RadioButtonContents;
  if (qobject_cast<QCheckBox*>(b) != nullptr) contents = QStyle::SE_CheckBoxContents;
  int room = b->style()->subElementRect(contents, &option, b).width();
  // For a tool button both figures are replaced: its size hint already includes icon and margins,
  // so it is compared with the full width.
  if (qobject_cast<QToolButton*>(b) != nullptr) {
    need = b->sizeHint().width();
    room = b->width();
  }
  return need > room ? QStringLiteral("needs %1 px, has %2").arg(need).arg(room) : QString();
}

// The screen under `window`, its frame and title included.
QPixmap OnScreen(QWidget* window) {
  QApplication::processEvents();
  QTest::qWait(300);  // the window manager's frame and the first paint
  const QRect area = window->frameGeometry();
  // Window id 0 grabs from the screen itself, which brings in the window manager's frame but also
  // anything lying over the window.
  return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// docs/screenshots/en_*.png: every window with words, in English.
void SaveEnglishScreenshots(AppWindows& windows) {
  TForm1* main = windows.Form1();
  // The box for what the computer plays ticked, and the level bar moving.
  main->sCheckBoxSystemSound->setChecked(true);
  SaveMainWindowWithLevel(main, QStringLiteral("en_main.png"));
  main->sCheckBoxSystemSound->setChecked(false);
  // popup() returns at once, where exec() would block until the menu closed, so the picture can be
  // taken while it is open.
  main->PopupMenu1->popup(main->mapToGlobal(QPoint(main->width() - 200, 36)));
  QTest::qWait(300);
  // Both rectangles are in global coordinates, and their union keeps the part of the menu that
  // reaches past the window's edge.
  const QRect menu = main->PopupMenu1->geometry().united(main->geometry());
  SaveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, menu.x(), menu.y(), menu.width(), menu.height()),
      QStringLiteral("en_main_menu.png"));
  main->PopupMenu1->hide();

  TForm4* countdown = windows.Form4();
  countdown->SetNumber(QStringLiteral("5"));
  countdown->ShowCentredOn(QGuiApplication::primaryScreen()->geometry());
  SaveScreenshot(OnScreen(countdown), QStringLiteral("en_countdown.png"));
  countdown->hide();

  for (QWidget* window : {static_cast<QWidget*>(windows.Form2()), static_cast<QWidget*>(windows.Form5()),
                          static_cast<QWidget*>(windows.Form6())}) {
    window->show();
    // A failed ASSERT leaves just this function, so the remaining windows go without pictures, and
    // the test is marked failed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString name = window == windows.Form2()   ? QStringLiteral("en_preview.png")
                         : window == windows.Form5() ? QStringLiteral("en_about_window.png")
                                                     : QStringLiteral("en_watermark_dialog.png");
    SaveScreenshot(OnScreen(window), name);
    window->hide();
  }
}

// Run in a child process with the locale of a case (see below): opens the
// windows as the program does and checks what they say.
TEST(WindowLanguageChild, WindowsSpeakTheChosenLanguage) {
  const char* expected = std::getenv("QUORVANE_EXPECTED_LANGUAGE");
  // Without the variable the test is skipped, so an ordinary run of the whole program does not
  // judge the windows by the locale it happens to have.
  if (expected == nullptr) GTEST_SKIP() << "run by WindowLanguage.FollowsTheLocale";
  EnsureApplication();
  // The language is settled before sandbox.Open(), so the windows open under it.
  const WindowLanguage language = UseUsersLanguage(*QCoreApplication::instance());
  const bool chinese = QByteArray(expected) == "zh";
  ASSERT_EQ(language, chinese ? WindowLanguage::Chinese : WindowLanguage::English)
      << QLocale::system().uiLanguages().join(u',').toStdString();

  WindowSandbox sandbox;
  sandbox.state.AudioDevices = {recording::kNoSoundEntry, "audio=Mic"};
  sandbox.state.AudioDeviceIndex = 1;
  sandbox.Open();
  AppWindows& windows = sandbox.windows();
  QWidget* const all[] = {windows.Form1(), windows.Form2(), windows.Form3(),
                          windows.Form4(), windows.Form5(), windows.Form6()};
  // A menu's actions belong to it: named after the main window here.
  for (QAction* a : windows.Form1()->PopupMenu1->actions()) a->setParent(windows.Form1());

  // Collects every text by path. The table of Chinese texts and the search for Chinese characters
  // both read from it, so a text not entered here escapes both.
  std::map<QString, QString> shown;
  for (QWidget* window : all) {
    // Applies the style and its fonts to a window that may not have been shown yet; the
    // measurements below depend on them.
    window->ensurePolished();
    for (const auto& [path, text] : TextsOf(window)) shown[path] = text;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!InWindow(w, window)) continue;
      const QString why = Clipped(w);
      EXPECT_TRUE(why.isEmpty()) << window->objectName().toStdString() << '/' << w->objectName().toStdString()
                                 << " \"" << ShownText(w).toStdString()
                                 << "\" is clipped: " << why.toStdString();
    }
  }
  // The recording buttons' captions of every state, on the narrowest of them.
  TForm1* main = windows.Form1();
  // Kept so that the button has its own caption again when the screenshots are taken.
  const QString idle = main->sBitBtn1->text();
  for (const char* caption : {recording::kStartCaption, recording::kPauseCaption, recording::kResumeCaption,
                              recording::kStopCaption, recording::kPreviewCaption}) {
    main->sBitBtn1->setText(RecordingText(caption));
    EXPECT_TRUE(Clipped(main->sBitBtn1).isEmpty()) << main->sBitBtn1->text().toStdString();
    // The key holds the untranslated caption, so the five states stay apart in the map.
    shown[QStringLiteral("TForm1/caption ") + QString::fromUtf8(caption)] = main->sBitBtn1->text();
  }
  main->sBitBtn1->setText(idle);

  // Texts shown only on Wayland or in message boxes: the notes, and one of
  // the recording layer's with a detail in it.
  shown[QStringLiteral("notes/hotkeys, portal")] = HotKeysUnavailableText(true);
  shown[QStringLiteral("notes/hotkeys, no portal")] = HotKeysUnavailableText(false);
  shown[QStringLiteral("notes/hotkeys through the portal")] = HotKeysThroughPortalText();
  shown[QStringLiteral("notes/whole screen only")] = WholeScreenOnlyText();
  shown[QStringLiteral("notes/click highlighting")] = ClickHighlightUnavailableText();
  // The detail passes through unchanged in both languages; the sentence and its brackets around it
  // are translated.
  const QString writeFailed =
      RecordingText(recording::UserText{recording::kWriteFailedMessage, "Input/output error"});
  shown[QStringLiteral("messages/write failed")] = writeFailed;
  EXPECT_EQ(writeFailed.toStdString(), chinese ? "无法写入文件（Input/output error）。"
                                               : "Could not write the file (Input/output error).");

  for (const auto& [path, text] : ChineseTexts()) {
    SCOPED_TRACE(path);
    // Has to come before the indexing below: operator[] would insert an empty string for a missing
    // path, and the English run would accept that as different from the Chinese.
    ASSERT_TRUE(shown.count(QString::fromUtf8(path)) == 1);
    const QString value = shown[QString::fromUtf8(path)];
    if (chinese) {
      EXPECT_EQ(value.toStdString(), text);
    } else {
      EXPECT_NE(value.toStdString(), text);
    }
  }
  if (!chinese) {
    // Not a single Chinese character (nor Chinese punctuation) anywhere.
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    // The ranges are CJK punctuation, the ideographs and the full-width forms, so a full-width
    // bracket left in an English message is found as well.
    for (const auto& [path, text] : shown) {
      EXPECT_FALSE(text.contains(han)) << path.toStdString() << ": " << text.toStdString();
    }
  }
  if (!chinese && std::getenv("QUORVANE_SCREENSHOT_DIR") != nullptr) SaveEnglishScreenshots(windows);
}

// Starts this same program once per case, with a filter that picks the child test, and judges it
// by exit code and output.
TEST(WindowLanguage, FollowsTheLocale) {
  EnsureApplication();
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* expected;
  };
  const Case cases[] = {
      {"English locale", {{"LANG", "en_US.UTF-8"}}, "en"},
      {"Chinese locale", {{"LANG", "zh_CN.UTF-8"}}, "zh"},
      {"Chinese first in LANGUAGE", {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"LC_ALL before LANG", {{"LC_ALL", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
      {"another language", {{"LANG", "de_DE.UTF-8"}}, "en"},
      {"no locale at all", {}, "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the inherited environment, since the child needs the display settings, and
    // clears the four locale variables so that the caller's own locale cannot decide a case. "no
    // locale at all" then has none of them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
      env.remove(QString::fromUtf8(name));
    for (const auto& [name, value] : c.env) env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    env.insert(QStringLiteral("QUORVANE_EXPECTED_LANGUAGE"), QString::fromUtf8(c.expected));
    // Leaves the screenshot directory to the "English locale" case; the other English cases would
    // write the same files again. QByteArray makes the comparisons go by content instead of by
    // pointer.
    if (QByteArray(c.expected) == "zh" || QByteArray(c.name) != "English locale") {
      env.remove(QStringLiteral("QUORVANE_SCREENSHOT_DIR"));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowLanguageChild.*")});
    // Waits up to two minutes; a child that cannot start or does not end in time stops the test
    // here, and the remaining cases are not run.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough, because a skipped test or a filter that matches nothing also ends
    // with 0. The summary line proves that the child test ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::ui::test
