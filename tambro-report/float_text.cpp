#include "tambro-report/float_text.h"

#include <array>
#include <charconv>

namespace tambro_report {

void AppendFloatText(std::string& out, float value) {
  // The longest shortest form of a float, "-1.17549435e-38", has 15 characters.
  std::array<char, 32> text;
  const std::to_chars_result end = std::to_chars(text.data(), text.data() + text.size(), value);
  out.append(text.data(), end.ptr);
}

std::string FloatText(float value) {
  std::string out;
  AppendFloatText(out, value);
  return out;
}

}  // namespace tambro_report
