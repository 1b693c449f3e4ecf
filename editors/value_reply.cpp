#include <cmath>

#include "editors/editors.h"
#include "format/number_text.h"

namespace editors {

std::optional<float> StoredValueOf(std::string_view reply) {
  if (reply.empty()) return std::nullopt;
  // Beyond single precision: nothing, so that the old value stays.
  return format::ToStoredFloat(format::NumericValue(reply));
}

}  // namespace editors
