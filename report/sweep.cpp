#include "report/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "format/float_text.h"
#include "report/report_csv.h"
#include "report/stopped_run_text.h"
#include "studies/jobs.h"

namespace report {

using namespace studies;

std::string SweepHeader(const Sweep& sweep, const std::vector<const ResultName*>& results) {
  std::string header = sweep.key.Name();
  for (const ResultName* r : results) header += ',' + r->name;
  return header + ",error\n";
}

namespace {

// A float as the JSON library writes one kept as a float ("1.0",
// "3.4207965e+06"), or null when it is no number.
void AppendJsonFloat(std::string& text, float value) {
  if (!std::isfinite(value)) {
    text += "null";
    return;
  }
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<std::size_t>(end - digits));
}

void AppendJsonText(std::string& text, const std::string& value) {
  if (value.empty()) {
    text += "\"\"";
    return;
  }
  text += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendJsonFloats(std::string& text, const std::vector<float>& values) {
  text += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    AppendJsonFloat(text, values[i]);
  }
  text += ']';
}

// The longest text of a float in JSON, "-1.17549435e-38", and its comma.
constexpr std::size_t kJsonFloatBytes = 16;

}  // namespace

std::string SweepJson(const Sweep& sweep, const std::vector<const ResultName*>& results,
                      const SweepRuns& runs, const std::vector<std::string>& errors) {
  std::string text;
  std::size_t error_bytes = 0;
  for (const std::string& e : errors) error_bytes += e.size() + 3;
  text.reserve(4096 + runs.x.size() * (results.size() + 1) * kJsonFloatBytes + error_bytes);
  text += "{\"input\":";
  AppendJsonText(text, sweep.key.Name());
  text += ",\"results\":[";
  for (std::size_t r = 0; r < results.size(); ++r) {
    if (r > 0) text += ',';
    AppendJsonText(text, results[r]->name);
  }
  text += "],\"runs\":" + std::to_string(sweep.runs);
  if (const std::string warning = RepeatedValuesWarning(sweep); !warning.empty()) {
    text += ",\"warning\":";
    AppendJsonText(text, warning);
  }
  std::size_t stopped = 0;
  for (const std::string& e : errors) stopped += e.empty() ? 0 : 1;
  text += ",\"stopped\":" + std::to_string(stopped) + ",\"x\":";
  AppendJsonFloats(text, runs.x);
  text += ",\"y\":[";
  for (std::size_t r = 0; r < runs.y.size(); ++r) {
    if (r > 0) text += ',';
    AppendJsonFloats(text, runs.y[r]);
  }
  text += "],\"errors\":[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) text += ',';
    AppendJsonText(text, errors[i]);
  }
  text += "]}";
  return text;
}

std::size_t SweepJsonBytes(std::size_t runs, std::size_t results) {
  return 4096 + runs * ((results + 1) * kJsonFloatBytes + kSweepErrorRoom);
}

std::size_t SweepCsvBytes(std::size_t runs, std::size_t results) {
  return 4096 + runs * ((results + 1) * (format::kFloatTextRoom + 1) + kSweepErrorRoom);
}

void AppendSweepRow(std::string& text, float input, std::span<const float> results) {
  // Room for every field at its longest, cut to the row once it is written.
  const std::size_t at = text.size();
  text.resize(at + (results.size() + 1) * (format::kFloatTextRoom + 1) + 2);
  char* p = format::WriteFloatText(text.data() + at, input);
  for (const float value : results) {
    *p++ = ',';
    p = format::WriteFloatText(p, value);
  }
  *p++ = ',';
  *p++ = '\n';
  text.resize(static_cast<std::size_t>(p - text.data()));
}

void AppendSweepRows(std::string& text, const SweepChunk& chunk) {
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const RunOutcome& outcome = chunk.outcomes[i];
    if (outcome.ran()) {
      AppendSweepRow(text, chunk.inputs[i], chunk.Results(i));
      continue;
    }
    format::AppendFloatText(text, chunk.inputs[i]);
    text.append(chunk.results + 1, ',');
    text += CsvField(StoppedRunText(*outcome.stopped));  // quoted: it holds commas
    text += '\n';
  }
}

namespace {

// The columns of the runs kept take a worker for each this many values.
constexpr std::size_t kFewestColumnValues = std::size_t{1} << 20;

// Writes the chunks of a sweep as CSV rows: each chunk's text is made on
// the thread that made its rows, and written in order.
class CsvSweepWriter : public SweepConsumer {
 public:
  CsvSweepWriter(std::ostream& out, SweepRuns* collected) : out_(out), collected_(collected) {}

  void Start(std::size_t slots) override { texts_.resize(slots); }

  void Made(const SweepChunk& chunk) override {
    std::string& text = texts_[chunk.slot].text;
    text.clear();
    AppendSweepRows(text, chunk);
    if (collected_ == nullptr) return;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      collected_->x[chunk.first + i] = chunk.inputs[i];
      const std::span<const float> values = chunk.Results(i);
      for (std::size_t r = 0; r < values.size(); ++r) collected_->y[r][chunk.first + i] = values[r];
    }
  }

  bool Take(const SweepChunk& chunk) override {
    out_ << texts_[chunk.slot].text;
    return static_cast<bool>(out_);  // the output is gone: no point in going on
  }

 private:
  // A text of its own cache lines, filled by one thread while others fill
  // theirs.
  struct alignas(64) SlotText {
    std::string text;
  };
  std::ostream& out_;
  SweepRuns* collected_;
  std::vector<SlotText> texts_;
};

}  // namespace

std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepRuns* collected,
                       std::size_t jobs) {
  if (collected != nullptr) {
    // Each column set, its memory touched, on a worker of its own.
    const std::size_t columns = results.size() + 1;
    collected->y.resize(results.size());
    ForEachTask(std::min(columns, WorkersFor(jobs, columns * sweep.runs, kFewestColumnValues)),
                columns, [&](std::size_t, std::size_t column) {
                  (column == 0 ? collected->x : collected->y[column - 1]).assign(sweep.runs, 0);
                });
  }
  out << SweepHeader(sweep, results);
  CsvSweepWriter writer(out, collected);
  return SweepRows(c, engine, sweep, results, writer, jobs).stopped;
}

}  // namespace report
