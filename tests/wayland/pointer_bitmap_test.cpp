// The pointer a screen cast sends as metadata: its bitmap in each of the
// four byte orders becomes the premultiplied picture the pointer drawing
// routine blends, rows read by the bitmap's own stride.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/wayland/pipewire_frames.h"

using quorvane::platform::CursorImage;
using quorvane::platform::PointerBitmapFormat;
using quorvane::platform::PointerFromBitmap;

TEST(WaylandPointerBitmap, EachByteOrderGivesThePremultipliedPointer) {
  // Red 200, green 100, blue 50 at alpha 128 (half), then an opaque white
  // pixel, laid out in each order; a stride with 4 bytes of padding.
  struct Case {
    PointerBitmapFormat format;
    std::vector<uint8_t> row;
  } cases[] = {
      {PointerBitmapFormat::RGBA, {200, 100, 50, 128, 255, 255, 255, 255, 9, 9, 9, 9}},
      {PointerBitmapFormat::BGRA, {50, 100, 200, 128, 255, 255, 255, 255, 9, 9, 9, 9}},
      {PointerBitmapFormat::ARGB, {128, 200, 100, 50, 255, 255, 255, 255, 9, 9, 9, 9}},
      {PointerBitmapFormat::ABGR, {128, 50, 100, 200, 255, 255, 255, 255, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    std::vector<uint8_t> bitmap = c.row;
    bitmap.insert(bitmap.end(), c.row.begin(), c.row.end());  // two rows
    CursorImage image;
    ASSERT_TRUE(PointerFromBitmap(c.format, 2, 2, 12, bitmap.data(), 1, 0, &image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.xhot, 1);
    EXPECT_EQ(image.yhot, 0);
    ASSERT_EQ(image.argb.size(), 4u);
    // 200 * 128 / 255 = 100.4, 100 * 128 / 255 = 50.2, 50 * 128 / 255 = 25.1
    EXPECT_EQ(image.argb[0], 0x80643219u);
    EXPECT_EQ(image.argb[1], 0xFFFFFFFFu);
    EXPECT_EQ(image.argb[2], 0x80643219u) << "the second row starts at the stride";
  }
}

TEST(WaylandPointerBitmap, AnEmptyOrShortBitmapIsNoPointer) {
  const std::vector<uint8_t> pixels(64, 255);
  CursorImage image;
  image.width = 7;
  EXPECT_FALSE(PointerFromBitmap(PointerBitmapFormat::RGBA, 0, 2, 8, pixels.data(), 0, 0, &image));
  EXPECT_FALSE(PointerFromBitmap(PointerBitmapFormat::RGBA, 2, 2, 7, pixels.data(), 0, 0, &image));
  EXPECT_EQ(image.width, 7) << "left as it was";
}
