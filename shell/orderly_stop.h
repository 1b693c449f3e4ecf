// The one way a failed start-up ends: the message, a key, the end.
#pragma once

#include <string_view>

#include "shell/console.h"

namespace shell {

// Writes `message` and "Hit any key to return to system" on the rows at the
// cursor, waits a second, discards the keys typed meanwhile and waits for one
// more, and leaves the cursor at the start of the next row. The caller then
// ends the program.
void OrderlyStop(Console& console, std::string_view message);

// A failure that the user can recover from: `message` on row 23 (rows 23 to
// 25 cleared first), then "Press any key to continue.." on row 24 and one key.
void ShowFailure(Console& console, std::string_view message);

}  // namespace shell
