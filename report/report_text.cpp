/*
 * Runs a case and keeps its report screens as text. The drawing callbacks write to a Display whose
 * terminal is a NullTerminal, and the hook given to ReportScreens copies the cells into rows. The
 * screens are returned only after the whole run.
 */
#include "report/report_text.h"

#include "platform/cell_screen.h"
#include "platform/display.h"
#include "platform/null_terminal.h"
#include "shell/console.h"
#include "shell/title_frame.h"
#include "simulation/reports.h"

namespace report {

using namespace studies;

namespace {

ScreenRows RowsOf(const platform::CellScreen& screen) {
  ScreenRows rows;
  for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
    std::string text = screen.RowText(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace

std::vector<ScreenRows> RunReportScreens(casedata::Case& c, Engine& engine) {
  // The screens are read back as text, never shown.
  platform::NullTerminal no_terminal;
  platform::Display display(no_terminal);
  shell::Console console(display);
  shell::TitleData title;
  std::vector<ScreenRows> screens;
  // The hook refers to `screens` and `display`, which must outlive the run.
  const simulation::RunCallbacks reports = simulation::ReportScreens(
      console, title, c, [&] { screens.push_back(RowsOf(display.screen())); });
  engine.Run(c, reports.air_done, reports.solid_done);
  return screens;
}

void WriteTextReport(std::ostream& out, const std::vector<ScreenRows>& screens) {
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i > 0) out << '\n';
    for (const std::string& row : screens[i]) out << row << '\n';
  }
}

}  // namespace report
