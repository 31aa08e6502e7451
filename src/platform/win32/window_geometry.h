#pragma once
// Where windows are on the Windows screen, shared by the screen source and
// the frame ring. Window ids are HWND values carried as unsigned long.

#include "platform/screen_rect.h"

namespace quorvane::platform {

// The top-level ancestor of `window`, with the frame the window manager
// draws around it.
unsigned long FrameOfWindow(unsigned long window);

// The rectangle of `window` on the screen: its outer edge `with_border`,
// else its client area. False when the window does not exist any more.
bool WindowRectOnScreen(unsigned long window, bool with_border, ScreenRect* rect);

// The window whose rectangle gives a capture's origin: the desktop for
// `window` 0, the window itself when `client`, else its frame; 0 when the
// window does not exist.
unsigned long CaptureTargetWindow(unsigned long window, bool client);

// The last Win32 error of the calling thread, cleared.
long TakeLastError();

// The users of the display alive now (screen sources and frame rings), the
// count ScreenSource::LiveConnections gives; each adds 1 while it lives.
void CountDisplayUser(int delta);
int LiveDisplayUsers();

}  // namespace quorvane::platform
