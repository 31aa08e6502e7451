#pragma once
// The click-highlighting pictures and their installation: three 32 x 32
// pictures of a computer mouse tilted to the left, light blue with dark
// outlines, with the left, the right or both buttons coloured orange
// (hotspot 0, 0), drawn once at start-up.

#include <QImage>

#include "platform/draw_icon.h"
#include "recording/click_highlight.h"

namespace quorvane::ui {

// buttons: 1 left, 2 right, 3 both. A 32 x 32 premultiplied ARGB picture.
QImage DrawMousePicture(int buttons);

// The picture as a pointer image for the drawing routine.
platform::CursorImage ToCursorImage(const QImage& picture);

// The three pictures (left, right, both held) as pointer images; the
// start-up path installs them for the window and the command line alike.
recording::ClickHighlightPictures DrawClickHighlightPictures();

// Draws the three pictures and puts the click-highlighting hook into the
// pointer-drawing slot (the main window's creation, before any recording).
// Returns whether the hook is in place.
bool InstallClickHighlightHook();

}  // namespace quorvane::ui
