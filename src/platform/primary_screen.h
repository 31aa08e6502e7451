#pragma once
// The size of the screen a recording of the whole screen takes.

#include <cstdint>

namespace quorvane::platform {

// On X11 the default screen of $DISPLAY; on Windows the primary monitor.
// False, with both 0, when there is no screen to read (no X server).
bool PrimaryScreenSize(int32_t* width, int32_t* height);

}  // namespace quorvane::platform
