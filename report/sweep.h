// A sweep: one run of the case per value of one input, one CSV row each.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"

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
// result the reader reads, and the empty error column.
void AppendSweepRow(std::string& text, float input, const studies::ResultReader& results);

// Sets the swept input of `c` to each value in turn, runs the balance and
// writes the header and one row per run with the chosen results. A run that
// stops has empty values and studies::StoppedRunText in the error column; the sweep
// goes on. Returns the number of runs that stopped. `c` is left with the
// last value swept and, when that run went through, its results. With `collected`, the runs are
// kept there too. With several `jobs`, workers with copies of `c` and `engine` make the rows in
// chunks, which are written in order: the same bytes for any number of jobs.
std::size_t WriteSweep(
    std::ostream& out, casedata::Case& c, studies::Engine& engine, const studies::Sweep& sweep,
    const std::vector<const studies::ResultName*>& results = studies::DefaultSweepResults(),
    SweepRuns* collected = nullptr, std::size_t jobs = 1);

}  // namespace report
