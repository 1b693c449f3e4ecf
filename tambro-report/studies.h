// The studies over one run of a case: inverse solve, sensitivity and Monte
// Carlo. Each is a function free of output code; the writers turn what it
// returns into text, CSV, JSON or a plot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "tambro-report/case_run.h"
#include "tambro-report/overrides.h"
#include "tambro-report/results.h"

namespace tambro_report {

// A study that cannot give an answer (no root in the bracket, no
// convergence, a run that stopped inside the search). what() names what
// failed, in one line.
class StudyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- Inverse solve ---

// --solve KEY=LO:HI
struct SolveInput {
  InputKey key;
  double lo = 0, hi = 0;
};
SolveInput ParseSolveInput(std::string_view text);

// --target NAME=VALUE
struct SolveTarget {
  const ResultName* result = nullptr;
  double value = 0;
};
SolveTarget ParseSolveTarget(std::string_view text);

struct SolveAnswer {
  std::vector<SolveInput> inputs;
  std::vector<SolveTarget> targets;
  std::vector<float> found;      // each input, as the case stores it
  std::vector<float> reached;    // each target's result at the inputs found
  std::vector<double> residual;  // reached - target
  std::size_t runs = 0;          // balance runs the search took
  // Several inputs: the start of Powell's method that gave the answer, 0 for
  // the middle of the brackets.
  std::size_t start = 0;
};

// The inputs within their brackets for which the targets' results equal
// their values: one input by a bracketed root finder (TOMS 748), several
// together by Powell's hybrid method, which starts from the middle of the
// brackets and, when it finds no solution from there, from further points
// inside them in a fixed order (with several `jobs`, side by side on copies
// of `c` and `engine`); the first start in that order that converges gives
// the answer, the same for any number of jobs. As inputs are
// single-precision values, the answer is the float (or, for several, the
// floats nearest the solution) whose run comes closest. `c` is left with the
// inputs found and the results of their run. Throws StudyError.
SolveAnswer Solve(casedata::Case& c, Engine& engine, const std::vector<SolveInput>& inputs,
                  const std::vector<SolveTarget>& targets, std::size_t jobs = 1);

// --- Sensitivity ---

// How far an input moves: by `pct` percent of its value; a temperature by
// pct / 2 kelvin; an input that is 0 by pct percent of a reference (the
// inlet air flow for a bypass, the batch weight for water added, 10 points
// for a share in percent, 1 for a relative humidity). Only a temperature
// goes below 0: the low step of anything else stops at 0.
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

// --- Monte Carlo ---

// --vary KEY=DIST: normal(mean,sd), uniform(lo,hi), triangular(lo,mode,hi),
// lognormal(mu,sigma).
struct Distribution {
  enum class Kind { kNormal, kUniform, kTriangular, kLognormal };
  Kind kind = Kind::kNormal;
  std::vector<double> p;
  std::string Text() const;  // "normal(58,2.5)"
};
struct VaryInput {
  InputKey key;
  Distribution dist;
};
VaryInput ParseVaryInput(std::string_view text);

struct ResultStats {
  double mean = 0, sd = 0, p5 = 0, p50 = 0, p95 = 0, min = 0, max = 0;
  std::size_t runs = 0;  // runs that went through
};

struct MonteCarloAnswer {
  std::size_t runs = 0;
  std::uint64_t seed = 0;
  std::vector<VaryInput> inputs;
  std::vector<const ResultName*> results;
  std::vector<ResultStats> stats;
  std::size_t stopped = 0;
  std::map<std::string, std::size_t> stopped_by;  // message -> count
  // Every run: its results (NaN for a run that stopped) and what stopped it
  // (0: it ran; n: messages[n - 1]); the inputs drawn when asked for.
  std::vector<float> values;        // [run * results.size() + r]
  std::vector<std::uint16_t> stop;  // [run]
  std::vector<std::string> messages;
  bool keep_samples = false;
  std::vector<float> drawn;  // [run * inputs.size() + j]
};

// Runs per block: each block draws from its own generator, seeded from the
// seed and the block's number, so the draws do not depend on how the blocks
// are shared out.
inline constexpr std::size_t kMonteCarloBlock = 4096;
inline constexpr std::size_t kMaxMonteCarloRuns = 100'000'000;

// Runs the case `runs` times with the inputs drawn from their distributions,
// block by block. With several `jobs`, workers with copies of `c` and
// `engine` run the blocks: the answer is the same for any number of jobs.
MonteCarloAnswer MonteCarlo(const casedata::Case& c, const Engine& engine, std::size_t runs,
                            std::uint64_t seed, const std::vector<VaryInput>& inputs,
                            const std::vector<const ResultName*>& results, bool keep_samples,
                            std::size_t jobs = 1);

}  // namespace tambro_report
