// A sweep for a chart: the runs its picture draws, as tambro-report's plot
// thins them, with how many there were.
#pragma once

#include <string>
#include <vector>

#include "report/sweep.h"

namespace report {

// {"runs": N, "shown": M, "stopped": COUNT, "sweep": SWEEP}: the runs of
// `runs` that a picture draws (DrawnRuns), as SweepJson writes them; N, M
// and COUNT the runs in all, those shown and those that stopped in all.
// `errors` are each run's, as SweepJson takes them.
std::string SweepChartJson(const studies::Sweep& sweep,
                           const std::vector<const studies::ResultName*>& results,
                           const SweepRuns& runs, const std::vector<std::string>& errors);

}  // namespace report
