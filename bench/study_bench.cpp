// The cost of the studies on the example case, on one core: a Monte Carlo
// and a sensitivity of every input in runs per second, and a 1-D and a 3-D
// solve in balance runs and time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "tambro-report/case_run.h"
#include "tambro-report/results.h"
#include "tambro-report/studies.h"

namespace {

using namespace tambro_report;

std::string ExamplePath() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR")) {
    return std::string(dir) + "/examples/DIGESTER.DEF";
  }
  return TAMBRO_SOURCE_DIR "/examples/DIGESTER.DEF";
}

bool Example(benchmark::State& state, casedata::Case& c) {
  try {
    c = LoadCase(ExamplePath());
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

void BM_MonteCarlo(benchmark::State& state) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  const auto runs = static_cast<std::size_t>(state.range(0));
  const std::vector<VaryInput> vary = {ParseVaryInput("waste.3=normal(58,2.5)"),
                                       ParseVaryInput("A1=triangular(35,40,50)")};
  for (auto _ : state) {
    const MonteCarloAnswer a = MonteCarlo(c, engine, runs, 1, vary, DefaultStudyResults(), false);
    benchmark::DoNotOptimize(a.stats.data());
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonteCarlo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SensitivityOfEveryInput(benchmark::State& state) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  std::size_t runs = 0;
  for (auto _ : state) {
    const SensitivityAnswer a = Sensitivity(c, engine, AllInputKeys(), 10, DefaultStudyResults());
    runs += a.runs;
    benchmark::DoNotOptimize(a.rows.data());
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SensitivityOfEveryInput)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Solve(benchmark::State& state, const std::vector<std::string>& inputs,
           const std::vector<std::string>& targets) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  std::vector<SolveInput> in;
  std::vector<SolveTarget> out;
  for (const std::string& s : inputs) in.push_back(ParseSolveInput(s));
  for (const std::string& s : targets) out.push_back(ParseSolveTarget(s));
  std::size_t runs = 0;
  for (auto _ : state) {
    casedata::Case work = c;
    runs = tambro_report::Solve(work, engine, in, out).runs;
  }
  state.counters["balance_runs"] = static_cast<double>(runs);
}

void BM_Solve1D(benchmark::State& state) {
  Solve(state, {"B3=0:10"}, {"cooling_load_3=0"});
}
BENCHMARK(BM_Solve1D)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Solve3D(benchmark::State& state) {
  Solve(state, {"B3=0:10", "A1=30:65", "B2=0:10"},
        {"cooling_load_3=0", "moisture_OUT_3=55", "cooling_load_2=0"});
}
BENCHMARK(BM_Solve3D)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
