// Monte Carlo: the case run with inputs drawn from their distributions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/study_error.h"

namespace studies {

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

// The bytes a Monte Carlo of `runs` runs, `results` results and `inputs`
// varied inputs holds at its peak, while its statistics are worked out: the
// values of every run and result, the stop codes, the inputs drawn when
// `keep_samples`, and on each worker of the statistics (as many as `jobs`
// and the results allow) the copy of the values of the result it works on,
// counted with every run going through. Left out is what does not grow with
// the runs (the workers' cases, the messages) and the few bytes each block
// keeps of its stopped runs. The largest std::size_t when the count does not
// fit in one.
std::size_t MonteCarloBytes(std::size_t runs, std::size_t results, std::size_t inputs,
                            bool keep_samples, std::size_t jobs);

}  // namespace studies
