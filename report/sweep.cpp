#include "report/sweep.h"

#include "format/float_text.h"
#include "report/report_csv.h"
#include "report/stopped_run_text.h"

namespace report {

using namespace studies;

std::string SweepHeader(const Sweep& sweep, const std::vector<const ResultName*>& results) {
  std::string header = sweep.key.Name();
  for (const ResultName* r : results) header += ',' + r->name;
  return header + ",error\n";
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
    collected->x.assign(sweep.runs, 0);
    collected->y.assign(results.size(), std::vector<float>(sweep.runs));
  }
  out << SweepHeader(sweep, results);
  CsvSweepWriter writer(out, collected);
  return SweepRows(c, engine, sweep, results, writer, jobs).stopped;
}

}  // namespace report
