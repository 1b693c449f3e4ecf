// The cost of the Sobol indices on the example case: every input varied,
// a base of 8192 rows and one result, on one job and on every core (jobs 0);
// beside it a Monte Carlo of the same inputs and as many runs, so that the
// two rates are read from the same run of the benchmarks; and the same
// design on a function that costs nothing, the study's own share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bench/example_case.h"
#include "studies/jobs.h"
#include "studies/monte_carlo.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/sample_model.h"
#include "studies/sobol.h"

namespace {

using namespace studies;

constexpr std::size_t kBase = 8192;
constexpr const char* kResult = "cooling_load_1";

Distribution Uniform(double lo, double hi) {
  return MakeDistribution(FindDistributionForm("uniform"), {lo, hi});
}

// Every input of the case: uniform within 10 % either side of its value, a
// temperature within 5 K; an input at 0 (the bypasses, water added) from 0
// to 10 % of its reference, the inlet air flow for a bypass and the batch
// weight for water added, as the sensitivity moves them.
std::vector<VaryInput> EveryInput(const casedata::Case& c) {
  std::vector<VaryInput> vary;
  for (const InputKey& key : AllInputKeys()) {
    const auto value = static_cast<double>(InputValue(c, key));
    Distribution d;
    if (IsTemperature(key)) {
      d = Uniform(value - 5, value + 5);
    } else if (value > 0) {
      d = Uniform(0.9 * value, 1.1 * value);
    } else {
      const std::string name = key.Name();
      const double reference =
          static_cast<double>(InputValue(c, FindKey(name[0] == 'C' ? "air.1" : "waste.1")));
      d = Uniform(0, 0.1 * reference);
    }
    vary.push_back({key, d});
  }
  return vary;
}

// The jobs of a benchmark's argument: 0 for every core.
std::size_t JobsOf(const benchmark::State& state) {
  const auto jobs = static_cast<std::size_t>(state.range(0));
  return jobs == 0 ? AvailableCores() : jobs;
}

void BM_SobolEveryInput(benchmark::State& state) {
  casedata::Case c;
  if (!bench_support::LoadExample(state, c)) return;
  const Engine engine;
  const std::vector<VaryInput> vary = EveryInput(c);
  SobolRequest request;
  std::vector<InputKey> keys;
  for (const VaryInput& v : vary) {
    keys.push_back(v.key);
    request.inputs.push_back(v.key.Name());
    request.dists.push_back(v.dist);
  }
  request.results = {kResult};
  request.base = kBase;
  const std::vector<const ResultName*> results = {&ResultNamed(kResult)};
  const ModelMaker model = BalanceModel(c, engine, keys, results);
  const std::size_t jobs = JobsOf(state);
  SobolAnswer answer;
  for (auto _ : state) {
    answer = SobolIndices(model, request, jobs);
    benchmark::DoNotOptimize(answer.results.data());
  }
  double widest = 0;
  for (const SobolResult& r : answer.results) {
    for (const auto* list : {&r.first, &r.total}) {
      for (const IndexEstimate& e : *list) widest = std::max(widest, e.hi - e.lo);
    }
  }
  state.counters["inputs"] = static_cast<double>(vary.size());
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["runs"] = static_cast<double>(answer.runs);
  state.counters["stopped"] = static_cast<double>(answer.stopped);
  state.counters["widest_interval"] = widest;
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(answer.runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SobolEveryInput)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The Monte Carlo of the same inputs, result and runs, on as many jobs.
void BM_SobolMonteCarloAlike(benchmark::State& state) {
  casedata::Case c;
  if (!bench_support::LoadExample(state, c)) return;
  const Engine engine;
  const std::vector<VaryInput> vary = EveryInput(c);
  SobolRequest request;
  request.inputs.resize(vary.size());
  request.base = kBase;
  const std::size_t runs = SobolRuns(request);
  const std::size_t jobs = JobsOf(state);
  for (auto _ : state) {
    const MonteCarloAnswer a =
        MonteCarlo(c, engine, runs, 1, vary, {&ResultNamed(kResult)}, false, jobs);
    benchmark::DoNotOptimize(a.stats.data());
  }
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SobolMonteCarloAlike)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same design on a sum of its inputs, which costs next to nothing: what
// the sequence, the draws, the estimators and the bootstrap take alone.
void BM_SobolOfASum(benchmark::State& state) {
  SobolRequest request;
  for (std::size_t j = 0; j < 32; ++j) {
    request.inputs.push_back("x" + std::to_string(j));
    request.dists.push_back(Uniform(0, 1));
  }
  request.results = {"y"};
  request.base = kBase;
  const ModelMaker model = []() -> ModelAt {
    return [](std::span<const double> x, std::span<double> y) -> std::string {
      double sum = 0;
      for (double v : x) sum += v;
      y[0] = sum;
      return {};
    };
  };
  const std::size_t jobs = JobsOf(state);
  for (auto _ : state) {
    const SobolAnswer answer = SobolIndices(model, request, jobs);
    benchmark::DoNotOptimize(answer.results.data());
  }
}
BENCHMARK(BM_SobolOfASum)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
