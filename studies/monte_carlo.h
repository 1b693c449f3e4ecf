// Monte Carlo: the case run with inputs drawn from their distributions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/study_error.h"

namespace studies {

// The distribution an input is drawn from: normal(mean,sd), uniform(lo,hi),
// triangular(lo,mode,hi) or lognormal(mu,sigma).
struct Distribution {
  enum class Kind { kNormal, kUniform, kTriangular, kLognormal };
  Kind kind = Kind::kNormal;
  std::vector<double> p;
  std::string Text() const;  // "normal(58,2.5)"
};

// Each form of distribution: its name, how many parameters it takes, and
// its usage with the parameters named.
struct DistributionForm {
  std::string_view name;
  Distribution::Kind kind;
  std::size_t parameters;
  std::string_view usage;
};
inline constexpr DistributionForm kDistributionForms[] = {
    {"normal", Distribution::Kind::kNormal, 2, "normal(MEAN,SD)"},
    {"uniform", Distribution::Kind::kUniform, 2, "uniform(LO,HI)"},
    {"triangular", Distribution::Kind::kTriangular, 3, "triangular(LO,MODE,HI)"},
    {"lognormal", Distribution::Kind::kLognormal, 2, "lognormal(MU,SIGMA)"},
};
// The usages in a list: "normal(MEAN,SD), uniform(LO,HI), ...", the last
// joined by `last` (", " or " or ").
std::string DistributionForms(std::string_view last = ", ");
// The form of that name (as typed: the names are lower case). Throws
// InputError "unknown distribution ..." for any other name.
const DistributionForm& FindDistributionForm(std::string_view name);
// The distribution of form `form` with parameters `p`. Throws InputError for
// a count of parameters other than the form's, a spread not above 0, or LO
// not below HI (LO <= MODE <= HI for a triangular one).
Distribution MakeDistribution(const DistributionForm& form, std::vector<double> p);

// An input drawn from a distribution.
struct VaryInput {
  InputKey key;
  Distribution dist;
};

struct ResultStats {
  double mean = 0, sd = 0, p5 = 0, p50 = 0, p95 = 0, min = 0, max = 0;
  std::size_t runs = 0;  // runs that went through
};

// The statistics of a result, in the order the writers show them: the name
// of each in CSV and JSON, its heading in a table of text, and its member.
struct Statistic {
  std::string_view name;
  std::string_view heading;
  double ResultStats::*member;
};
inline constexpr Statistic kStatistics[] = {
    {"mean", "mean", &ResultStats::mean}, {"sd", "sd", &ResultStats::sd},
    {"p5", "P5", &ResultStats::p5},       {"p50", "P50", &ResultStats::p50},
    {"p95", "P95", &ResultStats::p95},    {"min", "min", &ResultStats::min},
    {"max", "max", &ResultStats::max},
};

// Room for the numbers of every run: `bytes` bytes aligned for any number,
// in pages as large as the system gives (fewer to fault in and to give back
// for a long study), and its release.
void* AllocateRunRoom(std::size_t bytes);
void FreeRunRoom(void* room, std::size_t bytes) noexcept;

// An allocator that leaves the numbers of a vector unset when it grows, so
// that the workers that fill them are the first to touch their memory, each
// its own part, and nobody sets them before; its room is AllocateRunRoom's.
template <typename T>
struct UnsetAllocator {
  using value_type = T;
  UnsetAllocator() = default;
  template <typename U>
  explicit UnsetAllocator(const UnsetAllocator<U>& /*other*/) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateRunRoom(n * sizeof(T)));
  }
  void deallocate(T* at, std::size_t n) noexcept { FreeRunRoom(at, n * sizeof(T)); }
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const UnsetAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};
template <typename T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;

struct MonteCarloAnswer {
  std::size_t runs = 0;
  std::uint64_t seed = 0;
  std::vector<VaryInput> inputs;
  std::vector<const ResultName*> results;
  std::vector<ResultStats> stats;
  std::size_t stopped = 0;
  std::map<std::string, std::size_t> stopped_by;  // message -> count
  // Runs that went through with a result that cannot be
  // (HasImpossibleResult), and per input the draws outside its range.
  std::size_t impossible_runs = 0;
  std::vector<std::size_t> out_of_range;  // [j], as `inputs`
  // Every run: its results (NaN for a run that stopped) and what stopped it
  // (0: it ran; n: messages[n - 1]); the inputs drawn when asked for.
  UnsetVector<float> values;        // [run * results.size() + r]
  UnsetVector<std::uint16_t> stop;  // [run]
  std::vector<std::string> messages;
  bool keep_samples = false;
  UnsetVector<float> drawn;  // [run * inputs.size() + j]
  // The jobs its runs were shared among: the work done on the answer after
  // (its histograms, its samples' text) is shared among as many.
  std::size_t jobs = 1;
};

// The runs that went through of result `r`, counted in `bins` bins of equal
// width from its min to its max (one bin of width 1 when all are equal).
struct Histogram {
  double from = 0, width = 1;
  std::vector<std::size_t> counts;
};
inline constexpr std::size_t kHistogramBins = 40;
Histogram HistogramOf(const MonteCarloAnswer& a, std::size_t r, std::size_t bins = kHistogramBins);

// Runs per block: each block draws from its own generator, seeded from the
// seed and the block's number, so the draws do not depend on how the blocks
// are shared out.
inline constexpr std::size_t kMonteCarloBlock = 4096;
inline constexpr std::size_t kMaxMonteCarloRuns = 100'000'000;

// Told the runs of each block once they are done, on the worker that ran
// them (so from several threads at once); false stops the study.
using BlockDone = std::function<bool(std::size_t runs)>;

// A study stopped by its caller before its end.
class StudyCancelled : public std::runtime_error {
 public:
  StudyCancelled() : std::runtime_error("the study was cancelled") {}
};

// Runs the case `runs` times with the inputs drawn from their distributions,
// block by block. With several `jobs`, workers with copies of `c` and
// `engine` run the blocks: the answer is the same for any number of jobs.
// With `block_done`, each block is told to it; once it returns false no
// further block is begun and StudyCancelled is thrown when the workers end.
MonteCarloAnswer MonteCarlo(const casedata::Case& c, const Engine& engine, std::size_t runs,
                            std::uint64_t seed, const std::vector<VaryInput>& inputs,
                            const std::vector<const ResultName*>& results, bool keep_samples,
                            std::size_t jobs = 1, const BlockDone& block_done = nullptr);

// The statistics of each result of `answer` from its values and stop codes,
// on up to `jobs` workers: the same bits for any number of jobs, and those
// of the sums in the order of the runs and of the values sorted.
std::vector<ResultStats> StatsOfRuns(const MonteCarloAnswer& answer, std::size_t jobs = 1);

// The bytes a Monte Carlo of `runs` runs, `results` results and `inputs`
// varied inputs holds at most, while its statistics are worked out: the
// values of every run and result, the stop codes, the inputs drawn when
// `keep_samples`; the counts of each result's digits, on each worker of the
// runs and of the statistics (as many as `jobs` and the runs and values
// allow); and on as many of the workers of the statistics as there are
// results, the copy of a result's values that takes the serial way (values
// whose order the keys do not give: NaN, zeros of both signs), counted with
// every run going through. Left out is what does not grow with the runs
// or the results (the workers' cases, the messages) and the few bytes each
// block keeps of its stopped runs. The largest std::size_t when the count
// does not fit in one.
std::size_t MonteCarloBytes(std::size_t runs, std::size_t results, std::size_t inputs,
                            bool keep_samples, std::size_t jobs);

}  // namespace studies
