#pragma once
// The registry of extra input formats: records of our own (see
// capture/input_format.h) that an input opened with "-f NAME" uses in place
// of FFmpeg's own input formats.

#include <string_view>

#include "capture/input_format.h"

namespace quorvane::transcoder {

// Appends the record at the end of the registry unless it is already there.
void RegisterInputFormat(const capture::InputFormat& format);

// The registered record named `name`, or null when none is.
const capture::InputFormat* FindInputFormat(std::string_view name);

}  // namespace quorvane::transcoder
