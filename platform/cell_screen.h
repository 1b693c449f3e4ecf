// The 80x25 text screen as cells: a code page 437 character and an attribute
// each, with the cursor. Programs write here; the renderer shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Attribute of a cell: bits 0-3 foreground, 4-6 background, 7 blink.
inline constexpr uint8_t kDefaultAttr = 0x07;  // white on black: the terminal's own colours

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultAttr;
  bool written = false;  // false until the program writes the cell or clears the screen
  bool operator==(const Cell&) const = default;
};

class CellScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Rows and columns count from 1; positions outside the screen are ignored.
  const Cell& At(int row, int col) const;
  void Put(int row, int col, uint8_t ch, uint8_t attr = kDefaultAttr);

  // Every cell blank in `attr`, cursor to row 1, column 1. The terminal is
  // cleared for real on the next render.
  void Clear(uint8_t attr = kDefaultAttr);
  // Rows 2 to 25 move up one row; row 25 becomes blank.
  void ScrollUp();

  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;

  // Counts the clears, so a renderer knows that the terminal must be cleared.
  uint64_t clear_count() const { return clear_count_; }
  // Counts every change of the cells, so a display knows what it has sent.
  uint64_t change_count() const { return change_count_; }

  // Row `row` as UTF-8 text, 80 characters; cells never written show as
  // blanks. Meant for tests and for printing a screen.
  std::string RowText(int row) const;

 private:
  std::array<std::array<Cell, kCols>, kRows> cells_{};
  uint64_t clear_count_ = 0;
  uint64_t change_count_ = 0;
};

}  // namespace platform
