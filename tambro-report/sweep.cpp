/*
 * Runs the balance once per value of one swept input and streams the results as CSV. WriteSweep
 * builds the header, then AppendRows fills one text buffer per chunk, which is written out and
 * cleared before the next, so the text held stays bounded however long the sweep. The runs share
 * one case, changed in place, and one reader, which is read right after each run. A caller that
 * passes `collected` also gets the numbers back, indexed by run.
 */
#include "tambro-report/sweep.h"

#include <algorithm>
#include <cmath>

#include "simulation/balance.h"
#include "tambro-report/float_text.h"
#include "tambro-report/report_csv.h"
#include "tambro-report/stopped_run.h"

namespace tambro_report {

namespace {

// Rows are made and written in chunks of this many runs.
constexpr std::size_t kChunkRuns = 2048;

// Runs `begin` to `end` of the sweep on `c`, their rows appended to `text`.
// Returns the number of runs that stopped.
std::size_t AppendRows(std::string& text, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const ResultReader& reader, std::size_t begin, std::size_t end,
                       SweepRuns* collected) {
  std::size_t stopped = 0;
  float& input = InputCell(c, sweep.key);
  for (std::size_t i = begin; i < end; ++i) {
    input = sweep.ValueAt(i);
    bool ran = true;
    try {
      engine.Run(c);
      AppendSweepRow(text, input, reader);
    } catch (const simulation::RunFault& e) {
      ++stopped;
      ran = false;
      AppendFloatText(text, input);
      // A row has the input, one field per result and the error, so size() + 1 commas separate
      // them: with two results, "5,,,reason".
      text.append(reader.size() + 1, ',');
      text += CsvField(StoppedRunText(c, e));  // quoted: it holds commas
      text += '\n';
    }
    if (collected != nullptr) {
      collected->x[i] = input;
      for (std::size_t r = 0; r < reader.size(); ++r) {
        // NaN marks a stopped run, so that index i means the same run in x and in each y.
        collected->y[r][i] = ran ? reader[r] : std::nanf("");
      }
    }
  }
  return stopped;
}

}  // namespace

std::string SweepHeader(const Sweep& sweep, const std::vector<const ResultName*>& results) {
  std::string header = sweep.key.Name();
  for (const ResultName* r : results) header += ',' + r->name;
  return header + ",error\n";
}

void AppendSweepRow(std::string& text, float input, const ResultReader& results) {
  AppendFloatText(text, input);
  for (std::size_t r = 0; r < results.size(); ++r) {
    text += ',';
    AppendFloatText(text, results[r]);
  }
  text += ",\n";
}

std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepRuns* collected) {
  if (collected != nullptr) {
    collected->x.assign(sweep.runs, 0);
    collected->y.assign(results.size(), std::vector<float>(sweep.runs));
  }
  const ResultReader reader(c, results);
  std::string text = SweepHeader(sweep, results);
  std::size_t stopped = 0;
  for (std::size_t begin = 0; begin < sweep.runs; begin += kChunkRuns) {
    const std::size_t end = std::min(sweep.runs, begin + kChunkRuns);
    stopped += AppendRows(text, c, engine, sweep, reader, begin, end, collected);
    out << text;
    text.clear();
    if (!out) break;  // the output is gone: no point in going on
  }
  // The loop leaves `text` empty, so this writes something just when there are no runs: the header
  // alone.
  out << text;
  return stopped;
}

}  // namespace tambro_report
