#include <cmath>

#include "editors/editors.h"
#include "format/number_text.h"

namespace editors {

std::optional<float> StoredValueOf(std::string_view reply) {
  if (reply.empty()) return std::nullopt;
  const float value = static_cast<float>(format::NumericValue(reply));
  if (!std::isfinite(value)) return std::nullopt;  // beyond single precision: keep the old value
  return value;
}

}  // namespace editors
