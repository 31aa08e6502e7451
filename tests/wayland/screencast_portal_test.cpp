// The portal client's answers to a portal that says no: each refusal,
// cancellation or closed session ends Open with its own message, and a bus
// without a portal says so.
#include <gtest/gtest.h>

#include <string>

#include "fake_portal.h"
#include "platform/wayland/screencast_portal.h"

using quorvane::platform::ScreenCastPortal;
using quorvane::platform::ScreenCastRequest;
using quorvane::testing::FakePortal;
using quorvane::testing::SessionBus;

namespace {

struct RefusalCase {
  const char* method;
  int response;  // -1: the session is closed instead
  bool portal;   // false: no portal on the bus
  const char* message;
};

class PortalRefusal : public ::testing::TestWithParam<RefusalCase> {};

}  // namespace

TEST_P(PortalRefusal, OpenFailsWithItsMessage) {
  const RefusalCase& c = GetParam();
  FakePortal portal(c.method, c.response, c.portal);
  ASSERT_FALSE(portal.address().empty()) << "no private bus";
  SessionBus bus(portal.address());
  std::string error;
  ScreenCastRequest request;
  EXPECT_EQ(ScreenCastPortal::Open(request, &error), nullptr);
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    WaylandPortal, PortalRefusal,
    ::testing::Values(RefusalCase{"CreateSession", 2, true, "refused by the portal (creating the session)"},
                      RefusalCase{"SelectSources", 1, true, "cancelled (choosing the monitor)"},
                      RefusalCase{"Start", 2, true, "refused by the portal (starting the screen cast)"},
                      RefusalCase{"Start", -1, true, "closed the session"},
                      RefusalCase{"", 0, false, "no screen-sharing portal"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) {
      if (!p.param.portal) return std::string("NoPortal");
      return std::string(p.param.method) + (p.param.response < 0    ? "Closed"
                                            : p.param.response == 1 ? "Cancelled"
                                                                    : "Refused");
    });

// What SelectSources asks for: a window instead of the monitor when one is
// wanted, and the pointer as metadata (for our own drawing) when the portal
// offers that and the pointer is recorded, hidden when it is not.
TEST(WaylandPortal, SelectSourcesAsksForTheSourceAndPointerWanted) {
  struct Case {
    bool window;
    bool cursor;
    uint32_t types;
    uint32_t cursor_mode;
  } cases[] = {
      {false, true, 1, 4},
      {false, false, 1, 1},
      {true, true, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + " " + std::to_string(c.cursor));
    FakePortal portal("", 0);
    ASSERT_FALSE(portal.address().empty()) << "no private bus";
    SessionBus bus(portal.address());
    ScreenCastRequest request;
    request.window = c.window;
    request.cursor = c.cursor;
    std::string error;
    // The stand-in has no PipeWire to hand over: Open fails at the end.
    EXPECT_EQ(ScreenCastPortal::Open(request, &error), nullptr);
    uint32_t types = 0;
    uint32_t cursor_mode = 0;
    portal.SelectedSources(&types, &cursor_mode);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(cursor_mode, c.cursor_mode);
    EXPECT_TRUE(ScreenCastPortal::OffersWindows());
  }
  FakePortal none("", 0, false);
  SessionBus bus(none.address());
  EXPECT_FALSE(ScreenCastPortal::OffersWindows()) << "no portal, no windows";
}
