#include "platform/renderer.h"

#include "platform/cp437.h"

namespace platform {

namespace {
// ANSI colour number of each of the eight PC base colours.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}
}  // namespace

std::string SgrOf(uint8_t attr) {
  if (attr == kDefaultAttr) return "0";
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr = "0;";
  AppendNumber(sgr, (fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
  sgr += ';';
  AppendNumber(sgr, 40 + kAnsiOfPc[bg]);
  if (attr & 0x80) sgr += ";5";
  return sgr;
}

void Renderer::Invalidate() {
  full_repaint_ = true;
  // A program run meanwhile, or the shell after a stop, may have shown or
  // hidden the cursor.
  cursor_visible_ = -1;
}

std::string Renderer::Render(const CellScreen& screen) {
  std::string out;
  if (full_repaint_ || screen.clear_count() != clear_count_) {
    // A real clear: the terminal then shows blanks in its own colours.
    out += "\x1b[0m\x1b[H\x1b[2J";
    sgr_attr_ = kDefaultAttr;
    cursor_row_ = 1;
    cursor_col_ = 1;
    for (auto& row : shown_) row.fill(Shown{Cell{' ', kDefaultAttr, true}, true});
    clear_count_ = screen.clear_count();
    full_repaint_ = false;
  }
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kCols; ++c) {
      const Cell& want = screen.At(r, c);
      Shown& have = shown_[r - 1][c - 1];
      if (!want.written) continue;  // left as the terminal shows it
      if (have.known && have.cell.ch == want.ch && have.cell.attr == want.attr) continue;
      if (cursor_row_ != r || cursor_col_ != c) MoveTo(out, r, c);
      if (sgr_attr_ != want.attr) {
        out += "\x1b[";
        out += SgrOf(want.attr);
        out += 'm';
        sgr_attr_ = want.attr;
      }
      out += Cp437ToUtf8(want.ch);
      have = Shown{want, true};
      // After the last column the terminal holds the cursor there (pending
      // wrap); treat its position as unknown so the next cell moves first.
      if (c < CellScreen::kCols) {
        cursor_row_ = r;
        cursor_col_ = c + 1;
      } else {
        cursor_row_ = -1;
      }
    }
  }
  if (cursor_row_ != screen.cursor_row || cursor_col_ != screen.cursor_col) {
    MoveTo(out, screen.cursor_row, screen.cursor_col);
    cursor_row_ = screen.cursor_row;
    cursor_col_ = screen.cursor_col;
  }
  if (cursor_visible_ != static_cast<int>(screen.cursor_visible)) {
    out += screen.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = screen.cursor_visible;
  }
  return out;
}

}  // namespace platform
