// The framed title block at the top of every screen, and the key prompt of
// the report screens.
#pragma once

#include <array>
#include <string>

#include "shell/console.h"

namespace shell {

// Set by each screen right before it draws its title block.
struct TitleData {
  std::array<std::string, 4> TitleText;  // lines from 1; every screen uses line 1
  float BaseRow = 0;                     // number of title lines
  float TitleLen = 0;                    // length of line 1, used to centre every line
};

// Sets one title line, as every screen does.
void SetTitle(TitleData& title, const std::string& text);

// Rows 1 to BaseRow + 4: edges of half blocks, a blank framed row above and
// below the title lines. Leaves the cursor at column 1 of row BaseRow + 5.
void DrawTitleFrame(Console& console, const TitleData& title);
// The same without the blank framed rows: rows 1 to BaseRow + 2.
void DrawCompactTitleFrame(Console& console, const TitleData& title);

// "Press any key to continue.." at row 24, column 20, then one key of any kind.
void WaitAnyKey(Console& console);

}  // namespace shell
