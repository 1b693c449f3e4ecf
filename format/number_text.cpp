// The texts of numbers. All rounding works on the exact decimal expansion of
// the binary value (the C library prints it exactly when asked for enough
// digits), so a value that lies exactly half-way is rounded away from zero and
// one that lies just below half-way is not.
#include "format/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace format {
namespace {

constexpr std::size_t kZoneWidth = 14;
constexpr std::size_t kSignificantDigits = 7;

// Enough digits after the first to show any single-precision value exactly:
// the longest expansion (a subnormal with a full mantissa) has 112 digits.
constexpr int kFloatExactPrecision = 120;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Adds one to a string of decimal digits; returns true when it carries out
// of the first digit (the string is then all zeros).
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

// A positive magnitude as 0.d1...dn times 10 to the power `point`, with its
// digits rounded to `count` significant digits and trailing zeros dropped.
struct Significant {
  std::string digits;
  int point = 0;
};

Significant RoundSignificant(double magnitude, std::size_t count) {
  char text[kFloatExactPrecision + 32];
  std::snprintf(text, sizeof text, "%.*e", kFloatExactPrecision, magnitude);
  Significant result;
  const char* p = text;
  for (; *p != '\0' && *p != 'e'; ++p) {
    if (IsDigit(*p)) result.digits += *p;
  }
  const int exponent = *p == 'e' ? static_cast<int>(std::strtol(p + 1, nullptr, 10)) : 0;
  result.point = exponent + 1;
  if (result.digits.size() > count) {
    const bool up = result.digits[count] >= '5';
    result.digits.resize(count);
    if (up && IncrementDigits(result.digits)) {
      result.digits.insert(result.digits.begin(), '1');
      result.digits.pop_back();
      ++result.point;
    }
  }
  while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
  return result;
}

// A masked field: places before the point, whether it has a point, and the
// places after it.
struct Field {
  std::size_t places = 0;
  bool point = false;
  std::size_t decimals = 0;
  std::size_t Width() const { return places + (point ? 1 : 0) + decimals; }
};

// Reads the field at the start of `text` ("###", "###.##", ".##", "##.");
// returns the number of characters it spans, 0 when no field starts there.
std::size_t ReadField(std::string_view text, Field& field) {
  std::size_t i = 0;
  field = Field{};
  while (i < text.size() && text[i] == '#') ++i;
  field.places = i;
  const bool point_follows = i < text.size() && text[i] == '.';
  const bool hash_after_point = point_follows && i + 1 < text.size() && text[i + 1] == '#';
  if (point_follows && (field.places > 0 || hash_after_point)) {
    field.point = true;
    ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] == '#') ++i;
    field.decimals = i - start;
  }
  return i;
}

// A non-negative finite magnitude rounded to `decimals` places: the integer
// digits without leading zeros (empty for a value below one) and exactly
// `decimals` digits after the point.
struct Fixed {
  std::string whole;
  std::string fraction;
};

Fixed RoundFixed(double magnitude, std::size_t decimals) {
  // A double is a 53-bit integer times a power of two, so its expansion ends
  // after at most 53 - exponent digits behind the point.
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  const int precision = exponent >= 53 ? 1 : 54 - exponent;
  const int length = std::snprintf(nullptr, 0, "%.*f", precision, magnitude);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", precision, magnitude);
  text.resize(text.size() - 1);

  Fixed result;
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) result.whole += text[i++];
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) result.fraction += text[i];
  }
  if (result.fraction.size() > decimals) {
    const bool up = result.fraction[decimals] >= '5';
    result.fraction.resize(decimals);
    if (up) {
      std::string all = result.whole + result.fraction;
      if (IncrementDigits(all)) all.insert(all.begin(), '1');
      result.whole = all.substr(0, all.size() - decimals);
      result.fraction = all.substr(all.size() - decimals);
    }
  } else {
    result.fraction.append(decimals - result.fraction.size(), '0');
  }
  const std::size_t first = result.whole.find_first_not_of('0');
  result.whole.erase(0, first == std::string::npos ? result.whole.size() : first);
  return result;
}

std::string FormatField(double value, const Field& field) {
  if (std::isnan(value)) return "%NaN";
  if (std::isinf(value)) return value < 0 ? "%-Inf" : "%Inf";
  const bool negative = value < 0;
  const Fixed fixed = RoundFixed(std::fabs(value), field.decimals);
  const std::string point_part = field.point ? "." + fixed.fraction : std::string();
  const std::size_t sign_places = negative ? 1 : 0;
  if (fixed.whole.size() + sign_places > field.places) {
    return std::string("%") + (negative ? "-" : "") + (fixed.whole.empty() ? "0" : fixed.whole) +
           point_part;
  }
  std::string body = negative ? "-" : "";
  if (!fixed.whole.empty()) {
    body += fixed.whole;
  } else if (sign_places < field.places) {
    body += '0';
  }
  body += point_part;
  return std::string(field.Width() - body.size(), ' ') + body;
}

