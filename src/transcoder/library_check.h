#pragma once
// What a recording needs from the FFmpeg libraries in use.

#include <string>

namespace quorvane::transcoder {

// The names of the missing encoders, filters and muxers, joined by ", ";
// empty when everything is there.
std::string MissingLibraryPieces();

}  // namespace quorvane::transcoder
