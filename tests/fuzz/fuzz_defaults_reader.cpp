// The defaults-file reader on arbitrary text: it loads 32 finite values or
// refuses with a message, and a refusal leaves the case as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "casedata/defaults_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  casedata::Case c;
  c.FeedWaste[1] = 12345;
  try {
    casedata::ParseDefaults(text, c);
  } catch (const casedata::DefaultsFileError& e) {
    if (std::string(e.what()).empty()) std::abort();
    if (c.FeedWaste[1] != 12345) std::abort();  // a refusal changes nothing
    return 0;
  }
  for (int i = 1; i <= 3; ++i) {
    if (!std::isfinite(c.InletAir(i))) std::abort();
  }
  for (int i = 1; i <= casedata::kFeedInputs; ++i) {
    if (!std::isfinite(c.FeedWaste[i])) std::abort();
  }
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    for (float v :
         {c.InsideTemp[k], c.Co2Content[k], c.AirBypass[k], c.WaterAdded[k], c.WaterTemp[k]}) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  return 0;
}
