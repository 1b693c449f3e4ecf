/*
 * Gives the report screens as data: ScreensAsText draws them through ReportScreens on a console
 * without a terminal and copies the text at each callback. ScreenLayouts runs no balance and
 * builds titles, labels and column order directly, so its order must be kept in step with the draw
 * functions by hand.
 */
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
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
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
  // The rows are copied inside the callback because the next report clears the same display.
  const RunCallbacks reports =
      ReportScreens(console, title, c, [&] { screens.push_back(RowsOf(display.screen())); });
  run(reports.air_done, reports.solid_done);
  return screens;
}

std::vector<ScreenLayout> ScreenLayouts(const casedata::Case& c) {
  std::vector<ScreenLayout> screens;
  // Air is listed from 3 down to 1, as the balance passes it on, and the waste below from 1 up to
  // 3.
  for (const int k : {3, 2, 1}) {
    ScreenLayout air{
        AirReportTitle(k), true, k, {casedata::OUT, casedata::IN, casedata::SUPPLY}, {}};
    for (int r = 1; r <= casedata::kAirRows; ++r) air.rows.emplace_back(r, AirReportLabel(r));
    screens.push_back(std::move(air));
  }
  for (const int k : {1, 2, 3}) {
    ScreenLayout solid{
        SolidReportTitle(k), false, k, {casedata::SUPPLY, casedata::IN, casedata::OUT}, {}};
    for (int r = 1; r <= casedata::kFeedItems; ++r) {
      solid.rows.emplace_back(r, SolidReportLabel(c, r));
    }
    screens.push_back(std::move(solid));
  }
  return screens;
}

}  // namespace run_screens
