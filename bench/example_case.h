// The example case the benchmarks run on.
#pragma once

#include <benchmark/benchmark.h>

#include <exception>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "tests/support/source_dir.h"

namespace bench_support {

// Loads the example into `c`; a case that cannot be read skips the
// benchmark with its reason.
inline bool LoadExample(benchmark::State& state, casedata::Case& c) {
  try {
    c = studies::LoadCase(testing_support::ExampleDefaultsPath());
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
}

}  // namespace bench_support
