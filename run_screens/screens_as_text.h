// The six report screens of a run as text, for the writers: drawn by the
// code of the interactive run onto a cell screen that no terminal shows, and
// read back row by row. The only way in for a caller without a console.
#pragma once

#include <functional>
#include <string>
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

}  // namespace run_screens
