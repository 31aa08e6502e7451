#pragma once
// Writes the length of a finished fragmented MP4 into its header. A
// fragmented file starts with a header that has no samples and says nothing
// of its length, and readers then work the length out in their own ways
// (scanning every fragment, or taking the last entry of the fragment index,
// which misses the last second). Once the recording is over its length is
// known, and it goes into the movie header (mvhd) and the movie-extends
// header (mehd) in place: a few bytes at the start of the file, whatever the
// file's size.

#include <cstdint>
#include <string>

namespace quorvane::transcoder {

// Stamps `durationUs` into the fragmented MP4 at `path`. The mehd box is
// made in the space of the metadata box (udta) that follows the fragment
// defaults (mvex), when there is one; the mvhd duration always. Empty on
// success, else the reason; the file is left as it was when its header is
// not what this expects.
std::string StampFragmentedMp4Duration(const std::string& path, int64_t durationUs);

}  // namespace quorvane::transcoder
