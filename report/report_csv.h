// The CSV report: one row per value of a run.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "casedata/case_data.h"

namespace report {

// The header row of the CSV report, and of a solve's rows before it.
inline constexpr std::string_view kCsvReportHeader = "compartment,table,quantity,column,value\n";

// A header row (kCsvReportHeader), then for each
// compartment 1 to 3 the air table (rows 1 to 9), the solid table (rows 1
// to 15), each row as SUPPLY, IN and OUT, and its results (table "result",
// column empty). Values in full (format::FloatText).
// `header`: the first row with the column names.
void WriteCsvReport(std::ostream& out, const casedata::Case& c, bool header = true);

// `field` as one CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view field);

}  // namespace report
