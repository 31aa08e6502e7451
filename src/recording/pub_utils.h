#pragma once
// Small text and number routines shared by the windows.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::recording {

// `text` with every leading and every trailing `ch` removed; inner
// occurrences stay. A text made only of `ch`, or the empty text, gives "".
std::string TrimChar(std::string_view text, char ch);

// The decimal text of `value`, with a "0" in front when it is shorter than
// two characters: 0 -> "00", 7 -> "07", 123 -> "123".
std::string PadTwoDigits(int64_t value);

// Euclid with the remainder of signed division: a when b == 0, else
// Gcd(b, a mod b). Gcd(1920, 1080) == 120, Gcd(0, 0) == 0. The sign follows
// the signed remainder (Gcd(-4, 6) == 2, Gcd(4, -6) == -2); every input is
// safe, including INT32_MIN with -1.
int32_t Gcd(int32_t a, int32_t b);

}  // namespace quorvane::recording
