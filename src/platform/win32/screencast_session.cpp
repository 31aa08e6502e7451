// Windows has no ScreenCast portal: the screen is read through GDI there,
// and a session asked for (QUORVANE_BACKEND=wayland) fails with a message.
#include "platform/screencast_session.h"

#include "platform/screen_snapshot.h"

namespace quorvane::platform {

class PortalBus {};
struct PipeWireFrames::Hooks {};

ScreenCastPortal::~ScreenCastPortal() = default;
PipeWireFrames::~PipeWireFrames() = default;

std::unique_ptr<ScreenCastSession> ScreenCastSession::Open(const ScreenCastRequest&, int,
                                                           std::string* error) {
  if (error) *error = "There is no Wayland screen cast on Windows.";
  return nullptr;
}

ScreenCastSession::~ScreenCastSession() = default;

double ScreenCastSession::scale() const { return 1.0; }
int ScreenCastSession::ToPhysicalX(int logical_x) const { return logical_x; }
int ScreenCastSession::ToPhysicalY(int logical_y) const { return logical_y; }
int ScreenCastSession::ToPhysicalLength(int logical) const { return logical; }

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession>) {}
std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() { return nullptr; }

std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string&, std::string* error, const ScreenNudge&) {
  if (error) *error = "There is no Wayland screen cast on Windows.";
  return std::nullopt;
}

}  // namespace quorvane::platform
