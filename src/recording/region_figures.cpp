#include "recording/region_figures.h"

#include <algorithm>

namespace quorvane::recording {

namespace {

constexpr uint32_t kInvertMask = 0x00FFFFFF;

// Inverts the pixels of [left, right) x [top, bottom), clipped to the canvas.
void InvertBox(const PixelCanvas& c, int left, int top, int right, int bottom) {
  if (!c.pixels) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, c.width);
  bottom = std::min(bottom, c.height);
  for (int y = top; y < bottom; ++y) {
    uint32_t* row = c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride;
    for (int x = left; x < right; ++x) row[x] ^= kInvertMask;
  }
}

}  // namespace

void InvertCrosshair(const PixelCanvas& canvas, int x, int y) {
  InvertBox(canvas, x, 0, x + 1, canvas.height);
  InvertBox(canvas, 0, y, canvas.width, y + 1);
}

void InvertWindowOutline(const PixelCanvas& canvas, const CaptureRectangle& r) {
  const int64_t l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
  const int64_t t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
  // Work in 64 bits: a window rectangle may reach far beyond the screen.
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -4, 1 << 30)); };
  const int ol = clamp(l - 2), ot = clamp(t - 2), or_ = clamp(rt + 2), ob = clamp(b + 2);
  const int il = clamp(l + 2), it = clamp(t + 2), ir = clamp(rt - 2), ib = clamp(b - 2);
  if (ir <= il || ib <= it) {  // too small to have an inside: the band is solid
    InvertBox(canvas, ol, ot, or_, ob);
    return;
  }
  InvertBox(canvas, ol, ot, or_, it);  // top band
  InvertBox(canvas, ol, ib, or_, ob);  // bottom band
  InvertBox(canvas, ol, it, il, ib);   // left band
  InvertBox(canvas, ir, it, or_, ib);  // right band
}

void InvertRubberBand(const PixelCanvas& canvas, int x1, int y1, int x2, int y2) {
  const int l = std::min(x1, x2), r = std::max(x1, x2);
  const int t = std::min(y1, y2), b = std::max(y1, y2);
  if (r == l || b == t) return;
  InvertBox(canvas, l, t, r, t + 1);
  if (b - 1 > t) InvertBox(canvas, l, b - 1, r, b);
  if (b - 1 > t + 1) {
    InvertBox(canvas, l, t + 1, l + 1, b - 1);
    if (r - 1 > l) InvertBox(canvas, r - 1, t + 1, r, b - 1);
  }
}

}  // namespace quorvane::recording
