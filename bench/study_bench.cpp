// The cost of the studies on the example case: a Monte Carlo and a
// sensitivity of every input in runs per second, on one job and on several,
// and a Monte Carlo's statistics and samples alone; a 1-D and a 3-D solve in
// balance runs and time, and a 2-D solve that only a start after the middle
// one solves, on one job and on as many as it has starts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/example_case.h"
#include "report/study_report.h"
#include "studies/case_run.h"
#include "studies/results.h"
#include "studies/studies.h"

namespace {

using namespace studies;

// Takes every byte and keeps none.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool Example(benchmark::State& state, casedata::Case& c) {
  return bench_support::LoadExample(state, c);
}

void MonteCarloOn(benchmark::State& state, std::size_t runs, std::size_t jobs) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  const std::vector<VaryInput> vary = {
      {FindKey("waste.3"), MakeDistribution(FindDistributionForm("normal"), {58, 2.5})},
      {FindKey("A1"), MakeDistribution(FindDistributionForm("triangular"), {35, 40, 50})}};
  for (auto _ : state) {
    const MonteCarloAnswer a =
        MonteCarlo(c, engine, runs, 1, vary, DefaultStudyResults(), false, jobs);
    benchmark::DoNotOptimize(a.stats.data());
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_MonteCarlo(benchmark::State& state) {
  MonteCarloOn(state, static_cast<std::size_t>(state.range(0)), 1);
}
BENCHMARK(BM_MonteCarlo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four million runs on 1 to 15 jobs, their statistics with them.
void BM_MonteCarloJobs(benchmark::State& state) {
  MonteCarloOn(state, 4'000'000, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_MonteCarloJobs)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An answer of `runs` runs of the example's default results, normal about
// their values in the example, every hundredth run stopped.
MonteCarloAnswer CraftedAnswer(std::size_t runs) {
  MonteCarloAnswer a;
  a.runs = runs;
  a.inputs = {{FindKey("A1"), MakeDistribution(FindDistributionForm("normal"), {40, 2})}};
  a.results = DefaultStudyResults();
  a.keep_samples = true;
  a.messages = {"Overflow"};
  const std::size_t nr = a.results.size();
  a.values.resize(runs * nr);
  a.stop.resize(runs);
  a.drawn.resize(runs);
  std::mt19937_64 random(1);
  std::normal_distribution<double> normal(0, 1);
  for (std::size_t i = 0; i < runs; ++i) {
    a.stop[i] = i % 100 == 99 ? 1 : 0;
    a.drawn[i] = static_cast<float>(40 + 2 * normal(random));
    for (std::size_t r = 0; r < nr; ++r) {
      a.values[i * nr + r] =
          a.stop[i] != 0 ? std::nanf("") : static_cast<float>(3e6 * (1 + 0.01 * normal(random)));
    }
  }
  return a;
}

// The statistics alone of four million runs, on 1 to 15 jobs.
void BM_MonteCarloStats(benchmark::State& state) {
  const MonteCarloAnswer a = CraftedAnswer(4'000'000);
  for (auto _ : state) {
    const std::vector<ResultStats> stats = StatsOfRuns(a, static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(stats.data());
  }
}
BENCHMARK(BM_MonteCarloStats)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The samples (--samples) of a million runs, written to a sink that keeps
// nothing, on 1 to 15 jobs.
void BM_MonteCarloSamples(benchmark::State& state) {
  MonteCarloAnswer a = CraftedAnswer(1'000'000);
  a.jobs = static_cast<std::size_t>(state.range(0));
  NullBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) report::WriteSamples(out, a);
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(a.runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonteCarloSamples)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SensitivityOn(benchmark::State& state, std::size_t jobs) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  std::size_t runs = 0;
  for (auto _ : state) {
    const SensitivityAnswer a =
        Sensitivity(c, engine, AllInputKeys(), 10, DefaultStudyResults(), jobs);
    runs += a.runs;
    benchmark::DoNotOptimize(a.rows.data());
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

void BM_SensitivityOfEveryInput(benchmark::State& state) {
  SensitivityOn(state, 1);
}
BENCHMARK(BM_SensitivityOfEveryInput)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The 65 runs of every input on 1 to 15 jobs.
void BM_SensitivityJobs(benchmark::State& state) {
  SensitivityOn(state, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_SensitivityJobs)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void Solve(benchmark::State& state, const std::vector<std::string>& inputs,
           const std::vector<std::string>& targets, std::size_t jobs = 1) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  std::vector<SolveInput> in;
  std::vector<SolveTarget> out;
  // "KEY=LO:HI" and "NAME=VALUE".
  for (const std::string& s : inputs) {
    const std::size_t equals = s.find('='), colon = s.find(':');
    in.push_back(MakeSolveInput(FindKey(s.substr(0, equals)),
                                std::stod(s.substr(equals + 1, colon - equals - 1)),
                                std::stod(s.substr(colon + 1))));
  }
  for (const std::string& s : targets) {
    const std::size_t equals = s.find('=');
    out.push_back({&ResultNamed(s.substr(0, equals)), std::stod(s.substr(equals + 1))});
  }
  std::size_t runs = 0;
  for (auto _ : state) {
    casedata::Case work = c;
    runs = studies::Solve(work, engine, in, out, jobs).runs;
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

// From the middle of the brackets the search leaves D1's.
void BM_Solve2DFromALaterStart(benchmark::State& state) {
  Solve(state, {"A1=20:95", "D1=0:3000"}, {"moisture_OUT_3=55", "cooling_load_1=0"},
        static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_Solve2DFromALaterStart)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(9)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
