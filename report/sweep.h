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

// A sweep as JSON on one line, as the studio answers it: {"input": KEY,
// "results": [NAME, ...], "runs": N, "warning": TEXT (only when values
// repeat, RepeatedValuesWarning), "stopped": COUNT, "x": [VALUE, ...], "y":
// [[RESULT, ...] for each result], "errors": [TEXT, ...]}: a result of a run
// that stopped is null, its error StoppedRunText, "" for a run that went
// through. Numbers in the shortest form that reads back as the float.
std::string SweepJson(const studies::Sweep& sweep,
                      const std::vector<const studies::ResultName*>& results, const SweepRuns& runs,
                      const std::vector<std::string>& errors);

// The room a sweep's text keeps for the error of each run, on average: a
// stopped run's message takes two hundred bytes or so, a run that went
// through none.
inline constexpr std::size_t kSweepErrorRoom = 48;

// The bytes SweepJson of `runs` runs of `results` results may take at
// most, and the CSV of WriteSweep, were every number at its longest and
// the errors within kSweepErrorRoom a run.
std::size_t SweepJsonBytes(std::size_t runs, std::size_t results);
std::size_t SweepCsvBytes(std::size_t runs, std::size_t results);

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
