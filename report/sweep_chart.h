// A sweep for a chart: the runs its picture draws, as tambro-report's plot
// thins them, with how many there were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/sweep.h"

namespace report {

// {"runs": N, "shown": M, "stopped": COUNT, "impossible_runs": I,
// "impossible": [BOOL per run shown], "sweep": SWEEP}: the runs of `runs`
// that a picture draws (DrawnRuns), as SweepJson writes them; N, M and
// COUNT the runs in all, those shown and those that stopped in all; I the
// runs in all that went through with a result that cannot be, and true in
// "impossible" at each such run shown, in the order of SWEEP's "x".
// `errors` are each run's, as SweepJson takes them, `impossible` each
// run's mark (SweepChunk::impossible).
std::string SweepChartJson(const studies::Sweep& sweep,
                           const std::vector<const studies::ResultName*>& results,
                           const SweepRuns& runs, const std::vector<std::string>& errors,
                           const std::vector<std::uint8_t>& impossible);

}  // namespace report
