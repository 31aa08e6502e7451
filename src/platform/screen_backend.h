#pragma once
// Which display system the screen is read from: X11 (the X server's root
// window) or Wayland (the ScreenCast portal and PipeWire). A Wayland session
// is recognised by XDG_SESSION_TYPE=wayland or a set WAYLAND_DISPLAY; the
// variable QUORVANE_BACKEND ("x11" or "wayland") overrides that choice (the
// command line's --backend sets it).

#include <optional>
#include <string>

namespace quorvane::platform {

enum class ScreenBackend { X11, Wayland };

inline constexpr char kBackendVariable[] = "QUORVANE_BACKEND";

// "x11" or "wayland"; nothing for any other text.
std::optional<ScreenBackend> ParseScreenBackend(const std::string& name);

// The backend for this process's environment.
ScreenBackend ChooseScreenBackend();

}  // namespace quorvane::platform
