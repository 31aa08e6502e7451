// Cameras on Windows: FFmpeg's own "dshow" input opens them by the same
// friendly names, so nothing of ours is registered under that name; making
// libavdevice's inputs known lets the transcoder find FFmpeg's.
#include "capture/dshow_format.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace quorvane::capture {

void register_dshow(InputFormatRegistrar) { avdevice_register_all(); }

}  // namespace quorvane::capture
