#include "run_screens/screens_as_text.h"

#include "platform/cell_screen.h"
#include "platform/display.h"
#include "platform/null_terminal.h"
#include "run_screens/report_screens.h"
#include "shell/console.h"
#include "shell/title_frame.h"

namespace run_screens {

namespace {

ScreenRows RowsOf(const platform::CellScreen& screen) {
  ScreenRows rows;
  for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
    std::string text = screen.RowText(r);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace

std::vector<ScreenRows> ScreensAsText(const casedata::Case& c, const BalanceRun& run) {
  // The screens are read back as text, never shown.
  platform::NullTerminal no_terminal;
  platform::Display display(no_terminal);
  shell::Console console(display);
  shell::TitleData title;
  std::vector<ScreenRows> screens;
  const RunCallbacks reports =
      ReportScreens(console, title, c, [&] { screens.push_back(RowsOf(display.screen())); });
  run(reports.air_done, reports.solid_done);
  return screens;
}

}  // namespace run_screens
