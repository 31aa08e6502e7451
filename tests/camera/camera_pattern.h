#pragma once
// The picture the emulated camera serves, shared by the camera (which draws
// it) and the tests (which read it back from recorded files): a grid of 8 x 4
// solid blocks, each white or black. The top two rows carry the frame's
// sequence number (16 bits, least significant first, left to right), the
// third row the camera's number (8 bits), and the bottom row a fixed marker
// whose halves differ, so that a mirrored, shifted or foreign picture does not
// read as a pattern. The blocks are large enough to survive any of the
// program's encoders at their lowest bit rate and any scaling.

#include <cstdint>
#include <optional>

namespace quorvane::testing::camera_pattern {

inline constexpr int kColumns = 8;
inline constexpr int kRows = 4;
inline constexpr uint32_t kMarker = 0x35;  // 1,0,1,0,1,1,0,0 from the left

// Whether block (column, row) is white in frame `sequence` of camera `camera`.
inline bool BlockLit(uint32_t sequence, uint32_t camera, int column, int row) {
  switch (row) {
    case 0:
    case 1:
      return ((sequence & 0xFFFF) >> (row * kColumns + column) & 1) != 0;
    case 2:
      return ((camera & 0xFF) >> column & 1) != 0;
    default:
      return (kMarker >> column & 1) != 0;
  }
}

struct Reading {
  uint32_t sequence = 0;  // 16 bits
  uint32_t camera = 0;
};

// Reads one grey picture (one byte per pixel, `width` x `height`, rows
// `stride` bytes apart): the mean of a small square at each block's centre,
// against the middle grey. Nothing when the marker row is not there.
inline std::optional<Reading> Read(const uint8_t* grey, int width, int height, int stride) {
  uint32_t bits[kRows] = {};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int cx = (2 * column + 1) * width / (2 * kColumns);
      const int cy = (2 * row + 1) * height / (2 * kRows);
      const int half = width / (kColumns * 8) > 0 ? width / (kColumns * 8) : 1;
      int sum = 0, count = 0;
      for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          sum += grey[y * stride + x];
          ++count;
        }
      }
      if (count > 0 && sum / count >= 128) bits[row] |= 1u << column;
    }
  }
  if (bits[3] != kMarker) return std::nullopt;
  return Reading{bits[0] | bits[1] << kColumns, bits[2]};
}

}  // namespace quorvane::testing::camera_pattern
