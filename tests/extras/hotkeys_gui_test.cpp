#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "gui_support.h"
#include "platform/x11/x11_hotkeys.h"
#include "recording/hotkey_value.h"
#include "ui/global_hotkeys.h"
#include "ui/hotkey_edit.h"
#include "ui/message_box.h"

#include <X11/Xlib.h>

namespace {

using extras_test::FakeInput;
using quorvane::ui::GlobalHotKeys;

// Collects the message boxes instead of showing them.
struct Messages {
  Messages() {
    quorvane::ui::SetMessageBoxHandler([this](QWidget*, const QString& text) { texts << text; });
  }
  ~Messages() { quorvane::ui::SetMessageBoxHandler({}); }
  QStringList texts;
};

struct Counts {
  int start_pause = 0;
  int stop = 0;
};

void Connect(GlobalHotKeys& keys, Counts& counts) {
  keys.onStartPause = [&counts] { ++counts.start_pause; };
  keys.onStop = [&counts] { ++counts.stop; };
}

TEST(GlobalHotKeys, PressesInAnotherWindowReachStartPauseAndStop) {
  Messages messages;
  QWidget owner;
  owner.setWindowTitle(QStringLiteral("owner"));
  owner.resize(300, 200);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  Counts counts;
  GlobalHotKeys keys(&owner);
  Connect(keys, counts);
  keys.RegisterAtStartup(0x8070, 0x8071);
  EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(',').toStdString();

  // Another window has the focus.
  QWidget other;
  other.setWindowTitle(QStringLiteral("other"));
  other.setGeometry(700, 400, 300, 200);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  FakeInput input;
  input.MoveTo(800, 500);

  input.Chord({"Alt_L", "F1"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.start_pause == 1; }, 5000));
  input.Chord({"Alt_L", "F2"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.stop == 1; }, 5000));
  EXPECT_EQ(counts.start_pause, 1);

  // With NumLock on, and with CapsLock on, the combination still works.
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    input.Chord({lock});
    input.Chord({"Alt_L", "F1"});
    input.Chord({lock});
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.start_pause == 3; }, 5000));

  // Other combinations do nothing.
  input.Chord({"Control_L", "F1"});
  input.Chord({"F1"});
  extras_test::Settle(200);
  EXPECT_EQ(counts.start_pause, 3);

  // Stop brings the minimised application back.
  owner.showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isMinimized(); }, 5000));
  input.Chord({"Alt_L", "F2"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.stop == 2 && !owner.isMinimized(); }, 5000));

  keys.ReleaseAll();
  input.Chord({"Alt_L", "F1"});
  extras_test::Settle(200);
  EXPECT_EQ(counts.start_pause, 3);
  EXPECT_EQ(quorvane::platform::GlobalAtoms().Find("Quorvane_32880"), 0);
}

TEST(GlobalHotKeys, CombinationHeldByAnotherClientIsReportedAtStartUp) {
  Messages messages;
  FakeInput other_client;  // an X client of its own grabs Alt+F1 first
  Display* d = other_client.display();
  const int f1 = XKeysymToKeycode(d, XStringToKeysym("F1"));
  XGrabKey(d, f1, Mod1Mask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);

  Counts counts;
  GlobalHotKeys keys(nullptr);
  Connect(keys, counts);
  keys.RegisterAtStartup(0x8070, 0x8071);
  EXPECT_EQ(messages.texts, QStringList{QStringLiteral("[开始/暂停]热键有冲突")});
  EXPECT_FALSE(keys.entry(0).Registered);
  EXPECT_NE(keys.entry(0).Atom, 0);  // the entry keeps its atom and combination
  EXPECT_TRUE(keys.entry(1).Registered);

  // The program goes on: stop still works, and a new start/pause key can be set.
  FakeInput input;
  input.Chord({"Alt_L", "F2"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.stop == 1; }, 5000));
  EXPECT_TRUE(keys.Change(0, 0x8072));  // Alt+F3
  EXPECT_TRUE(keys.entry(0).Registered);
  input.Chord({"Alt_L", "F3"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.start_pause == 1; }, 5000));

  XUngrabKey(d, f1, Mod1Mask, DefaultRootWindow(d));
  XSync(d, False);
  keys.ReleaseAll();
}

