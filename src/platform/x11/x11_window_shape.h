#pragma once
// Shaping a window of another toolkit to a picture, for a window whose
// see-through parts must stay see-through when no compositing manager runs:
// the X server then shows only the pixels of the shape, and everything else
// of the window is simply not there.

#include <cstdint>
#include <vector>

typedef struct _XDisplay Display;

namespace quorvane::platform {

// True when a compositing manager holds the screen's _NET_WM_CM_Sn
// selection, so that a window's alpha channel is honoured.
bool CompositorRunning(Display* display);

// Gives `window` the bounding shape of `inside` (width x height, one byte a
// pixel, non-zero where the window is) and makes the server fill whatever
// the shape newly uncovers with `rgb` until the toolkit paints, so a change
// of shape never shows stale pixels. False when the server refused.
bool ShapeWindowToMask(Display* display, unsigned long window, const std::vector<uint8_t>& inside, int width,
                       int height, uint32_t rgb);

}  // namespace quorvane::platform
