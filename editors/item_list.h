// What the two list editors (inlet air, inlet waste) share: a line of a
// label and its value, and the item prompt on row 22.
#pragma once

#include <string>
#include <string_view>

#include "shell/console.h"

namespace editors {

// `label` at the cursor, then `value` in the free number format from
// column 60, and the line ended.
void PrintLabelledValue(shell::Console& console, std::string_view label, float value);

// Clears row 22 from column 10 and asks there which item to change.
std::string AskForItem(shell::Console& console);

}  // namespace editors
