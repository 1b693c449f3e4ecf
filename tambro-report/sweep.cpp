#include "tambro-report/sweep.h"

#include <cmath>

#include "simulation/balance.h"
#include "tambro-report/float_text.h"
#include "tambro-report/report_csv.h"
#include "tambro-report/stopped_run.h"

namespace tambro_report {

namespace {

// Rows are written in blocks of about this many bytes.
constexpr std::size_t kFlushSize = 1 << 16;

}  // namespace

std::string SweepHeader(const Sweep& sweep, const std::vector<const ResultName*>& results) {
  std::string header = sweep.key.Name();
  for (const ResultName* r : results) header += ',' + r->name;
  return header + ",error\n";
}

std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepRuns* collected) {
  std::string text = SweepHeader(sweep, results);
  std::size_t stopped = 0;
  float& input = InputCell(c, sweep.key);
  if (collected != nullptr) collected->y.assign(results.size(), {});
  for (std::size_t i = 0; i < sweep.runs; ++i) {
    input = sweep.ValueAt(i);
    AppendFloatText(text, input);
    bool ran = true;
    try {
      engine.Run(c);
      for (const ResultName* r : results) {
        text += ',';
        AppendFloatText(text, r->Read(c));
      }
      text += ",\n";
    } catch (const simulation::RunFault& e) {
      ++stopped;
      ran = false;
      text.append(results.size() + 1, ',');
      text += CsvField(StoppedRunText(c, e));  // quoted: it holds commas
      text += '\n';
    }
    if (collected != nullptr) {
      collected->x.push_back(input);
      for (std::size_t r = 0; r < results.size(); ++r) {
        collected->y[r].push_back(ran ? results[r]->Read(c) : std::nanf(""));
      }
    }
    if (text.size() >= kFlushSize) {
      out << text;
      text.clear();
      if (!out) return stopped;  // the output is gone: no point in going on
    }
  }
  out << text;
  return stopped;
}

}  // namespace tambro_report
