// The cost of one moist-air state, the engine's unit of work (a simulation
// run makes seven).
#include <benchmark/benchmark.h>

#include "psychro/moist_air.h"

namespace {

void BM_StateFromDryBulbRH(benchmark::State& state) {
  psychro::PsychroConstants k;
  psychro::StorePsychroConstants(k);
  psychro::MoistAirState air;
  for (auto _ : state) {
    // Air saturated at 55 C, a typical compartment outlet.
    air.Tdb = 131.0f;
    air.RHpct = 100.0f;
    benchmark::DoNotOptimize(air);
    psychro::StateFromDryBulbRH(air, k);
    benchmark::DoNotOptimize(air);
  }
}
BENCHMARK(BM_StateFromDryBulbRH);

}  // namespace
