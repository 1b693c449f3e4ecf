#include "splash/bwindow.h"

#include <algorithm>
#include <string>

#include "splash/screen_primitives.h"

namespace splash {

namespace {
using platform::CellScreen;

// Code page 437 double-line box characters.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kVertical = static_cast<char>(186);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);

// One line of the window: `first` at column `from`, `inner` up to `to` - 1,
// `last` at `to`. Only the part on the screen is printed; a window inside the
// screen, as the caller keeps it, is printed whole, and one beyond it does not
// spill into the rows next to it.
void PrintLine(CellScreen& screen, long long row, long long from, long long to, char first,
               char inner, char last, uint8_t attr, int page, int retrace) {
  if (row < 1 || row > CellScreen::kRows) return;
  const long long begin = std::max(from, 1LL);
  const long long end = std::min(to, static_cast<long long>(CellScreen::kCols));
  if (begin > end) return;
  std::string text;
  for (long long c = begin; c <= end; ++c) text += c == from ? first : c == to ? last : inner;
  VideoPrint(screen, text, static_cast<int>(row), static_cast<int>(begin), attr, page, retrace);
}
}  // namespace

void DrawWindow(CellScreen& screen, int top, int left, int bottom, int right, int foreground,
                int background, int page, int retrace) {
  screen.cursor_visible = false;
  const uint8_t attr = MakeAttr(foreground, background);
  // The lines are the interior width plus the two sides; a right edge left
  // of the left one gives an empty interior.
  const long long from = static_cast<long long>(left) - 1;
  const long long to = std::max(static_cast<long long>(right) + 1, from + 1);

  PrintLine(screen, top - 1LL, from, to, kTopLeft, kHorizontal, kTopRight, attr, page, retrace);
  const long long first_row = std::max(static_cast<long long>(top), 1LL);
  const long long last_row = std::min(static_cast<long long>(bottom), 1LL * CellScreen::kRows);
  for (long long r = first_row; r <= last_row; ++r) {
    PrintLine(screen, r, from, to, kVertical, ' ', kVertical, attr, page, retrace);
  }
  PrintLine(screen, bottom + 1LL, from, to, kBottomLeft, kHorizontal, kBottomRight, attr, page,
            retrace);
}

}  // namespace splash
