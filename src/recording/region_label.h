#pragma once
// The size and aspect-ratio text shown beside the rubber band while a region
// is dragged, e.g. "1920x1080  16:9  [16:9]1920x1080   [9:16]1920x3413".

#include <cstdint>
#include <string>

namespace quorvane::recording {

// Rounds to the nearest integer, halves to the even neighbour (4.5 -> 4).
int64_t RoundHalfEven(double value);

// The label for a rubber band of w by h pixels (both >= 0). The reduced
// ratio w/g:h/g is left out when g = gcd(w, h) is 0.
std::string RegionLabelText(int32_t w, int32_t h);

}  // namespace quorvane::recording
