#include "recording/pub_utils.h"

namespace quorvane::recording {

std::string TrimChar(std::string_view text, char ch) {
  const auto first = text.find_first_not_of(ch);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(ch);
  return std::string(text.substr(first, last - first + 1));
}

std::string PadTwoDigits(int64_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

int32_t Gcd(int32_t a, int32_t b) {
  // The remainder is taken in 64 bits: INT32_MIN % -1 overflows in 32 bits
  // (and traps on x86), while its true value, 0, always fits.
  int64_t x = a;
  int64_t y = b;
  while (y != 0) {
    const int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(x);
}

}  // namespace quorvane::recording
