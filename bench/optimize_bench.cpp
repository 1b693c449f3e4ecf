// The cost of the optimisation on the example case: the least inlet air
// that still dries the third compartment's waste to 50 % and keeps 15 % O2
// in its exhaust, over ten inputs (the inlet air's flow, temperature and
// humidity, the CO2 set points and inside temperatures of the three
// compartments, and the water added to the first). In balance runs and
// time with 8 starts, on one job and on eight; the relative gap between 8
// starts' answer and the best of 200; and a 20-point front of the least air
// against the most water added to the first compartment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench/example_case.h"
#include "studies/case_run.h"
#include "studies/optimize.h"
#include "studies/overrides.h"
#include "studies/solve.h"

namespace {

using namespace studies;

bool Example(benchmark::State& state, casedata::Case& c) {
  return bench_support::LoadExample(state, c);
}

OptimizeProblem LeastAir(std::size_t starts) {
  OptimizeProblem p;
  p.objective = {"air.1", false};
  const struct {
    const char* key;
    double lo, hi;
  } inputs[] = {{"air.1", 100, 14000}, {"air.2", 5, 35}, {"air.3", 0.2, 0.9}, {"B1", 0.5, 10},
                {"B2", 0.5, 10},       {"B3", 0.5, 10},  {"A1", 30, 90},      {"A2", 30, 90},
                {"A3", 30, 90},        {"D1", 0, 500}};
  for (const auto& in : inputs) p.inputs.push_back(MakeSolveInput(FindKey(in.key), in.lo, in.hi));
  p.limits = {ParseLimit("exhaust_O2_pct_3>=15", 0), ParseLimit("moisture_OUT_3<=50", 1)};
  p.starts = starts;
  return p;
}

// The answer's counters: its runs, the runs a start took, its objective and
// whether it keeps the limits.
void Count(benchmark::State& state, const OptimizeAnswer& a) {
  state.counters["balance_runs"] = static_cast<double>(a.runs);
  state.counters["runs_per_start"] = static_cast<double>(a.runs) / static_cast<double>(a.starts);
  state.counters["objective"] = a.objective;
  state.counters["kept"] = a.status == OptimizeStatus::kInfeasible ? 0 : 1;
}

void BM_OptimizeTenInputs8Starts(benchmark::State& state) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  const OptimizeProblem p = LeastAir(8);
  OptimizeAnswer a;
  for (auto _ : state) {
    casedata::Case work = c;
    a = Optimize(work, engine, p, static_cast<std::size_t>(state.range(0)));
  }
  Count(state, a);
}
BENCHMARK(BM_OptimizeTenInputs8Starts)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 200 starts on eight jobs, and how far 8 starts' answer is above their
// best: (8 starts' objective - 200's) / |200's|.
void BM_OptimizeTenInputs200Starts(benchmark::State& state) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  casedata::Case eight_case = c;
  const OptimizeAnswer eight = Optimize(eight_case, engine, LeastAir(8), 8);
  const OptimizeProblem p = LeastAir(200);
  OptimizeAnswer a;
  for (auto _ : state) {
    casedata::Case work = c;
    a = Optimize(work, engine, p, 8);
  }
  Count(state, a);
  state.counters["gap_of_8_starts"] = (eight.objective - a.objective) / std::fabs(a.objective);
}
BENCHMARK(BM_OptimizeTenInputs200Starts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrontTenInputs20Points(benchmark::State& state) {
  casedata::Case c;
  if (!Example(state, c)) return;
  Engine engine;
  const OptimizeProblem p = LeastAir(8);
  FrontAnswer f;
  for (auto _ : state) {
    f = OptimizeFront(c, engine, p, {"D1", true}, 20, static_cast<std::size_t>(state.range(0)));
  }
  state.counters["balance_runs"] = static_cast<double>(f.runs);
  state.counters["points"] = static_cast<double>(f.points.size());
  state.counters["left_out"] = static_cast<double>(f.left_out);
  if (!f.points.empty()) {
    state.counters["least_air"] = f.points.front().objective;
    state.counters["most_water"] = f.points.back().second;
  }
}
BENCHMARK(BM_FrontTenInputs20Points)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
