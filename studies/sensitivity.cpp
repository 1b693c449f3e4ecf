// Sensitivity: each input moved down and up, and what the results do.
#include "studies/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "studies/jobs.h"

namespace studies {

namespace {

// A worker of its own for this many runs or more: a run takes about a
// microsecond, a thread's start tens of them.
constexpr std::size_t kFewestRunsPerWorker = 32;

// Where a share in percent is 0, it moves by pct percent of this many points.
constexpr double kPercentReference = 10;

double Reference(const casedata::Case& c, const InputKey& key) {
  using Kind = InputKey::Kind;
  const auto is_row = [&](char letter) {
    return key.kind == Kind::kCompartment && key.row == letter;
  };
  if (is_row(RowLetter(&casedata::Case::AirBypass)))
    return static_cast<double>(c.InletAir(casedata::kFlowRate));
  if (is_row(RowLetter(&casedata::Case::WaterAdded)))
    return static_cast<double>(c.FeedWaste[casedata::kTotalMass]);
  if (key.kind == Kind::kInletAir && key.item == casedata::kRelHumidity) return 1;
  if (key.kind == Kind::kInletAir && key.item == casedata::kFlowRate) return 1000;
  if (key.kind == Kind::kFeedWaste && key.item == casedata::kTotalMass) return 1000;
  return kPercentReference;
}

double Effect(float base, float v) {
  return std::fabs(static_cast<double>(v) - static_cast<double>(base));
}

}  // namespace

void CheckSensitivityPct(double pct) {
  if (!(pct > 0 && pct < 100)) throw InputError("PCT must lie between 0 and 100");
}

SensitivityStep StepOf(const casedata::Case& c, const InputKey& key, double pct) {
  const double v = static_cast<double>(InputValue(c, key));
  double delta;
  if (IsTemperature(key)) {
    delta = TemperatureStep(pct);
  } else if (v == 0) {
    delta = pct / 100 * Reference(c, key);
  } else {
    delta = pct / 100 * std::fabs(v);
  }
  // Only a temperature may go below 0: flows, masses and shares stop there.
  const double low = IsTemperature(key) ? v - delta : std::max(0.0, v - delta);
  return {static_cast<float>(low), static_cast<float>(v + delta)};
}

std::vector<std::size_t> SensitivityAnswer::Order(std::size_t r) const {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  auto effect = [&](const SensitivityRow& row) {
    if (!row.low_error.empty() || !row.high_error.empty()) return -1.0;
    return std::max(Effect(base[r], row.low[r]), Effect(base[r], row.high[r]));
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return effect(rows[a]) > effect(rows[b]); });
  return order;
}

SensitivityAnswer Sensitivity(const casedata::Case& c, const Engine& engine,
                              const std::vector<InputKey>& keys, double pct,
                              const std::vector<const ResultName*>& results, std::size_t jobs) {
  SensitivityAnswer answer;
  answer.pct = pct;
  answer.results = results;
  {
    casedata::Case run = c;
    Engine base_engine = engine;
    const std::string base_error = RunCase(run, base_engine).Message();
    if (!base_error.empty()) throw StudyError("the case as given does not run: " + base_error);
    for (const ResultName* r : results) answer.base.push_back(r->Read(run));
  }
  for (const InputKey& key : keys) {
    SensitivityRow row;
    row.key = key;
    row.base_input = InputValue(c, key);
    const SensitivityStep step = StepOf(c, key, pct);
    row.low_input = step.low;
    row.high_input = step.high;
    answer.rows.push_back(std::move(row));
  }
  answer.runs = 1 + 2 * keys.size();

  // Run 2 i moves input i down, run 2 i + 1 up; each worker runs its share
  // on a case of its own. The balance leaves the inputs as they are: only
  // the moved one needs putting back.
  struct alignas(64) Worker {
    casedata::Case c;
    Engine engine;
  };
  const std::size_t moves = 2 * keys.size();
  std::vector<Worker> own(WorkersFor(jobs, moves, kFewestRunsPerWorker), Worker{c, engine});
  ForEachTask(own.size(), moves, [&](std::size_t worker, std::size_t move) {
    Worker& w = own[worker];
    SensitivityRow& row = answer.rows[move / 2];
    const bool high = move % 2 == 1;
    float& cell = InputCell(w.c, row.key);
    cell = high ? row.high_input : row.low_input;
    const std::string error = RunCase(w.c, w.engine).Message();
    cell = row.base_input;
    (high ? row.high_error : row.low_error) = error;
    std::vector<float>& values = high ? row.high : row.low;
    for (const ResultName* r : results) {
      values.push_back(error.empty() ? r->Read(w.c) : std::nanf(""));
    }
  });
  return answer;
}

}  // namespace studies
