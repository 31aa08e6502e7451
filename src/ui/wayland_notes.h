#pragma once
// What a Wayland desktop does not let a program do, said where the user
// looks for it: the global hotkeys where its portal cannot bind them
// (greyed-out boxes with a tooltip, and one message on the first start
// there) and the click highlighting (a tooltip on
// the pointer option: the desktop does not give the global button state).

#include <QString>

namespace quorvane::ui {

// True when the windows run on Qt's Wayland platform.
bool OnWaylandPlatform();

// The settings key that remembers the hotkey message was shown once.
inline constexpr char kHotKeyNoticeKey[] = "waylandhotkeynotice";

// The hotkey message and tooltip when the hotkeys cannot be registered:
// `portalOffersShortcuts` false when the desktop's portal has no
// GlobalShortcuts interface, true when it has one but did not bind them.
QString HotKeysUnavailableText(bool portalOffersShortcuts);

// The hot-key boxes' tooltip when the desktop's portal binds the hotkeys.
QString HotKeysThroughPortalText();

// Said after a click in the region overlay when the desktop's portal shares
// whole screens only: the screen is recorded instead of a window.
QString WholeScreenOnlyText();

// The pointer option's tooltip on Wayland.
QString ClickHighlightUnavailableText();

}  // namespace quorvane::ui
