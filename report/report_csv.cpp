/*
 * Writes a run as long-form CSV, one value to a line, and quotes single fields for CSV.
 * WriteCsvReport walks the compartments and gathers the lines that Row appends in one string,
 * which goes to the stream in a single write at the end.
 */
#include "report/report_csv.h"

#include "format/float_text.h"
#include "studies/result_names.h"

namespace report {

using namespace studies;

namespace {

// The names go out as they are, not through CsvField, so they must hold no comma, quote or line
// end.
void Row(std::string& out, int k, std::string_view table, std::string_view quantity,
         std::string_view column, float value) {
  out += std::to_string(k);
  out += ',';
  out += table;
  out += ',';
  out += quantity;
  out += ',';
  out += column;
  out += ',';
  format::AppendFloatText(out, value);
  out += '\n';
}

}  // namespace

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (char ch : field) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

void WriteCsvReport(std::ostream& out, const casedata::Case& c, bool header) {
  std::string text = header ? std::string(kCsvReportHeader) : "";
  // Compartments and table rows count from 1; index 0 is not written.
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    for (int r = 1; r <= casedata::kAirRows; ++r) {
      for (const ColumnName& col : kColumns) {
        Row(text, k, kAirTable, kAirRowNames[r].name, col.name, c.AirTable[k][r][col.column]);
      }
    }
    for (int r = 1; r <= casedata::kFeedItems; ++r) {
      for (const ColumnName& col : kColumns) {
        Row(text, k, kSolidTable, kSolidRowNames[r].name, col.name, c.SolidTable[k][r][col.column]);
      }
    }
    // The empty column name still leaves its comma, so these lines have five fields too.
    for (const ResultField& field : kResultFields) {
      Row(text, k, "result", field.name, "", c.CompartmentResults[k].*field.member);
    }
  }
  out << text;
}

}  // namespace report
