// The screen primitives of the banner: text attributes, text and large
// letters written straight into the cell screen, and the keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cell_screen.h"
#include "platform/display.h"
#include "platform/keys.h"

namespace splash {

// The attribute byte of a foreground colour (0-15, 16-31 blinking) on a
// background colour (0-15): (bg AND 15) * 16 + (fg AND 16) * 8 + (fg AND 15).
// A background of 8-15 also sets bit 7. Only the low eight bits of the sum
// are kept, as a cell holds one byte.
uint8_t MakeAttr(int foreground, int background);

// Stores the characters of `text` (code page 437) with `attr` in consecutive
// cells from `row`, `col` (from 1): a text longer than the rest of its row
// goes on at the start of the next one, and the cursor does not move. Nothing
// scrolls; cells beyond the last one of the screen are not written. `page`
// and `retrace` belong to the video hardware and change nothing here.
void VideoPrint(platform::CellScreen& screen, std::string_view text, int row, int col, uint8_t attr,
                int page, int retrace);

// Draws `text` in large letters of 8 by 8 cells from the font, the top left
// at `row`, `col`, letters side by side. Each set pixel becomes the first
// character of `fill` (219, the full block, when `fill` is empty) with
// `attr`; cells of clear pixels are left as they are. The cursor is left on
// the last cell written.
void BigText(platform::CellScreen& screen, std::string_view text, std::string_view fill, int row,
             int col, uint8_t attr);

// Discards every key typed and not yet read.
void FlushKeys(platform::Display& display);

// Shows the screen and waits, without using the processor, for one key: its
// character code and its scan code. Throws platform::InputClosed at the end
// of input.
platform::Key WaitKey(platform::Display& display);

}  // namespace splash
