/*
 * Sets up the psychrometric constants that a run reads, then runs the balance, pausing it at a
 * report screen after each compartment's balance.
 */
#include "simulation/run_simulation.h"

#include "psychro/checked_math.h"
#include "shell/orderly_stop.h"
#include "simulation/balance.h"
#include "simulation/reports.h"

namespace simulation {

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
    // Screens come in balance order: air 3, 2, 1, then solid 1, 2, 3.
    RunBalance(
        c, air, pk, [&](int k) { ShowAirReport(console, title, c, k); },
        [&](int k) { ShowSolidReport(console, title, c, k); });
  } catch (const psychro::ArithmeticFault& e) {
    // A RunFault lands here too; what() leaves out its site.
    shell::ShowFailure(console, e.what());
  }
}

}  // namespace simulation
