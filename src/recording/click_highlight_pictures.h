#pragma once
// The click-highlighting pictures kept in the program (the windows draw the
// same ones with their toolkit at start-up): for the command line where there
// are no windows, as on Windows.

#include "recording/click_highlight.h"

namespace quorvane::recording {

// The three 32 x 32 mouse pictures (left, right, both held), hotspot 0, 0.
ClickHighlightPictures StoredClickHighlightPictures();

}  // namespace quorvane::recording
