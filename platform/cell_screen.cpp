/*
 * Holds the cells and counts what happens to them: a Put inside the screen, a Clear and a ScrollUp
 * each raise the change count, a Clear the clear count too, while At and RowText only read.
 */
#include "platform/cell_screen.h"

#include "platform/cp437.h"

namespace platform {

namespace {
bool Inside(int row, int col) {
  return row >= 1 && row <= CellScreen::kRows && col >= 1 && col <= CellScreen::kCols;
}
}  // namespace

const Cell& CellScreen::At(int row, int col) const {
  // Static, so that the reference returned for a position outside stays valid.
  static const Cell kOutside{};
  return Inside(row, col) ? cells_[row - 1][col - 1] : kOutside;
}

void CellScreen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (!Inside(row, col)) return;
  cells_[row - 1][col - 1] = Cell{ch, attr, true};
  // Counted even when the cell already held the same content.
  ++change_count_;
}

void CellScreen::Clear(uint8_t attr) {
  for (auto& row : cells_) row.fill(Cell{' ', attr, true});
  cursor_row = 1;
  cursor_col = 1;
  ++clear_count_;
  ++change_count_;
}

void CellScreen::ScrollUp() {
  // From the top down, so that each row is copied before it is overwritten.
  for (int r = 0; r + 1 < kRows; ++r) {
    cells_[r] = cells_[r + 1];
    // A cell that moved is now a known cell of the terminal's picture too.
    for (auto& cell : cells_[r]) cell.written = true;
  }
  cells_[kRows - 1].fill(Cell{' ', kDefaultAttr, true});
  ++change_count_;
}

std::string CellScreen::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) {
    const Cell& cell = At(row, col);
    text += cell.written ? Cp437ToUtf8(cell.ch) : " ";
  }
  return text;
}

}  // namespace platform
