// The cost of a sweep: one balance run and one CSV row per value, the rows
// written to a sink that keeps nothing, so that the balance and the
// formatting are what is measured. Three sizes show how the time grows, and
// four million runs how it shrinks with jobs. The rows alone are measured
// apart from the balance.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "report/sweep.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/sweep.h"

namespace {

std::string ExampleDefaultsPath() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR")) {
    return std::string(dir) + "/examples/DIGESTER.DEF";
  }
  return TAMBRO_SOURCE_DIR "/examples/DIGESTER.DEF";
}

// Takes every byte and keeps none.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The inside temperature of compartment 1 from 30 to 60 C in `runs` values.
studies::Sweep InsideTemperatureSweep(std::size_t runs) {
  studies::Sweep sweep;
  sweep.key = studies::FindKey("A1");
  sweep.from = 30;
  sweep.step = 30.0 / static_cast<double>(runs - 1);
  sweep.runs = runs;
  return sweep;
}

void RunSweep(
    benchmark::State& state, std::ostream& out, const std::function<void()>& reset,
    std::size_t runs, std::size_t jobs = 1,
    const std::vector<const studies::ResultName*>& results = studies::DefaultSweepResults()) {
  casedata::Case c;
  try {
    c = studies::LoadCase(ExampleDefaultsPath());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  studies::Engine engine;
  const studies::Sweep sweep = InsideTemperatureSweep(runs);
  std::size_t stopped = 0;
  for (auto _ : state) {
    stopped += report::WriteSweep(out, c, engine, sweep, results, nullptr, jobs);
    benchmark::ClobberMemory();
    reset();
  }
  if (stopped > 0) state.SkipWithError("a run of the sweep stopped");
  state.counters["runs_per_second"] =
      benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Sweep(benchmark::State& state) {
  NullBuffer sink;
  std::ostream out(&sink);
  RunSweep(
      state, out, [] {}, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_Sweep)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same into a string, as a caller that keeps the rows has it.
void BM_SweepToString(benchmark::State& state) {
  std::ostringstream out;
  RunSweep(
      state, out, [&] { out.str(std::string()); }, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_SweepToString)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four million runs on 1 to 15 jobs (--jobs N), with the default results
// and with one: the shorter the rows, the more often the writer takes a
// chunk.
void BM_SweepJobs(benchmark::State& state) {
  NullBuffer sink;
  std::ostream out(&sink);
  const std::vector<const studies::ResultName*> one = {studies::FindResult("cooling_load_1")};
  RunSweep(
      state, out, [] {}, 4'000'000, static_cast<std::size_t>(state.range(0)),
      state.range(1) == 1 ? one : studies::DefaultSweepResults());
}
BENCHMARK(BM_SweepJobs)
    ->ArgNames({"jobs", "results"})
    ->ArgsProduct({{1, 2, 4, 8, 15}, {13, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rows of a sweep without its runs: a chunk of the sweep's first runs,
// made once, written as CSV rows again and again.
void BM_SweepRows(benchmark::State& state) {
  constexpr std::size_t kRows = 4096;
  casedata::Case c;
  try {
    c = studies::LoadCase(ExampleDefaultsPath());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  studies::Engine engine;
  const studies::Sweep sweep = InsideTemperatureSweep(1'000'000);
  const studies::ResultReader reader(c, studies::DefaultSweepResults());
  studies::SweepChunk chunk;
  chunk.results = reader.size();
  for (std::size_t i = 0; i < kRows; ++i) {
    studies::InputCell(c, sweep.key) = sweep.ValueAt(i);
    chunk.inputs.push_back(sweep.ValueAt(i));
    chunk.outcomes.push_back(studies::RunCase(c, engine));
    for (std::size_t r = 0; r < reader.size(); ++r) chunk.values.push_back(reader[r]);
  }
  std::string text;
  for (auto _ : state) {
    report::AppendSweepRows(text, chunk);
    benchmark::DoNotOptimize(text.data());
    text.clear();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
