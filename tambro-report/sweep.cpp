#include "tambro-report/sweep.h"

#include "psychro/checked_math.h"
#include "simulation/balance.h"
#include "tambro-report/float_text.h"
#include "tambro-report/report_csv.h"

namespace tambro_report {

namespace {

// The value columns after the swept value, all empty for a run that stopped.
constexpr int kValueColumns = casedata::kCompartments * 4;

// Rows are written in blocks of about this many bytes.
constexpr std::size_t kFlushSize = 1 << 16;

void AppendRun(std::string& row, const casedata::Case& c) {
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    row += ',';
    AppendFloatText(row, c.CompartmentResults[k].CoolingLoad);
  }
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    row += ',';
    AppendFloatText(row, c.AirTable[k][4][casedata::OUT]);
    row += ',';
    AppendFloatText(row, c.AirTable[k][9][casedata::OUT]);
    row += ',';
    AppendFloatText(row, c.SolidTable[k][3][casedata::OUT]);
  }
  row += ",\n";
}

}  // namespace

std::string SweepHeader(const Sweep& sweep) {
  std::string header = sweep.key.Name();
  for (int k = 1; k <= casedata::kCompartments; ++k) header += ",cooling_load_" + std::to_string(k);
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    const std::string n = std::to_string(k);
    header += ",air_O2_OUT_" + n + ",air_H2O_OUT_" + n + ",solid_water_OUT_" + n;
  }
  return header + ",error\n";
}

std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep) {
  std::string text = SweepHeader(sweep);
  std::size_t stopped = 0;
  float& input = InputCell(c, sweep.key);
  for (std::size_t i = 0; i < sweep.runs; ++i) {
    input = sweep.ValueAt(i);
    AppendFloatText(text, input);
    try {
      engine.Run(c);
      AppendRun(text, c);
    } catch (const psychro::ArithmeticFault& e) {
      ++stopped;
      text.append(kValueColumns + 1, ',');
      text += CsvField(e.what());
      text += '\n';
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
