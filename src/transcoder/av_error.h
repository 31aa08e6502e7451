#pragma once
// Readable text of an FFmpeg error code.

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::transcoder {

inline std::string AvErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace quorvane::transcoder
