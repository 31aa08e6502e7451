// The hotkeys glue of the main window with the desktop's GlobalShortcuts
// portal, played by the stand-in portal on a private bus: the boxes' values
// are bound as the preferred triggers, a press of each shortcut runs its
// action on the GUI thread, a changed box is bound anew, and a portal that
// refuses is told to the window.
#include <gtest/gtest.h>

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/global_hotkeys.h"
#include "ui_test_support.h"
#include "wayland/fake_portal.h"

namespace quorvane::ui::test {
namespace {

using quorvane::testing::FakePortal;
using quorvane::testing::SessionBus;
using Bound = std::vector<std::pair<std::string, std::string>>;

constexpr uint16_t kAltF1 = 32880;
constexpr uint16_t kAltF2 = 32881;
constexpr uint16_t kCtrlShiftR = 0x4000 | 0x2000 | 'R';

TEST(GlobalHotKeysPortal, PressesRunTheTwoActionsAndAChangedBoxIsBoundAnew) {
  EnsureApplication();
  FakePortal portal("", 0);
  ASSERT_FALSE(portal.address().empty()) << "no private bus";
  SessionBus bus(portal.address());
  QWidget owner;
  GlobalHotKeys keys(&owner);
  std::vector<std::string> actions;
  keys.onStartPause = [&] { actions.push_back("start-pause"); };
  keys.onStop = [&] { actions.push_back("stop"); };
  std::optional<QString> failure;
  keys.BindThroughPortal(kAltF1, kAltF2, [&](const QString& why) { failure = why; });
  ASSERT_TRUE(WaitFor([&] { return portal.BoundShortcuts().size() == 2; }, 20));
  EXPECT_EQ(portal.BoundShortcuts(), (Bound{{"start-pause", "ALT+F1"}, {"stop", "ALT+F2"}}));

  for (const char* id : {"start-pause", "stop", "start-pause"}) ASSERT_TRUE(portal.EmitActivated(id));
  ASSERT_TRUE(WaitFor([&] { return actions.size() == 3; }, 20)) << actions.size() << " actions ran";
  EXPECT_EQ(actions, (std::vector<std::string>{"start-pause", "stop", "start-pause"}));

  EXPECT_TRUE(keys.Change(1, kCtrlShiftR));
  ASSERT_TRUE(WaitFor(
      [&] {
        return portal.BoundShortcuts().size() == 2 && portal.BoundShortcuts()[1].second == "CTRL+SHIFT+r";
      },
      20))
      << portal.BoundShortcuts()[1].second;
  EXPECT_EQ(portal.BoundShortcuts()[0].second, "ALT+F1") << "the other action keeps its trigger";
  ASSERT_TRUE(portal.EmitActivated("stop"));
  ASSERT_TRUE(WaitFor([&] { return actions.size() == 4; }, 20)) << "no press after the new bind";
  EXPECT_EQ(actions.back(), "stop");
  EXPECT_FALSE(failure.has_value()) << failure->toStdString();
}

TEST(GlobalHotKeysPortal, ARefusedBindIsToldToTheWindow) {
  EnsureApplication();
  FakePortal portal("BindShortcuts", 2);
  ASSERT_FALSE(portal.address().empty()) << "no private bus";
  SessionBus bus(portal.address());
  QWidget owner;
  GlobalHotKeys keys(&owner);
  std::optional<QString> failure;
  keys.BindThroughPortal(kAltF1, kAltF2, [&](const QString& why) { failure = why; });
  ASSERT_TRUE(WaitFor([&] { return failure.has_value(); }, 20)) << "the refusal was not told";
  EXPECT_TRUE(failure->contains(QStringLiteral("refused"))) << failure->toStdString();
}

}  // namespace
}  // namespace quorvane::ui::test
