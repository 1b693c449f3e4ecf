/*
 * Draws the report screens of a run as rows of text and prints them, and describes the same
 * screens as JSON that holds result names instead of numbers. RunReportScreens passes the balance
 * as a callback, so the drawing code starts the run and supplies the hooks it wants called along
 * the way; WriteTextReport prints rows already made. ReportScreensJson runs no balance: it fills a
 * case with the built-in data to ask for the layouts.
 */
#include "report/report_text.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "run_screens/screens_as_text.h"
#include "studies/result_names.h"
#include "studies/results.h"

namespace report {

std::vector<ScreenRows> RunReportScreens(casedata::Case& c, studies::Engine& engine) {
  return run_screens::ScreensAsText(
      c, [&](const std::function<void(int)>& air_done, const std::function<void(int)>& solid_done) {
        engine.Run(c, air_done, solid_done);
      });
}

void WriteTextReport(std::ostream& out, const std::vector<ScreenRows>& screens) {
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i > 0) out << '\n';
    for (const std::string& row : screens[i]) out << row << '\n';
  }
}

std::string ReportScreensJson() {
  casedata::Case c;
  casedata::SetBuiltInData(c);
  nlohmann::ordered_json screens = nlohmann::ordered_json::array();
  for (const run_screens::ScreenLayout& layout : run_screens::ScreenLayouts(c)) {
    nlohmann::ordered_json screen = nlohmann::ordered_json::object();
    screen["title"] = layout.title;
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    for (const int column : layout.columns) {
      columns.push_back(std::string(studies::ColumnOf(column).name));
    }
    screen["columns"] = columns;
    const std::string k = std::to_string(layout.compartment);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& [row, label] : layout.rows) {
      // The row number indexes the name table of the screen's own kind, so an air row must not be
      // looked up among the solid names.
      const std::string quantity(layout.air
                                     ? studies::kAirRowNames[static_cast<std::size_t>(row)].name
                                     : studies::kSolidRowNames[static_cast<std::size_t>(row)].name);
      nlohmann::ordered_json results = nlohmann::ordered_json::array();
      for (const int column : layout.columns) {
        // A name of the registry: ResultNamed throws for any other.
        results.push_back(
            studies::ResultNamed(std::string(layout.air ? "air_" : "solid_") + quantity + "_" +
                                 std::string(studies::ColumnOf(column).name) + "_" + k)
                .name);
      }
      rows.push_back({{"label", label}, {"results", results}});
    }
    screen["rows"] = rows;
    if (!layout.air) screen["cooling_load"] = studies::ResultNamed("cooling_load_" + k).name;
    screens.push_back(std::move(screen));
  }
  // Indent -1 puts the JSON on one line; the replace handler turns bytes that are not valid UTF-8
  // in a title or label into U+FFFD, where the default would throw.
  return screens.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace report
