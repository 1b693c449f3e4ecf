// The six report screens of a run: the air streams of a compartment, and its
// solid waste with the net cooling load, drawn on the console from the
// tables the balance filled.
#pragma once

#include <functional>
#include <string>

#include "casedata/case_data.h"
#include "shell/console.h"
#include "shell/title_frame.h"

namespace run_screens {

// The titles of the screens of compartment k, and the label of row r as a
// screen shows it (the unit in it): the air's, and the solid waste's from
// the built-in texts of `c`.
std::string AirReportTitle(int k);
std::string SolidReportTitle(int k);
std::string AirReportLabel(int r);
std::string SolidReportLabel(const casedata::Case& c, int r);

// The air report of compartment k: OUT, IN and SUPPLY of rows 1 to 9.
void DrawAirReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                   int k);
// The solid-waste report of compartment k: SUPPLY, IN and OUT of items 1 to
// 15 and the cooling-load line under them.
void DrawSolidReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                     int k);

// The report screens of a run, each drawn where the run shows it: after the
// air balance of compartment k its air report, after its solid balance its
// solid report; so the air of compartments 3, 2 and 1, then the solid waste
// of 1, 2 and 3. The callbacks are simulation::RunBalance's `air_done` and
// `solid_done`; each draws its screen, then calls `screen_drawn` to show or
// keep it. `console`, `title` and `c` must outlive them.
//
// To add a report screen: write its Draw function above and call it in
// ReportScreens after the balance step whose results it shows, followed by
// `screen_drawn()`. The interactive run and the text report (through
// ScreensAsText) both take their screens from here (the golden text reports
// under tests/golden change too).
struct RunCallbacks {
  std::function<void(int)> air_done;
  std::function<void(int)> solid_done;
};
RunCallbacks ReportScreens(shell::Console& console, shell::TitleData& title,
                           const casedata::Case& c, const std::function<void()>& screen_drawn);

}  // namespace run_screens
