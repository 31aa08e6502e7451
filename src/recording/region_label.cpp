/*
 * Builds the size label from the band's width and height alone, with the two bracketed heights
 * derived from the width.
 */
#include "recording/region_label.h"

#include <cmath>

namespace quorvane::recording {

namespace {

int64_t EuclidGcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

// Works from the floor, so negatives follow the same rule: -2.5 floors to -3, which is odd, and
// becomes -2.
int64_t RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  auto result = static_cast<int64_t>(lower);
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0)) ++result;
  return result;
}

std::string RegionLabelText(int32_t w, int32_t h) {
  const int64_t g = EuclidGcd(w, h);
  const int64_t h169 = RoundHalfEven(static_cast<double>(w) / 16.0 * 9.0);
  const int64_t h916 = RoundHalfEven(static_cast<double>(w) / 9.0 * 16.0);
  const std::string ws = std::to_string(w);
  std::string text = ws + "x" + std::to_string(h);
  // Only 0x0 gives g = 0 and would divide by zero; 5x0 gives "1:0".
  if (g != 0) text += "  " + std::to_string(w / g) + ":" + std::to_string(h / g);
  text += "  [16:9]" + ws + "x" + std::to_string(h169);
  text += "   [9:16]" + ws + "x" + std::to_string(h916);
  return text;
}

}  // namespace quorvane::recording
