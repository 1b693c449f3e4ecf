#include "report/report_text.h"

#include <functional>

#include "run_screens/screens_as_text.h"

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

}  // namespace report
