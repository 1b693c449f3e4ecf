// A study as a front end asks for it: what it moves, what is set beside,
// the study itself and its results; and the check that the parts go
// together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studies/input_error.h"
#include "studies/monte_carlo.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/solve.h"

namespace studies {

// The parts of a request, as an error names the one at fault.
enum class RequestPart {
  kSettings,     // the inputs and model settings set before the runs
  kSweep,        // the sweep
  kSolve,        // the inputs to solve for
  kTarget,       // the targets of a solve
  kSensitivity,  // the sensitivity and its PCT
  kMonteCarlo,   // the Monte Carlo and its runs
  kVary,         // the inputs a sensitivity or a Monte Carlo moves
  kResults,      // the results chosen
  kPlot,         // a picture of the study
  kSamples,      // every run of a Monte Carlo kept
  kCheck,        // the check of the balance
};

struct StudyRequest {
  std::vector<Setting> settings;
  ModelSettings model;
  // At most one study: a sweep, a solve, a sensitivity, a Monte Carlo or
  // the check; none is one run of the case.
  std::optional<Sweep> sweep;
  std::vector<SolveInput> solves;
  std::vector<SolveTarget> targets;             // one for each solve
  std::optional<double> sensitivity_pct;        // set for a sensitivity
  std::vector<InputKey> sensitivity_keys;       // none: every input
  std::optional<std::size_t> monte_carlo_runs;  // set for a Monte Carlo
  std::uint64_t seed = 1;
  std::vector<VaryInput> varied;           // what a Monte Carlo draws
  std::vector<const ResultName*> results;  // none: the study's defaults
  bool check = false;
  bool plot = false;     // a picture is asked for
  bool samples = false;  // every run of a Monte Carlo is asked for

  // A sweep, a sensitivity or a Monte Carlo: a study of many runs, which
  // has results to choose and a picture.
  bool ManyRuns() const;
};

// Why a request cannot be carried out: the part at fault, what is wrong
// with it, and the reason in words (what()) naming no option of any front
// end, so that each can say it in its own terms.
class RequestError : public InputError {
 public:
  enum class Fault {
    kValue,        // a value of the part cannot be
    kAlone,        // the part goes with a study it is not given with
    kTwoStudies,   // the part is a second study
    kCount,        // not as many targets as inputs to solve for
    kNoInputs,     // a Monte Carlo that draws no input
    kMovedTwice,   // the part moves key() twice
    kMovedAndSet,  // the part moves key(), which is also set
  };
  RequestError(RequestPart part, Fault fault, const std::string& reason,
               std::optional<InputKey> key = std::nullopt)
      : InputError(reason), part_(part), fault_(fault), key_(key) {}
  RequestPart part() const { return part_; }
  Fault fault() const { return fault_; }
  const std::optional<InputKey>& key() const { return key_; }

 private:
  RequestPart part_;
  Fault fault_;
  std::optional<InputKey> key_;
};

// How a part moves its inputs: "swept", "solved for", "varied".
std::string_view MovedHow(RequestPart part);

// Checks the values given against what each part takes (Make* and Check*
// of each study), then that the parts go together, then that each input is
// moved once and not also set; fills in the defaults: every input for a
// sensitivity without keys, the study's results when none are chosen.
// Throws RequestError.
void ValidateStudyRequest(StudyRequest& request);

}  // namespace studies
