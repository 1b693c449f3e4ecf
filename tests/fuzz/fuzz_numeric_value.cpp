// The numeric value of a reply and the strict field parser on arbitrary
// text: no crash, and a text that is a whole number field has that value as
// its numeric value too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "format/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = format::NumericValue(text);
  if (std::isnan(value)) std::abort();
  if (const auto field = format::ParseNumberField(text)) {
    if (std::isnan(*field)) std::abort();
    if (*field != value) std::abort();
  }
  if (std::isfinite(value) && std::fabs(value) <= 3.4e38) {
    (void)format::FreeNumber(static_cast<float>(value));
  }
  return 0;
}
