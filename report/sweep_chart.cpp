/*
 * Cuts a sweep down to the runs DrawnRuns picks and wraps their SweepJson text in an object with
 * totals. Values, results, errors and marks are copied in one loop, so a position means the same
 * run in each array, while the totals are counted over the full inputs.
 */
#include "report/sweep_chart.h"

#include <cstddef>

#include "report/plot.h"

namespace report {

std::string SweepChartJson(const studies::Sweep& sweep,
                           const std::vector<const studies::ResultName*>& results,
                           const SweepRuns& runs, const std::vector<std::string>& errors,
                           const std::vector<std::uint8_t>& impossible) {
  const std::vector<std::size_t> drawn = DrawnRuns(runs);
  SweepRuns shown;
  shown.y.resize(runs.y.size());
  std::vector<std::string> shown_errors;
  std::string marks;
  // `errors` and each row of `runs.y` must reach every drawn index. `impossible` may be shorter: a
  // run past its end is marked false.
  for (const std::size_t i : drawn) {
    shown.x.push_back(runs.x[i]);
    for (std::size_t r = 0; r < runs.y.size(); ++r) shown.y[r].push_back(runs.y[r][i]);
    shown_errors.push_back(errors[i]);
    marks += std::string(marks.empty() ? "" : ",") +
             (i < impossible.size() && impossible[i] != 0 ? "true" : "false");
  }
  std::size_t stopped = 0;
  for (const std::string& e : errors) stopped += e.empty() ? 0 : 1;
  std::size_t impossible_runs = 0;
  for (const std::uint8_t mark : impossible) impossible_runs += mark != 0 ? 1 : 0;
  return "{\"runs\":" + std::to_string(runs.x.size()) +
         ",\"shown\":" + std::to_string(drawn.size()) + ",\"stopped\":" + std::to_string(stopped) +
         ",\"impossible_runs\":" + std::to_string(impossible_runs) + ",\"impossible\":[" + marks +
         "],\"sweep\":" + SweepJson(sweep, results, shown, shown_errors) + "}";
}

}  // namespace report
