// Global hotkeys through the GlobalShortcuts portal, played by the stand-in
// portal on a private bus (the test desktop's portal has no back end for
// it): the two shortcuts are bound with their preferred triggers, each
// Activated press reaches the program with its id, and a portal that says
// no tells so once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_portal.h"
#include "platform/wayland/global_shortcuts_portal.h"

using quorvane::platform::GlobalShortcut;
using quorvane::platform::GlobalShortcutsPortal;
using quorvane::platform::ShortcutTrigger;
using quorvane::testing::FakePortal;
using quorvane::testing::SessionBus;

namespace {

// What the portal thread reported.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  // Empty until the bind callback runs, which lets a wait tell "no answer yet" from a refusal.
  std::optional<bool> bound;
  std::string message;
  std::vector<std::string> presses;

  // Gives up after 20 seconds and returns what the predicate says then. The predicate runs with
  // the mutex held, so it may read the fields but must not lock.
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), pred);
  }
};

// Both callbacks keep a reference to the reports, so the reports must outlive the returned object;
// the tests declare them first for that reason.
std::unique_ptr<GlobalShortcutsPortal> Bind(Reports& r) {
  return std::make_unique<GlobalShortcutsPortal>(
      std::vector<GlobalShortcut>{{"start-pause", "Start or pause", ShortcutTrigger(1, 0x70)},
                                  {"stop", "Stop", ShortcutTrigger(1, 0x71)}},
      [&r](bool ok, const std::string& message) {
        std::lock_guard lock(r.mutex);
        r.bound = ok;
        r.message = message;
        r.changed.notify_all();
      },
      [&r](const std::string& id) {
        std::lock_guard lock(r.mutex);
        r.presses.push_back(id);
        r.changed.notify_all();
      });
}

}  // namespace

TEST(WaylandGlobalShortcuts, TriggersAreSpelledTheWayDesktopsReadThem) {
  struct Case {
    uint16_t modifiers;
    uint16_t key;
    const char* trigger;
  } cases[] = {
      {1, 0x70, "ALT+F1"},          {1, 0x71, "ALT+F2"},
      {2 | 4, 'A', "CTRL+SHIFT+a"}, {1 | 2 | 4, '5', "CTRL+SHIFT+ALT+5"},
      {0, 0x2E, "Delete"},          {1, 0xFF, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortcutTrigger(c.modifiers, c.key), c.trigger) << c.modifiers << " " << c.key;
  }
}

TEST(WaylandGlobalShortcuts, BoundWithTheirTriggersAndEachPressArrives) {
  // An empty method matches no request, so each one succeeds.
  FakePortal portal("", 0);
  ASSERT_FALSE(portal.address().empty()) << "no private bus";
  // Must come before Bind, so that the client finds the private bus in the environment.
  SessionBus bus(portal.address());
  Reports r;
  auto shortcuts = Bind(r);
  ASSERT_TRUE(r.Wait([&] { return r.bound.has_value(); })) << "no answer to the bind";
  ASSERT_TRUE(*r.bound) << r.message;
  using Bound = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(portal.BoundShortcuts(), (Bound{{"start-pause", "ALT+F1"}, {"stop", "ALT+F2"}}));

  // "stop" is sent twice, and not in the order bound, so the comparison below catches merged or
  // reordered presses.
  for (const char* id : {"stop", "start-pause", "stop"}) ASSERT_TRUE(portal.EmitActivated(id));
  ASSERT_TRUE(r.Wait([&] { return r.presses.size() == 3; })) << r.presses.size() << " presses arrived";
  EXPECT_EQ(r.presses, (std::vector<std::string>{"stop", "start-pause", "stop"}));
  // Destroyed while the portal still runs: the thread ends and is joined.
}

TEST(WaylandGlobalShortcuts, APortalThatSaysNoIsReportedOnce) {
  struct Case {
    const char* method;
    int response;
    bool portal;
    const char* message;
  } cases[] = {
      {"BindShortcuts", 1, true, "cancelled (binding the shortcuts)"},
      {"BindShortcuts", 2, true, "refused by the portal (binding the shortcuts)"},
      {"CreateSession", 2, true, "refused by the portal (creating the session)"},
      {"", 0, false, "no portal"},
  };
  // Each case gets its own bus and portal. In the last one the bus runs and has an address, but
  // nobody owns the portal's name, so the failure comes from the client's side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    FakePortal portal(c.method, c.response, c.portal);
    ASSERT_FALSE(portal.address().empty()) << "no private bus";
    SessionBus bus(portal.address());
    Reports r;
    auto shortcuts = Bind(r);
    ASSERT_TRUE(r.Wait([&] { return r.bound.has_value(); })) << "no answer";
    EXPECT_FALSE(*r.bound);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}
