// What a global sensitivity runs: a model of its varied inputs, one point
// at a time. The balance on a case is one; a test puts a function of known
// indices in its place.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"

namespace studies {

// One run of a model at `x` (one value per varied input, as drawn): its
// results into `y` (one per result); an empty string when it went through,
// else what stopped it (then `y` is left as it is).
using ModelAt = std::function<std::string(std::span<const double> x, std::span<double> y)>;
// Makes a model for one worker: each holds its own state (a case, an
// engine), so that workers run side by side.
using ModelMaker = std::function<ModelAt()>;

// The balance of `c` with `engine` as such a model: the inputs `keys` set as
// the case stores them (float; a value beyond single precision becomes
// infinite and its run stops) and `results` read after the run.
ModelMaker BalanceModel(const casedata::Case& c, const Engine& engine,
                        const std::vector<InputKey>& keys,
                        const std::vector<const ResultName*>& results);

}  // namespace studies
