#pragma once
// What a Wayland desktop does not let a program do, said where the user
// looks for it: the global hotkeys (greyed-out boxes with a tooltip, and one
// message on the first start there) and the click highlighting (a tooltip on
// the pointer option: the desktop does not give the global button state).

#include <QString>

namespace quorvane::ui {

// True when the windows run on Qt's Wayland platform.
bool OnWaylandPlatform();

// The settings key that remembers the hotkey message was shown once.
inline constexpr char kHotKeyNoticeKey[] = "waylandhotkeynotice";

// The hotkey message and tooltip; `portalOffersShortcuts` says whether the
// desktop's portal has the GlobalShortcuts interface.
QString HotKeysUnavailableText(bool portalOffersShortcuts);

// The pointer option's tooltip on Wayland.
QString ClickHighlightUnavailableText();

}  // namespace quorvane::ui
