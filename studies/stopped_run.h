// What tambro-report says of a run that stopped: where the balance met the
// fault, the fault, and the inputs that explain it, by the keys of --set
// and --sweep.
#pragma once

#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/run_fault.h"

namespace studies {

// Each input whose value explains `fault`, as "air.3 = 60: a relative
// humidity is a fraction (0 to 1)"; none when no input's value does. `c` is
// the case as the stopped run left it: its inputs, and its tables as far as
// the run got.
std::vector<std::string> FaultHints(const casedata::Case& c, const simulation::RunFault& fault);

// One line: "the run stopped at compartment 3, air balance, moist-air state
// of the SUPPLY air (the inlet air): Overflow; check air.3 = 60: a relative
// humidity is a fraction (0 to 1)", without "; check ..." when there are no
// hints.
std::string StoppedRunText(const casedata::Case& c, const simulation::RunFault& fault);

}  // namespace studies
