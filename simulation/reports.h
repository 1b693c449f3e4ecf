// The six report screens of a run: the air streams of a compartment, and its
// solid waste with the net cooling load.
#pragma once

#include "casedata/case_data.h"
#include "shell/console.h"
#include "shell/title_frame.h"

namespace simulation {

// The air report of compartment k: OUT, IN and SUPPLY of rows 1 to 9.
void DrawAirReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                   int k);
// The solid-waste report of compartment k: SUPPLY, IN and OUT of items 1 to
// 15 and the cooling-load line under them.
void DrawSolidReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                     int k);

// Each drawn, then "Press any key to continue.." and one key.
void ShowAirReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                   int k);
void ShowSolidReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                     int k);

}  // namespace simulation
