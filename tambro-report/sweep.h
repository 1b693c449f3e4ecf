// A sweep: one run of the case per value of one input, one CSV row each.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "casedata/case_data.h"
#include "tambro-report/case_run.h"
#include "tambro-report/overrides.h"

namespace tambro_report {

// The header row: the swept key, the cooling loads of compartments 1 to 3,
// then per compartment the OUT O2 and the OUT water of its air and the OUT
// water of its waste, and "error".
std::string SweepHeader(const Sweep& sweep);

// Sets the swept input of `c` to each value in turn, runs the balance and
// writes the header and one row per run. A run that stops has empty values
// and StoppedRunText in the error column; the sweep goes on. Returns the
// number of runs that stopped. `c` keeps the last value swept.
std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep);

}  // namespace tambro_report