// Converts a well-formed ASCII number ("-12.5e3") with the C library, which
// is exact for any number of digits; the point is spelled as the current
// locale wants it.
double ToDouble(std::string number) {
  const std::lconv* conventions = std::localeconv();
  if (conventions != nullptr && conventions->decimal_point != nullptr) {
    const std::string_view point(conventions->decimal_point);
    const std::size_t at = number.find('.');
    if (at != std::string::npos && !point.empty() && point != ".") {
      number.replace(at, 1, point);
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

std::string FreeNumber(float value) {
  if (std::isnan(value)) return " NaN ";
  if (std::isinf(value)) return value < 0 ? "-Inf " : " Inf ";
  const double exact = static_cast<double>(value);
  if (exact == 0.0) return " 0 ";

  const Significant s = RoundSignificant(std::fabs(exact), kSignificantDigits);
  const int p = s.point;
  const int n = static_cast<int>(s.digits.size());
  std::string out(1, exact < 0 ? '-' : ' ');
  if (p <= 7 && p - n >= -7) {
    if (p >= n) {
      out += s.digits;
      out.append(static_cast<std::size_t>(p - n), '0');
    } else if (p >= 1) {
      out += s.digits.substr(0, static_cast<std::size_t>(p));
      out += '.';
      out += s.digits.substr(static_cast<std::size_t>(p));
    } else {
      out += '.';
      out.append(static_cast<std::size_t>(-p), '0');
      out += s.digits;
    }
  } else {
    out += s.digits[0];
    if (n > 1) {
      out += '.';
      out += s.digits.substr(1);
    }
    const int shown = p - 1;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", shown < 0 ? '-' : '+',
                  shown < 0 ? -shown : shown);
    out += exponent;
  }
  out += ' ';
  return out;
}

std::string ZoneList(std::span<const float> values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line.append(kZoneWidth - line.size() % kZoneWidth, ' ');
    line += FreeNumber(values[i]);
  }
  return line;
}

std::string TwoBlankList(std::span<const float> values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += "  ";
    line += FreeNumber(values[i]);
  }
  return line;
}

std::string MaskedField(double value, std::string_view mask) {
  Field field;
  ReadField(mask, field);
  return FormatField(value, field);
}

std::string PrintUsing(std::string_view mask, std::span<const float> values) {
  std::string out;
  std::size_t next = 0;
  // The mask is used again from its start while values remain; a mask
  // without any field is written once.
  for (;;) {
    bool has_field = false;
    for (std::size_t i = 0; i < mask.size();) {
      Field field;
      const std::size_t length = ReadField(mask.substr(i), field);
      if (length == 0) {
        out += mask[i++];
        continue;
      }
      if (next == values.size()) return out;
      has_field = true;
      out += FormatField(static_cast<double>(values[next++]), field);
      i += length;
    }
    if (!has_field || next == values.size()) return out;
  }
}

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  const auto at = [&](char c) { return i < text.size() && text[i] == c; };
  const auto at_digit = [&] { return i < text.size() && IsDigit(text[i]); };
  // Takes the digits at i, skipping blanks between them; returns how many.
  const auto take_digits = [&](std::string& into) {
    std::size_t count = 0;
    while (at_digit()) {
      into += text[i++];
      ++count;
      skip_blanks();
    }
    return count;
  };

  std::string number;
  skip_blanks();
  if (at('+') || at('-')) {
    number += text[i++];
    skip_blanks();
  }
  std::size_t mantissa_digits = take_digits(number);
  if (at('.')) {
    number += '.';
    ++i;
    skip_blanks();
    mantissa_digits += take_digits(number);
  }
  if (mantissa_digits == 0) return 0.0;
  if (at('E') || at('e')) {
    std::string exponent = "e";
    ++i;
    skip_blanks();
    if (at('+') || at('-')) {
      exponent += text[i++];
      skip_blanks();
    }
    if (take_digits(exponent) > 0) number += exponent;
  }
  return ToDouble(std::move(number));
}

std::optional<double> ParseNumberField(std::string_view text) {
  std::size_t i = 0;
  const auto at_digit = [&] { return i < text.size() && IsDigit(text[i]); };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa_digits = 0;
  for (; at_digit(); ++i) ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; at_digit(); ++i) ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    for (; at_digit(); ++i) ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return ToDouble(std::string(text));
}

std::optional<float> ToStoredFloat(double x) {
  // Half-way between the largest float and the next power of two: from here
  // on a value rounds to infinity.
  constexpr double kOverflowEdge = 0x1.ffffffp+127;
  if (!(std::fabs(x) < kOverflowEdge)) return std::nullopt;
  return static_cast<float>(x);
}

std::optional<std::uint64_t> ParseDecimalWhole(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (max - digit) / 10) return std::nullopt;  // beyond max, or a wrap
    value = value * 10 + digit;
  }
  return value;
}

std::string ByteCountText(std::size_t bytes) {
  const double b = static_cast<double>(bytes);
  char text[32];
  if (b >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", std::ceil(b / 1e6));
  }
  return text;
}

}  // namespace format
