// What tambro-report says of a run that stopped: where the balance met the
// fault, the fault, and the inputs that explain it, by the keys of --set and
// --sweep.
#pragma once

#include <string>

#include "studies/stopped_run.h"

namespace report {

// "air.3 = 60: a relative humidity is a fraction (0 to 1)".
std::string HintText(const studies::InputHint& hint);

// One line: "the run stopped at compartment 3, air balance, moist-air state
// of the SUPPLY air (the inlet air): Overflow; check air.3 = 60: a relative
// humidity is a fraction (0 to 1)", without "; check ..." when there are no
// hints.
std::string StoppedRunText(const studies::StoppedRun& stopped);

}  // namespace report
