#pragma once
// Click highlighting: while the left button, the right button or both are
// held, the recorded pointer is replaced by a picture of a mouse with that
// button coloured. The hook takes the place of the pointer-drawing routine in
// its import slot (on Windows the executable's import of user32!DrawIcon), so
// the capture source needs no knowledge of it.

#include <functional>

#include "platform/draw_icon.h"

namespace quorvane::recording {

struct ClickHighlightPictures {
  platform::CursorImage left;   // left button held
  platform::CursorImage right;  // right button held
  platform::CursorImage both;   // both held
};

// Bit 0 left, bit 1 right.
using HeldButtons = std::function<int()>;

// Keeps the pictures and redirects the drawing slot to DrawIconHook. Must
// run before any capture thread exists. `held` replaces the pointer's own
// button mask (tests). A second call only replaces the pictures and the
// button source. Returns whether the slot now leads to the hook.
bool InstallClickHighlight(ClickHighlightPictures pictures, HeldButtons held = {});

// Draws the picture for the buttons held, or `icon` when none is, through
// the drawing routine the slot held before.
bool DrawIconHook(platform::ImageTarget& target, int x, int y, const platform::CursorImage& icon);

}  // namespace quorvane::recording
