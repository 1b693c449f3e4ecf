// The texts of numbers, as the screens and the defaults file show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace format {

// Free number format: "-" or a blank, the magnitude rounded to 7 significant
// digits (halves away from zero) without trailing zeros, in fixed form
// (".5", "100", "1.5") when it fits 7 digits before and after the point,
// otherwise in exponent form ("1E+08", "1.234567E-12"); then one blank.
std::string FreeNumber(float value);

// Values in print zones of 14 characters: after each value but the last,
// blanks up to the next multiple of 14 (14 blanks when the text already ends
// on one). The last value keeps only its own trailing blank.
std::string ZoneList(std::span<const float> values);

// Values each followed by two blanks, but the last.
std::string TwoBlankList(std::span<const float> values);

// A value in a masked field such as "########.##": right-aligned in the
// field's width with exactly its decimals, rounded (halves away from zero);
// a minus sign takes one of the places before the point. A value that does
// not fit is printed whole with "%" in front.
std::string MaskedField(double value, std::string_view mask);

// A mask of several fields with literal text between them, as in
// "########.##  ########.##  ########.## ": each run of '#' (with an optional
// point and more '#') takes the next value; other characters stand as they are.
std::string PrintUsing(std::string_view mask, std::span<const float> values);

// The numeric value of a typed reply: the number at the start of the text
// (optional sign, digits, decimal point, exponent with E), blanks and tabs
// before and inside it skipped; 0 when the text does not begin with a number.
// The result may lie outside the single-precision range, or be infinite.
double NumericValue(std::string_view text);

// `x` as the single-precision value it rounds to; nothing when it rounds
// beyond the single-precision range (from half-way above the largest float
// on) or is not a number.
std::optional<float> ToStoredFloat(double x);

// A whole field read from a file: an optional sign, digits with an optional
// decimal point (at least one digit), and an optional exponent (E or e, an
// optional sign, digits). Nothing else, not even blanks. Empty when the text
// is not such a number.
std::optional<double> ParseNumberField(std::string_view text);

// A count or a seed as typed: decimal digits only (at least one; leading
// zeros are decimal too, "010" is ten), no sign, blank, prefix or exponent,
// and at most `max`. Empty when the text is not such a number, so that no
// other base, wrap-round or clamp can stand in for what was typed.
std::optional<std::uint64_t> ParseDecimalWhole(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// A memory size as a message gives it: "4.2 GB" from 1e9 bytes up, else
// whole megabytes rounded up ("350 MB").
std::string ByteCountText(std::size_t bytes);

}  // namespace format
