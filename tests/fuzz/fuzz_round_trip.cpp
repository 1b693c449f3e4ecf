// Round trips through text. Any finite float printed in the free number
// format reads back, through the file's field parser, as the same value to 7
// significant digits; and the writer's text for any case always loads back.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "casedata/defaults_file.h"
#include "format/number_text.h"

namespace {

// Whether `back` is `x` to 7 significant digits: at most half a unit of the
// 7th digit away, plus the float step of `back` itself.
bool SameToSevenDigits(float x, float back) {
  if (x == 0) return back == 0;
  const double ax = std::fabs(static_cast<double>(x));
  const double unit = std::pow(10.0, std::floor(std::log10(ax)) - 6);
  const double step =
      std::fabs(static_cast<double>(std::nextafter(back, INFINITY)) - static_cast<double>(back));
  return std::fabs(static_cast<double>(back) - static_cast<double>(x)) <=
         unit / 2 * (1 + 1e-9) + step;
}

float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const float x = FloatAt(data);
  std::string text = format::FreeNumber(x);
  if (text.empty() || text.back() != ' ') std::abort();
  text.pop_back();
  if (text.front() == ' ') text.erase(0, 1);
  const auto back = format::ParseNumberField(text);
  if (!back) std::abort();
  if (!(std::fabs(*back) <= static_cast<double>(FLT_MAX)))
    std::abort();  // the reader would refuse it
  if (!SameToSevenDigits(x, static_cast<float>(*back))) std::abort();

  // A whole case from the rest of the bytes, through the writer and the reader.
  casedata::Case c;
  size_t pos = 4;
  auto next = [&] {
    if (pos + 4 > size) return 0.0f;
    const float f = FloatAt(data + pos);
    pos += 4;
    return f;
  };
  for (int i = 1; i <= 3; ++i) c.InletAir(i) = next();
  for (int i = 1; i <= casedata::kFeedInputs; ++i) c.FeedWaste[i] = next();
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    c.InsideTemp[k] = next();
    c.Co2Content[k] = next();
    c.AirBypass[k] = next();
    c.WaterAdded[k] = next();
    c.WaterTemp[k] = next();
  }
  casedata::Case loaded_case;
  casedata::ParseDefaults(casedata::DefaultsText(c), loaded_case);  // throws: a finding
  for (int i = 1; i <= casedata::kFeedInputs; ++i) {
    if (!SameToSevenDigits(c.FeedWaste[i], loaded_case.FeedWaste[i])) std::abort();
  }
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    if (!SameToSevenDigits(c.Co2Content[k], loaded_case.Co2Content[k])) std::abort();
  }
  return 0;
}
