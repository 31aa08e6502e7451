/*
 * Copies three built-in pixel tables into picture objects that the caller owns.
 */
#include "recording/click_highlight_pictures.h"

#include <cstdint>
#include <iterator>

namespace quorvane::recording {

namespace {

constexpr int kSize = 32;

#include "recording/click_highlight_pictures.inc"

// Taking the array by reference with its exact size makes a table of any length other than 1024
// pixels fail to compile.
platform::CursorImage Picture(const uint32_t (&argb)[kSize * kSize]) {
  platform::CursorImage picture;
  picture.width = kSize;
  picture.height = kSize;
  picture.argb.assign(std::begin(argb), std::end(argb));
  return picture;
}

}  // namespace

ClickHighlightPictures StoredClickHighlightPictures() {
  ClickHighlightPictures pictures;
  pictures.left = Picture(kLeftHeld);
  pictures.right = Picture(kRightHeld);
  pictures.both = Picture(kBothHeld);
  return pictures;
}

}  // namespace quorvane::recording
