/*
 * Checks the label text for a region, which holds its size, its reduced ratio and the heights its
 * width would need at 16:9 and 9:16, and the rounding those heights go through.
 */
#include <gtest/gtest.h>

#include "recording/region_label.h"

namespace {

using quorvane::recording::RegionLabelText;
using quorvane::recording::RoundHalfEven;

TEST(RegionLabel, TextForDraggedSizes) {
  struct Case {
    int w, h;
    const char* text;
  };
  // 1366 and 768 share the divisor 2, so the ratio is 683:384, and 1366 * 9 / 16 = 768.375 gives
  // 768. For 0x0 the divisor is 0 and the ratio is left out.
  const Case cases[] = {
      {1366, 768, "1366x768  683:384  [16:9]1366x768   [9:16]1366x2428"},
      {1920, 1080, "1920x1080  16:9  [16:9]1920x1080   [9:16]1920x3413"},
      {800, 600, "800x600  4:3  [16:9]800x450   [9:16]800x1422"},
      {0, 0, "0x0  [16:9]0x0   [9:16]0x0"},
      {0, 7, "0x7  0:1  [16:9]0x0   [9:16]0x0"},
      {5, 0, "5x0  1:0  [16:9]5x3   [9:16]5x9"},
      {8, 1, "8x1  8:1  [16:9]8x4   [9:16]8x14"},        // 4.5 -> 4
      {24, 1, "24x1  24:1  [16:9]24x14   [9:16]24x43"},  // 13.5 -> 14
      {1, 1, "1x1  1:1  [16:9]1x1   [9:16]1x2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegionLabelText(c.w, c.h), c.text) << c.w << "x" << c.h;
  }
}

TEST(RegionLabel, RoundsHalvesToEven) {
  EXPECT_EQ(RoundHalfEven(4.5), 4);
  EXPECT_EQ(RoundHalfEven(13.5), 14);
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(2.5000001), 3);
  EXPECT_EQ(RoundHalfEven(2.4999999), 2);
  EXPECT_EQ(RoundHalfEven(-1.5), -2);
}

}  // namespace
