// Sensitivity: each input moved down and up, and what the results do.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/study_error.h"

namespace studies {

// How far an input moves: by `pct` percent of its value; a temperature by
// TemperatureStep(pct) kelvin; an input that is 0 by pct percent of a reference (the
// inlet air flow for a bypass, the batch weight for water added, 10 points
// for a share in percent, 1 for a relative humidity). Only a temperature
// goes below 0: the low step of anything else stops at 0.
// The kelvin a temperature moves by for a move of `pct` percent.
inline double TemperatureStep(double pct) {
  return pct / 2;
}

// A move of `pct` percent must lie between 0 and 100: throws InputError.
void CheckSensitivityPct(double pct);

struct SensitivityStep {
  float low = 0, high = 0;
};
SensitivityStep StepOf(const casedata::Case& c, const InputKey& key, double pct);

struct SensitivityRow {
  InputKey key;
  float base_input = 0, low_input = 0, high_input = 0;
  std::string low_error, high_error;  // "" when the run went through
  // Per chosen result: its value at the low and the high input.
  std::vector<float> low, high;
};

struct SensitivityAnswer {
  double pct = 0;
  std::vector<const ResultName*> results;
  std::vector<float> base;  // each result at the case as given
  std::vector<SensitivityRow> rows;
  std::size_t runs = 0;
  // The order of the rows for result `r`: largest effect first (the larger
  // of |low - base| and |high - base|; a row whose runs stopped comes last).
  std::vector<std::size_t> Order(std::size_t r) const;
};

// Moves each input of `keys` down and up (StepOf) and runs the case each
// time. Throws StudyError when the case as given does not run. With several
// `jobs`, workers with copies of `c` and `engine` share the runs: the
// answer is the same for any number of jobs.
SensitivityAnswer Sensitivity(const casedata::Case& c, const Engine& engine,
                              const std::vector<InputKey>& keys, double pct,
                              const std::vector<const ResultName*>& results, std::size_t jobs = 1);

}  // namespace studies
