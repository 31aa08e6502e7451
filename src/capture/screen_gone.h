#pragma once
// The errors with which the screen input ends when its source goes away, so
// that the layers above can tell the user why the recording stopped: the X
// server's connection lost, or the desktop ending the screen cast.

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace quorvane::capture {

inline constexpr int kDisplayLostError = AVERROR(ENOTCONN);
inline constexpr int kScreenCastEndedError = AVERROR(ECANCELED);

}  // namespace quorvane::capture
