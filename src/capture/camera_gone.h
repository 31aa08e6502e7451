#pragma once
// The error with which the camera input ends when its camera goes away
// (unplugged, or its driver unbound), so that the layers above can tell the
// user why the recording stopped: the driver's own ENODEV.

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace quorvane::capture {

inline constexpr int kCameraGoneError = AVERROR(ENODEV);

}  // namespace quorvane::capture
