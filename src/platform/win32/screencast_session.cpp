// Windows has no screen cast: the screen is read through GDI there. A
// session asked for (QUORVANE_BACKEND=wayland) fails with a message, and
// none offers windows.
#include "platform/screencast_session.h"

#include "platform/screen_snapshot.h"

namespace quorvane::platform {

namespace {
constexpr char kNotOffered[] = "There is no screen cast on Windows.";
}  // namespace

struct ScreenCastSession::Parts {};

ScreenCastSession::ScreenCastSession() = default;
ScreenCastSession::~ScreenCastSession() = default;

std::unique_ptr<ScreenCastSession> ScreenCastSession::Open(const ScreenCastRequest&, int,
                                                           std::string* error) {
  if (error) *error = kNotOffered;
  return nullptr;
}

bool ScreenCastSession::OffersWindows() { return false; }

std::string ScreenCastSession::restore_token() const { return {}; }

void ScreenCastSession::Lend(std::unique_ptr<ScreenCastSession>) {}
std::unique_ptr<ScreenCastSession> ScreenCastSession::TakeLent() { return nullptr; }

std::optional<ScreenSnapshot> TakeScreenSnapshot(const std::string&, std::string* error, const ScreenNudge&) {
  if (error) *error = kNotOffered;
  return std::nullopt;
}

}  // namespace quorvane::platform
