// BWINDOW: a framed window on the text screen.
#pragma once

#include "platform/cell_screen.h"

namespace splash {

// Paints a double-line frame one cell outside the interior rectangle `top`
// to `bottom`, `left` to `right` (rows and columns from 1) and clears the
// interior to blanks, all in MakeAttr(`foreground`, `background`); hides the
// cursor. Drawn as the top line, the interior rows downwards, then the bottom
// line, each through VideoPrint with `page` and `retrace`. The caller keeps
// the frame on the screen (2 <= top <= bottom <= 24, 2 <= left <= right <= 79);
// whatever part of a line falls outside the screen is not drawn.
void DrawWindow(platform::CellScreen& screen, int top, int left, int bottom, int right,
                int foreground, int background, int page, int retrace);

}  // namespace splash
