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

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession>) {}
std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() { return nullptr; }

std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string&, std::string* error, const ScreenNudge&) {
  if (error) *error = "There is no Wayland screen cast on Windows.";
  return std::nullopt;
}

}  // namespace quorvane::platform