TEST(GlobalHotKeys, ChangeRulesAndTheSameCombinationInBothBoxes) {
  Messages messages;
  QWidget owner;
  auto* folder = new QLineEdit(&owner);
  folder->setObjectName(QStringLiteral("sEdit1"));
  auto* box = new QLineEdit(&owner);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  Counts counts;
  GlobalHotKeys keys(&owner);
  Connect(keys, counts);

  // Both boxes Ctrl+F9: the second registration fails; the key runs start/pause.
  keys.RegisterAtStartup(0x4078, 0x4078);
  EXPECT_EQ(messages.texts, QStringList{QStringLiteral("[结束]热键有冲突")});
  EXPECT_EQ(keys.entry(0).Atom, keys.entry(1).Atom);
  EXPECT_EQ(quorvane::platform::GlobalAtoms().References(keys.entry(0).Atom), 2);
  FakeInput input;
  input.Chord({"Control_L", "F9"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.start_pause == 1; }, 5000));
  EXPECT_EQ(counts.stop, 0);

  // Holding Ctrl only: the entry holds Ctrl with no key, the old one stays.
  messages.texts.clear();
  EXPECT_FALSE(keys.Change(1, 0x4000));
  EXPECT_EQ(keys.entry(1).VirtualKey, 0);
  EXPECT_TRUE(messages.texts.isEmpty());

  // Moving the stop box to Ctrl+F10 must not take start/pause's Ctrl+F9 away.
  box->setFocus();
  EXPECT_TRUE(keys.Change(1, 0x4079));
  EXPECT_TRUE(QTest::qWaitFor([&] { return folder->hasFocus(); }, 2000));
  input.Chord({"Control_L", "F9"});
  input.Chord({"Control_L", "F10"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return counts.start_pause == 2 && counts.stop == 1; }, 5000));

  // Setting the stop box to start/pause's combination is a conflict.
  EXPECT_FALSE(keys.Change(1, 0x4078));
  EXPECT_EQ(messages.texts, QStringList{QStringLiteral("[结束]热键设置有冲突")});
  EXPECT_NE(keys.entry(1).Atom, 0);  // keeps its new atom, unregistered

  const uint16_t shared = keys.entry(0).Atom;
  keys.ReleaseAll();
  EXPECT_EQ(quorvane::platform::GlobalAtoms().References(shared), 0);
}

TEST(HotKeyEdit, TypedKeysFollowTheBoxRules) {
  quorvane::ui::HotKeyEdit edit;
  QList<uint16_t> changes;
  QObject::connect(&edit, &quorvane::ui::HotKeyEdit::valueChanged, [&](uint16_t v) { changes << v; });
  edit.setValue(0x8070);
  EXPECT_EQ(edit.text(), QStringLiteral("Alt + F1"));
  EXPECT_TRUE(changes.isEmpty());  // loading a value is no edit

  edit.show();
  edit.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
  edit.setFocus();
  FakeInput input;
  input.Key("Control_L", true);
  input.Key("Shift_L", true);
  input.Key("r", true);
  input.Key("r", false);
  input.Key("Shift_L", false);
  input.Key("Control_L", false);
  input.Chord({"F5"});
  input.Chord({"Shift_L", "a"});
  input.Chord({"Control_L"});  // modifiers only, then let go: back to nothing
  input.Chord({"F6"});
  input.Chord({"BackSpace"});
  const QList<uint16_t> expected{0x4000, 0x6000, 0x6052, 0x8074, 0x2000, 0xA041, 0x4000, 0, 0x8075, 0};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(edit.text(), QStringLiteral("无"));
}

}  // namespace
