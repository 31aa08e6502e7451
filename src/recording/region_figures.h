#pragma once
// The figures of the region overlay, drawn into a 32-bit picture by inverting
// every pixel under the pen (bits XOR 0x00FFFFFF). Each figure touches each
// pixel at most once, so drawing it a second time with the same coordinates
// restores the picture exactly: that is how the overlay erases.

#include <cstdint>

#include "recording/shared_state.h"

namespace quorvane::recording {

struct PixelCanvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels per row
};

// A one-pixel vertical line through column x and a one-pixel horizontal line
// through row y, each across the whole picture. The pixel where they cross
// is inverted twice, so it keeps its colour. Parts outside are clipped.
void InvertCrosshair(const PixelCanvas& canvas, int x, int y);

// The outline of a window: a band 4 pixels wide centred on the rectangle's
// own edges (two pixels outside, two inside).
void InvertWindowOutline(const PixelCanvas& canvas, const CaptureRectangle& rect);

// The rubber band: a one-pixel rectangle with (x1, y1) and (x2, y2) as
// opposite corners, the larger coordinates exclusive. Nothing is drawn when
// the two points share a row or a column.
void InvertRubberBand(const PixelCanvas& canvas, int x1, int y1, int x2, int y2);

}  // namespace quorvane::recording
