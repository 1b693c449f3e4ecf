// Reading a request body of 1 MiB: an object of 131,566 members, the most
// that fit, and a list of as many numbers. studio::ReadBody, which the API
// reads bodies with, beside nlohmann's ordered_json, which it read them with
// before: its members are looked up one by one as each is added.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "studio/body_json.h"

namespace {

std::string ManyMembers() {
  std::string body = R"({"inputs": {)";
  for (int i = 0; body.size() < (std::size_t{1} << 20) - 16; ++i) {
    body += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":1";
  }
  return body + "}}";
}

std::string ManyNumbers() {
  std::string body = R"({"x": [)";
  for (int i = 0; body.size() < (std::size_t{1} << 20) - 16; ++i) {
    body += (i == 0 ? "" : ",") + std::to_string(i % 1000) + ".5";
  }
  return body + "]}";
}

void BM_ReadBodyManyMembers(benchmark::State& state) {
  const std::string body = ManyMembers();
  for (auto _ : state) benchmark::DoNotOptimize(studio::ReadBody(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadBodyManyMembers)->Unit(benchmark::kMillisecond);

void BM_OrderedJsonManyMembers(benchmark::State& state) {
  const std::string body = ManyMembers();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_OrderedJsonManyMembers)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadBodyManyNumbers(benchmark::State& state) {
  const std::string body = ManyNumbers();
  for (auto _ : state) benchmark::DoNotOptimize(studio::ReadBody(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadBodyManyNumbers)->Unit(benchmark::kMillisecond);

void BM_OrderedJsonManyNumbers(benchmark::State& state) {
  const std::string body = ManyNumbers();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_OrderedJsonManyNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
