// Main-menu option 4, and the start-up step that readies the moist-air engine.
#pragma once

#include "casedata/case_data.h"
#include "psychro/moist_air.h"
#include "shell/console.h"
#include "shell/title_frame.h"

namespace run_screens {

// Stores the constants of the moist-air engine and writes its heading
// "===== PSYCHROMETRIC CHART =====" at row 1, column 6, followed by two
// empty lines.
void InitPsychrometrics(shell::Console& console, psychro::PsychroConstants& pk);

// One run of the balance with its six report screens, each waiting for a
// key. An arithmetic fault stops the run, not the program: its message,
// "Press any key to continue..", and back to the caller with the inputs intact.
void RunSimulation(shell::Console& console, shell::TitleData& title, casedata::Case& c,
                   psychro::MoistAirState& air, const psychro::PsychroConstants& pk);

}  // namespace run_screens
