// The cost of one whole simulation run without its screens: the
// stoichiometry, the air pass and the solid pass of the three compartments.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "psychro/moist_air.h"
#include "simulation/balance.h"

namespace {

// The example case of the source tree.
std::string ExampleDefaultsPath() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR")) {
    return std::string(dir) + "/examples/DIGESTER.DEF";
  }
  return TAMBRO_SOURCE_DIR "/examples/DIGESTER.DEF";
}

void BM_RunBalance(benchmark::State& state) {
  casedata::Case c;
  psychro::PsychroConstants pk;
  psychro::MoistAirState air;
  try {
    casedata::LoadDefaults(c, ExampleDefaultsPath());
    psychro::StorePsychroConstants(pk);
    casedata::SetBuiltInData(c);
    simulation::RunBalance(c, air, pk);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) {
    simulation::RunBalance(c, air, pk);
    benchmark::DoNotOptimize(c.CompartmentResults);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RunBalance);

}  // namespace
