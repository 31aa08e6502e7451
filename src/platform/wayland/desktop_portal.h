#pragma once
// Which interfaces the desktop portal (org.freedesktop.portal.Desktop on the
// session bus) offers. The portal front end exports an interface only when a
// back end of the running desktop implements it, so asking for one of its
// properties tells whether the desktop supports it.

#include <string>

namespace quorvane::platform {

inline constexpr char kGlobalShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// True when the portal answers for `interface` within a short time; false
// without a session bus, a portal, or that interface.
bool DesktopPortalOffers(const std::string& interface);

}  // namespace quorvane::platform
