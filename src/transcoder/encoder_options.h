#pragma once
// Options shared by the video and audio encoders of an output.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quorvane::transcoder {

// Finds the encoder `name` of `type`; empty `name` takes `fallback`. On
// failure returns null and sets `reason`.
const AVCodec* FindEncoder(const std::string& name, AVCodecID fallback, AVMediaType type,
                           std::string& reason);

// Sets a generic option of the codec context (such as "b", "g", "strict")
// when `value` is not empty. Empty on success, else the reason.
std::string SetCodecOption(AVCodecContext* ctx, const char* name, const std::string& value,
                           const char* shownAs);

}  // namespace quorvane::transcoder
