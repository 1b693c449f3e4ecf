#include "report/sweep_chart.h"

#include <cstddef>

#include "report/plot.h"

namespace report {

std::string SweepChartJson(const studies::Sweep& sweep,
                           const std::vector<const studies::ResultName*>& results,
                           const SweepRuns& runs, const std::vector<std::string>& errors) {
  const std::vector<std::size_t> drawn = DrawnRuns(runs);
  SweepRuns shown;
  shown.y.resize(runs.y.size());
  std::vector<std::string> shown_errors;
  for (const std::size_t i : drawn) {
    shown.x.push_back(runs.x[i]);
    for (std::size_t r = 0; r < runs.y.size(); ++r) shown.y[r].push_back(runs.y[r][i]);
    shown_errors.push_back(errors[i]);
  }
  std::size_t stopped = 0;
  for (const std::string& e : errors) stopped += e.empty() ? 0 : 1;
  return "{\"runs\":" + std::to_string(runs.x.size()) +
         ",\"shown\":" + std::to_string(drawn.size()) + ",\"stopped\":" + std::to_string(stopped) +
         ",\"sweep\":" + SweepJson(sweep, results, shown, shown_errors) + "}";
}

}  // namespace report
