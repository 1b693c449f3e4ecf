// The cost of the number texts that every report screen and the defaults file
// are made of.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "format/number_text.h"

namespace {

// Values of the kinds a case holds: flows, temperatures, fractions, percents.
constexpr std::array<float, 8> kTypicalValues = {0.0f,     25.0f, 0.65f, -5.0f,
                                                 1.0f / 3, 6.6f,  1e8f,  123456.8f};

void BM_FreeNumber(benchmark::State& state) {
  for (auto _ : state) {
    for (float value : kTypicalValues) {
      std::string text = format::FreeNumber(value);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTypicalValues.size()));
}
BENCHMARK(BM_FreeNumber);

void BM_MaskedField(benchmark::State& state) {
  for (auto _ : state) {
    for (float value : kTypicalValues) {
      std::string text = format::MaskedField(static_cast<double>(value), "########.##");
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTypicalValues.size()));
}
BENCHMARK(BM_MaskedField);

}  // namespace
