// A sweep's CSV: one row per run of the case, in the order of the values.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/sweep.h"

namespace report {

// The header row: the swept key, the results' names, and "error".
std::string SweepHeader(
    const studies::Sweep& sweep,
    const std::vector<const studies::ResultName*>& results = studies::DefaultSweepResults());

// What a sweep ran, for a plot: each run's value, its results (NaN where
// the run stopped).
struct SweepRuns {
  std::vector<float> x;
  std::vector<std::vector<float>> y;  // [result][run]
};

// The row of a run that went through: the swept input's value, then each
// result, and the empty error column.
void AppendSweepRow(std::string& text, float input, std::span<const float> results);

// The rows of `chunk`: a run that stopped has empty values and
// StoppedRunText in the error column.
void AppendSweepRows(std::string& text, const studies::SweepChunk& chunk);

// The sweep (studies::SweepRows) written as its header and one row per run
// with the chosen results, in order: the same bytes for any number of
// `jobs`. Returns the number of runs that stopped. `c` is left as
// SweepRows leaves it. With `collected`, the runs are kept there too. A
// failed output ends the sweep.
std::size_t WriteSweep(
    std::ostream& out, casedata::Case& c, studies::Engine& engine, const studies::Sweep& sweep,
    const std::vector<const studies::ResultName*>& results = studies::DefaultSweepResults(),
    SweepRuns* collected = nullptr, std::size_t jobs = 1);

}  // namespace report
