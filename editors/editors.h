// The three input editors of the case: main-menu options 1, 2 and 3. Each
// draws its screen, edits the case in place until the user leaves, and
// returns; the caller then draws the menu afresh.
#pragma once

#include <optional>
#include <string_view>

#include "casedata/case_data.h"
#include "shell/console.h"
#include "shell/title_frame.h"

namespace editors {

// The inlet air: flow rate, dry-bulb temperature, relative humidity.
void EditInletAir(shell::Console& console, shell::TitleData& title, casedata::Case& c);

// The inlet solid waste, items 1 to 14.
void EditInletWaste(shell::Console& console, shell::TitleData& title, casedata::Case& c);

// The compartment conditions, rows A to E by compartments 1 to 3.
void EditCompartmentConditions(shell::Console& console, shell::TitleData& title, casedata::Case& c);

// The value a typed reply stores: its numeric value in single precision.
// Nothing for an empty reply, and nothing for a number outside the
// single-precision range, so that the old value stays.
std::optional<float> StoredValueOf(std::string_view reply);

}  // namespace editors
