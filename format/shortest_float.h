// The shortest decimal text of a float that reads back as the same float,
// the text std::to_chars(first, last, value) writes, made without its
// general machinery: the digits come from exact integer products with
// powers of 5 (32 x 64-bit multiplications), the characters from a few
// multiplications of a whole word, and the text is laid out with stores of
// fixed sizes.
#pragma once

#include <cstddef>

namespace format {

// The longest such text, "-1.17549435e-38", has 15 characters.
constexpr std::size_t kLongestFloatText = 15;
// The bytes WriteShortestFloat may write at `out`: the text, then bytes
// that mean nothing.
constexpr std::size_t kShortestFloatRoom = 24;

// Writes the text of `value` at `out` (room for kShortestFloatRoom) and
// returns its length. Fixed notation where it is no longer than
// scientific ("7822.0034", "0.001", "12000"), else scientific with a
// two-digit exponent ("1e-05", "1.5e+20"); "inf", "-inf", "nan" and
// "-nan" as to_chars writes them.
std::size_t WriteShortestFloat(char* out, float value);

}  // namespace format
