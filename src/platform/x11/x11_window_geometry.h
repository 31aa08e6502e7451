#pragma once
// Where windows are on the screen, in root-window coordinates.

#include "platform/screen_rect.h"

typedef struct _XDisplay Display;

namespace quorvane::platform {

// The top-level ancestor of `window` (its child of the root): the window
// manager's frame when the window is managed, else the window itself.
// 0 when the window cannot be queried.
unsigned long FrameOfWindow(Display* display, unsigned long window);

// The rectangle of `window` on the screen. With `with_border` the window's
// own X border is included (the outer edge), else only its inside. False when
// the window cannot be read (it does not exist any more).
bool WindowRectOnScreen(Display* display, unsigned long window, bool with_border, ScreenRect* rect);

// The window whose rectangle gives a capture's origin: the root for
// `window` 0, the window itself when `client`, else its frame.
unsigned long CaptureTargetWindow(Display* display, unsigned long window, bool client);

}  // namespace quorvane::platform
