// Optimisation: the set points within their brackets that make one
// objective least (or greatest) while results keep their limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/input_error.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/solve.h"

namespace studies {

// The most inputs one optimisation moves, and the most starts it takes.
inline constexpr std::size_t kMaxOptimizeInputs = 16;
inline constexpr std::size_t kMaxOptimizeStarts = 4096;
// The most points of a two-objective front.
inline constexpr std::size_t kMaxFrontPoints = 200;
// An equality limit is kept when the result misses it by no more than this
// share of its scale: the largest of |limit|, |the result at the middle of
// the box| and 1. Float results move by a few millionths of their size
// between neighbouring inputs, so an equality can be met only within such a
// band. An inequality is kept only on its side: with a band the best point
// would be the one that uses it most, and the answer would move within the
// band from one set of starts to another.
inline constexpr double kLimitTolerance = 1e-4;
// A limit binds at the answer when its margin is within this share of its
// scale.
inline constexpr double kBindingShare = 1e-3;
// The violation, in shares of the limits' scales, that a run which stops
// counts as.
inline constexpr double kStoppedViolation = 1e3;

// The part of an optimisation an error is about.
enum class OptimizePart { kObjective, kInputs, kLimits, kStarts, kFront, kPoints };

// What an optimisation cannot take: the part at fault and, among its inputs
// or limits, the place of the one at fault.
class OptimizeInputError : public InputError {
 public:
  OptimizeInputError(OptimizePart part, const std::string& reason,
                     std::optional<std::size_t> index = std::nullopt)
      : InputError(reason), part_(part), index_(index) {}
  OptimizePart part() const { return part_; }
  const std::optional<std::size_t>& index() const { return index_; }

 private:
  OptimizePart part_;
  std::optional<std::size_t> index_;
};

// A limit on a result: NAME<=VALUE, NAME>=VALUE or NAME=VALUE.
struct OptimizeLimit {
  enum class Kind : std::uint8_t { kAtMost, kAtLeast, kEqual };
  const ResultName* result = nullptr;
  Kind kind = Kind::kAtMost;
  double value = 0;

  // "moisture_OUT_3<=45".
  std::string Text() const;
};
// The limit a text states, "exhaust_O2_3>=15" (blanks around the parts
// allowed). Throws OptimizeInputError (kLimits, `index`) for a text that is
// no limit, names no result or whose value is no finite number.
OptimizeLimit ParseLimit(std::string_view text, std::size_t index = 0);

// What is made least or greatest: a result by its name, or one of the
// inputs moved by the optimisation.
struct OptimizeObjective {
  std::string name;
  bool maximize = false;
};

struct OptimizeProblem {
  OptimizeObjective objective;
  std::vector<SolveInput> inputs;  // each within its bracket [lo, hi]
  std::vector<OptimizeLimit> limits;
  std::size_t starts = 8;  // searches, from points spread over the box
  std::uint64_t seed = 1;  // the shift of the starts' sequence
  // Runs a start may take; 0 for 100 per input and 100 more.
  std::size_t runs_per_start = 0;
};

enum class OptimizeStatus : std::uint8_t {
  kConverged,   // the best point keeps the limits and its search converged
  kRunBudget,   // it keeps them, but its search used all the runs it had
  kInfeasible,  // no point found keeps them: the answer violates them least
};
std::string_view StatusName(OptimizeStatus status);

// Each limit at the answer: the result, its margin (the room left before the
// limit, negative past it; for an equality, minus the miss), whether the
// limit holds (an equality within kLimitTolerance) and whether it binds.
struct LimitAtAnswer {
  float value = 0;
  double scale = 1;  // of the tolerance and of binding
  double margin = 0;
  bool kept = false;
  bool binds = false;
};

// One run of the best start's search: its objective and its worst
// violation (the largest share of a limit's scale by which a result misses
// it, an equality beyond its tolerance; 0 when every limit holds,
// kStoppedViolation when the run stopped).
struct OptimizeStep {
  double objective = 0;  // 0 when the run stopped
  double violation = 0;
  bool stopped = false;
};

struct OptimizeAnswer {
  OptimizeProblem problem;
  std::vector<float> found;  // each input, as the case stores it
  double objective = 0;
  std::vector<LimitAtAnswer> limits;
  OptimizeStatus status = OptimizeStatus::kConverged;
  std::size_t runs = 0;          // every run, of every start and the answer's
  std::size_t stopped_runs = 0;  // runs that stopped
  std::size_t starts = 0;
  std::size_t best_start = 0;
  std::vector<OptimizeStep> path;
};

// Throws OptimizeInputError when the problem cannot be: no objective or one
// that is neither a result nor a moved input, no inputs or more than
// kMaxOptimizeInputs, a key twice, a bracket whose LO is not below its HI, a
// limit with no result or a value that is no finite number, no starts.
void CheckOptimizeProblem(const OptimizeProblem& problem);

// COBYLA (NLopt's) on the inputs scaled to [0, 1] on their brackets, the
// objective by its value at a search's first run and the limits by their
// scales (one run at the middle of the box gives them), from
// `starts` points of a Halton sequence shifted by the seed (with several
// `jobs`, side by side on copies of `c` and `engine`). A run that stops
// counts as breaking the limits by kStoppedViolation. The answer is the best
// point of all starts: one that keeps the limits before one that does not,
// then the better objective (or the smaller violation), ties to the earlier
// start; the same for any number of jobs. `c` is left with the inputs found
// and their run. Throws OptimizeInputError (CheckOptimizeProblem).
OptimizeAnswer Optimize(casedata::Case& c, Engine& engine, const OptimizeProblem& problem,
                        std::size_t jobs = 1);

// One point of a two-objective front: the best first objective found with
// the second held to `bound` (at most it when the second is made least, at
// least it when greatest), the inputs there, both objectives and each limit.
struct FrontPoint {
  std::vector<float> found;  // each input, as the case stores it
  double objective = 0;      // the first objective
  double second = 0;         // the second objective
  double bound = 0;          // the level the second objective was held to
  std::vector<LimitAtAnswer> limits;
  OptimizeStatus status = OptimizeStatus::kConverged;
  std::size_t runs = 0;  // the runs of this point's search
};

struct FrontAnswer {
  OptimizeProblem problem;  // the first objective, the inputs and the limits
  OptimizeObjective second;
  // From the first objective's best end to the second's, ordered by the
  // bound; each keeps the limits and its bound, and none is dominated by
  // another.
  std::vector<FrontPoint> points;
  std::size_t levels = 0;    // the points asked for
  std::size_t left_out = 0;  // levels whose point broke a limit or was dominated
  std::size_t runs = 0;      // every run, the ends' searches included
  std::size_t stopped_runs = 0;
};

// The front of `problem`'s objective against `second` by the epsilon-
// constraint method: the two ends (each objective optimised alone, from
// `problem.starts` starts), then `points` levels of the second objective
// spread evenly between them, each a constrained optimisation of the first
// warm-started from its neighbour's point. The same for any number of jobs.
// `c` is left as it was given. Throws OptimizeInputError: kFront for a
// second objective that is neither a result nor a moved input, or is the
// first; kPoints for fewer than 2 or more than kMaxFrontPoints points; and
// CheckOptimizeProblem's.
FrontAnswer OptimizeFront(casedata::Case& c, Engine& engine, const OptimizeProblem& problem,
                          const OptimizeObjective& second, std::size_t points,
                          std::size_t jobs = 1);

}  // namespace studies
