/*
 * Fills the moist-air constants and runs one balance with its report screens; InitPsychrometrics
 * must come first, as RunSimulation passes the constants on to the balance.
 */
#include "run_screens/run_simulation.h"

#include "psychro/checked_math.h"
#include "run_screens/report_screens.h"
#include "shell/orderly_stop.h"
#include "simulation/balance.h"

namespace run_screens {

void InitPsychrometrics(shell::Console& console, psychro::PsychroConstants& pk) {
  psychro::StorePsychroConstants(pk);
  console.Locate(1, 6);
  console.Print("===== PSYCHROMETRIC CHART =====");
  console.EndLine();
  console.EndLine();
  console.EndLine();
}

void RunSimulation(shell::Console& console, shell::TitleData& title, casedata::Case& c,
                   psychro::MoistAirState& air, const psychro::PsychroConstants& pk) {
  try {
    // The key wait runs inside the callback, so the balance goes no further until the user has
    // left the screen.
    const RunCallbacks reports =
        ReportScreens(console, title, c, [&console] { shell::WaitAnyKey(console); });
    simulation::RunBalance(c, air, pk, reports.air_done, reports.solid_done);
  } catch (const psychro::ArithmeticFault& e) {
    shell::ShowFailure(console, e.what());
  }
}

}  // namespace run_screens
