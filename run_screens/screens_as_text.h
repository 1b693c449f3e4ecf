// The six report screens of a run as text, for the writers: drawn by the
// code of the interactive run onto a cell screen that no terminal shows, and
// read back row by row. The only way in for a caller without a console.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "casedata/case_data.h"

namespace run_screens {

// The rows of one report screen as UTF-8 text: row 1 to the last row that
// holds text, each without its trailing blanks.
using ScreenRows = std::vector<std::string>;

// A run of the balance of one case that calls `air_done(k)` after the air
// balance of compartment k and `solid_done(k)` after its solid balance, as
// simulation::RunBalance does.
using BalanceRun = std::function<void(const std::function<void(int)>& air_done,
                                      const std::function<void(int)>& solid_done)>;

// Calls `run` and returns each report screen as it stood when its callback
// came, in that order: for a whole run the air of compartments 3, 2 and 1,
// then the solid waste of 1, 2 and 3. The screens read the tables of `c`, so
// `run` must run the balance of `c`. What `run` throws passes through.
std::vector<ScreenRows> ScreensAsText(const casedata::Case& c, const BalanceRun& run);

// The six screens as a front end lays them out its own way, in the order a
// run shows them: each one's title, its table (air or solid waste) and
// compartment, its columns in its order (casedata's OUT, IN, SUPPLY), and
// per row the table's row and its label as the screen shows it. A solid
// screen ends with the compartment's cooling load. The labels of the solid
// waste are the built-in texts of `c`.
struct ScreenLayout {
  std::string title;
  bool air = true;
  int compartment = 0;
  std::vector<int> columns;
  std::vector<std::pair<int, std::string>> rows;
};
std::vector<ScreenLayout> ScreenLayouts(const casedata::Case& c);

}  // namespace run_screens
