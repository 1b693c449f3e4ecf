// The text report: the six report screens of a run, as the interactive tool
// draws them (run_screens::ScreensAsText, the one way the writers reach the
// screens), printed row by row in the order in which a run shows them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"

namespace report {

// The rows of one report screen as UTF-8 text: row 1 to the last row that
// holds text, each without its trailing blanks.
using ScreenRows = std::vector<std::string>;

// Runs the balance of `c` and draws each report screen at the point where
// the interactive tool shows it: the air of compartments 3, 2 and 1, then
// the solid waste of compartments 1, 2 and 3. Throws simulation::RunFault.
std::vector<ScreenRows> RunReportScreens(casedata::Case& c, studies::Engine& engine);

// The screens one after another, a blank line between two of them.
void WriteTextReport(std::ostream& out, const std::vector<ScreenRows>& screens);

// The six screens for a front end that lays them out its own way, as JSON,
// in the order a run shows them: [{"title", "columns": ["OUT", "IN",
// "SUPPLY"], "rows": [{"label", "results": [NAME for each column]}], and for
// a solid screen "cooling_load": NAME}], each label as the screen shows it.
std::string ReportScreensJson();

}  // namespace report
