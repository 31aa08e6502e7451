/*
 * Picks the display system from the environment: a recognised override wins, then the session
 * type, then the Wayland display, with X11 as the fallback.
 */
#include "platform/screen_backend.h"

#include <cstdlib>
#include <cstring>

namespace quorvane::platform {

std::optional<ScreenBackend> ParseScreenBackend(const std::string& name) {
  if (name == "x11") return ScreenBackend::X11;
  if (name == "wayland") return ScreenBackend::Wayland;
  return std::nullopt;
}

ScreenBackend ChooseScreenBackend() {
  if (const char* forced = std::getenv(kBackendVariable)) {
    // An override that does not parse, such as "X11" in capitals, is ignored.
    if (auto backend = ParseScreenBackend(forced)) return *backend;
  }
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0) return ScreenBackend::Wayland;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return ScreenBackend::Wayland;
  return ScreenBackend::X11;
}

}  // namespace quorvane::platform
