// Number texts of the script outputs: every stored float in full.
#pragma once

#include <string>

namespace tambro_report {

// The shortest decimal text that reads back as exactly `value` ("0.6" for
// 0.6f, "7822.0034", "1e-05").
std::string FloatText(float value);
// The same, appended to `out`.
void AppendFloatText(std::string& out, float value);

}  // namespace tambro_report
