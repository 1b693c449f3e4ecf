/*
 * Writes text and enlarged glyphs into the cell screen and passes keyboard calls on to the
 * display. Drawing only changes cells, which a reader sees once the display shows them.
 */
#include "splash/screen_primitives.h"

#include "splash/font8x8.h"

namespace splash {

namespace {
using platform::CellScreen;

constexpr long long kCells = static_cast<long long>(CellScreen::kRows) * CellScreen::kCols;

bool OnScreen(long long row, long long col) {
  return row >= 1 && row <= CellScreen::kRows && col >= 1 && col <= CellScreen::kCols;
}
}  // namespace

uint8_t MakeAttr(int foreground, int background) {
  // Light cyan blinking on magenta, 27 on 5, gives 80 + 128 + 11 = 219.
  const int value = (background & 15) * 16 + (foreground & 16) * 8 + (foreground & 15);
  return static_cast<uint8_t>(value & 0xFF);
}

void VideoPrint(CellScreen& screen, std::string_view text, int row, int col, uint8_t attr,
                [[maybe_unused]] int page, [[maybe_unused]] int retrace) {
  // Cells are addressed as one run, row after row, as in a video buffer.
  long long offset = (static_cast<long long>(row) - 1) * CellScreen::kCols + (col - 1LL);
  for (const char ch : text) {
    if (offset >= kCells) return;
    // A start before the first cell skips characters until the offset reaches 0, so the tail of
    // the text still appears.
    if (offset >= 0) {
      screen.Put(static_cast<int>(offset / CellScreen::kCols) + 1,
                 static_cast<int>(offset % CellScreen::kCols) + 1, static_cast<uint8_t>(ch), attr);
    }
    ++offset;
  }
}

void BigText(CellScreen& screen, std::string_view text, std::string_view fill, int row, int col,
             uint8_t attr) {
  const uint8_t fill_char = fill.empty() ? 219 : static_cast<uint8_t>(fill.front());
  for (int r = 0; r < kGlyphRows; ++r) {
    long long left = col;
    for (const char ch : text) {
      // The mask folds codes from 128 up onto the font's 128 glyphs, keeping the index in range.
      const uint8_t bits = Font8x8[static_cast<uint8_t>(ch) & 127][r];
      for (int b = 0; b < 8; ++b) {
        const long long y = static_cast<long long>(row) + r;
        const long long x = left + b;
        // Each pixel is clipped by itself, so a letter across the right edge is cut off there and
        // does not wrap as VideoPrint's text does.
        if ((bits & (0x80 >> b)) == 0 || !OnScreen(y, x)) continue;
        screen.Put(static_cast<int>(y), static_cast<int>(x), fill_char, attr);
        // If no pixel is drawn, the cursor stays where it was.
        screen.cursor_row = static_cast<int>(y);
        screen.cursor_col = static_cast<int>(x);
      }
      left += 8;
    }
  }
}

void FlushKeys(platform::Display& display) {
  display.FlushKeys();
}

platform::Key WaitKey(platform::Display& display) {
  return display.ReadKey();
}

}  // namespace splash
