// Number texts of the script outputs: every stored float in full.
#pragma once

#include <string>

#include "format/shortest_float.h"

namespace format {

// The shortest decimal text that reads back as exactly `value` ("0.6" for
// 0.6f, "7822.0034", "1e-05").
std::string FloatText(float value);
// The same, appended to `out`.
void AppendFloatText(std::string& out, float value);

// The room WriteFloatText writes into, more than the longest text.
constexpr std::size_t kFloatTextRoom = 16;
// The same, written at `out` (with room for kFloatTextRoom bytes, of which
// those past the text are left undefined); returns the end of the text.
char* WriteFloatText(char* out, float value);

}  // namespace format
