#include "platform/renderer.h"

#include "platform/cp437.h"

namespace platform {

namespace {
// ANSI colour number of each of the eight PC base colours.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  if (n < 0) {
    out += std::to_string(n);
    return;
  }
  if (n >= 10) AppendNumber(out, n / 10);
  out += static_cast<char>('0' + n % 10);
}

// ESC [ n `final`, the count left out when it is the default, 1.
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final;
}

// Decimal digits of `n` >= 0.
std::size_t Digits(int n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The length of what AppendCsi appends.
std::size_t CsiLength(int n) {
  return 3 + (n != 1 ? Digits(n) : 0);
}

// A blank in the terminal's own colours: what an erase after SGR 0 leaves on
// every terminal, whether or not it erases in the current background.
bool IsPlainBlank(const Cell& cell) {
  return cell.ch == ' ' && cell.attr == kDefaultAttr;
}

const Cell kPlainBlank{' ', kDefaultAttr, true};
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

// Moves the pen to `row`, `col` by the shortest of the cursor moves, or by
// sending again the cells in between (as `shown`, the terminal's row, has
// them) when that is shorter still.
void Renderer::GoTo(std::string& out, Pen& pen, const ShownRow* shown, int row, int col) {
  if (pen.row == row && pen.col == col) return;
  enum { kPosition, kReturn, kForward, kBack, kColumn, kNextRow, kFill } best = kPosition;
  std::size_t cost = 4 + Digits(row) + Digits(col);
  auto consider = [&](decltype(best) move, std::size_t move_cost) {
    if (move_cost < cost) {
      best = move;
      cost = move_cost;
    }
  };
  if (pen.row == row && pen.col > 0) {
    if (col == 1) consider(kReturn, 1);
    if (col > pen.col) consider(kForward, CsiLength(col - pen.col));
    if (col < pen.col) consider(kBack, CsiLength(pen.col - col));
    consider(kColumn, CsiLength(col));
    if (shown != nullptr && col <= CellScreen::kCols && pen.col < col &&
        static_cast<std::size_t>(col - pen.col) < cost) {
      // The gap is shorter than the move: its cells, if each is known and in
      // the pen's attribute, may cost less sent again (a byte or more each).
      std::size_t fill = 0;
      bool fillable = true;
      for (int c = pen.col; c < col && fillable && fill < cost; ++c) {
        const Shown& cell = (*shown)[c - 1];
        fillable = cell.known && cell.cell.attr == pen.attr;
        fill += Cp437ToUtf8(cell.cell.ch).size();
      }
      if (fillable) consider(kFill, fill);
    }
  } else if (pen.row > 0 && pen.col > 0 && row == pen.row + 1 && row <= CellScreen::kRows) {
    // A line feed above the last row never scrolls.
    consider(kNextRow, 2 + (col > 1 ? CsiLength(col - 1) : 0));
  }
  switch (best) {
    case kPosition:
      out += "\x1b[";
      AppendNumber(out, row);
      out += ';';
      AppendNumber(out, col);
      out += 'H';
      break;
    case kReturn:
      out += '\r';
      break;
    case kForward:
      AppendCsi(out, col - pen.col, 'C');
      break;
    case kBack:
      AppendCsi(out, pen.col - col, 'D');
      break;
    case kColumn:
      AppendCsi(out, col, 'G');
      break;
    case kNextRow:
      out += "\r\n";
      if (col > 1) AppendCsi(out, col - 1, 'C');
      break;
    case kFill:
      for (int c = pen.col; c < col; ++c) out += Cp437ToUtf8((*shown)[c - 1].cell.ch);
      break;
  }
  pen.row = row;
  pen.col = col;
}

// Sends the cells of `row` from `from` to `to` that differ from `shown`.
void Renderer::SendCells(std::string& out, Pen& pen, const ShownRow& shown, const CellRow& cells,
                         int row, int from, int to) {
  for (int c = from; c <= to; ++c) {
    const Cell& want = cells[c - 1];
    const Shown& have = shown[c - 1];
    if (!want.written || (have.known && have.cell.ch == want.ch && have.cell.attr == want.attr)) {
      continue;
    }
    if (pen.row != row || pen.col != c) GoTo(out, pen, &shown, row, c);
    if (pen.attr != want.attr) {
      out += "\x1b[";
      out += SgrOf(want.attr);
      out += 'm';
      pen.attr = want.attr;
    }
    out += Cp437ToUtf8(want.ch);
    // After the last column the terminal holds the cursor there (pending
    // wrap); its position counts as unknown, so the next cell moves first.
    if (c < CellScreen::kCols) {
      pen.col = c + 1;
    } else {
      pen.row = -1;
      pen.col = -1;
    }
  }
}

// Sends `row` with an erase: the changes before column `from`, an erase of
// the row from there (of the whole row when `from` is 1), and every cell
// after it that is not to be a plain blank. The pen may erase from any
// column from `from` up to the first change after it.
void Renderer::SendRowErased(std::string& out, Pen& pen, const CellRow& cells, int row,
                             int from) const {
  ShownRow shown = shown_[row - 1];
  SendCells(out, pen, shown, cells, row, 1, from - 1);
  int first_change = from;
  while (first_change < CellScreen::kCols && IsPlainBlank(cells[first_change - 1]) &&
         shown[first_change - 1].known && IsPlainBlank(shown[first_change - 1].cell)) {
    ++first_change;
  }
  const bool in_place = pen.row == row && pen.col >= from && pen.col <= first_change;
  std::string erase = "\x1b[K";
  if (from == 1 && pen.row == row) {
    erase = "\x1b[2K";
  } else if (!in_place) {
    Pen at_from = pen, at_change = pen;
    std::string to_from, to_change;
    GoTo(to_from, at_from, &shown, row, from);
    GoTo(to_change, at_change, &shown, row, first_change);
    const bool nearer = to_from.size() < to_change.size();
    out += nearer ? to_from : to_change;
    pen = nearer ? at_from : at_change;
  }
  if (pen.attr != kDefaultAttr) {
    out += "\x1b[0m";
    pen.attr = kDefaultAttr;
  }
  out += erase;
  const int erased_from = erase == "\x1b[2K" ? 1 : pen.col;
  for (int c = erased_from; c <= CellScreen::kCols; ++c) shown[c - 1] = Shown{kPlainBlank, true};
  SendCells(out, pen, shown, cells, row, erased_from, CellScreen::kCols);
}

// Brings one row up to date by the shortest of: its changed cells one by
// one; or an erase of the row from the start of a run of blanks that holds a
// change (or of the whole row) and the cells after it that are not blank.
void Renderer::RenderRow(std::string& out, const CellScreen& screen, int row) {
  CellRow cells;
  ShownRow& shown = shown_[row - 1];
  bool any_change = false;
  for (int c = 1; c <= CellScreen::kCols; ++c) {
    const Cell& want = cells[c - 1] = screen.At(row, c);
    const Shown& have = shown[c - 1];
    any_change =
        any_change ||
        (want.written && !(have.known && have.cell.ch == want.ch && have.cell.attr == want.attr));
  }
  if (!any_change) return;
  Pen pen = pen_;
  std::string bytes;
  SendCells(bytes, pen, shown, cells, row, 1, CellScreen::kCols);

  // Erases only once the terminal was cleared: from then on the renderer
  // knows every cell, beyond column 80 too, and each cell it was not asked
  // to write shows a plain blank. Before, an erase could take away what
  // others left there.
  if (!cleared_) {
    Commit(out, bytes, pen, cells, row);
    return;
  }
  auto blank_wanted = [&](int c) {
    const Cell& want = cells[c - 1];
    return !want.written || IsPlainBlank(want);
  };
  auto changes = [&](int c) {
    const Cell& want = cells[c - 1];
    const Shown& have = shown[c - 1];
    return want.written && !(have.cell.ch == want.ch && have.cell.attr == want.attr);
  };
  auto consider = [&](int from) {
    Pen erase_pen = pen_;
    std::string erased;
    SendRowErased(erased, erase_pen, cells, row, from);
    if (erased.size() < bytes.size()) {
      bytes = std::move(erased);
      pen = erase_pen;
    }
  };
  // An erase can only help where a change is to a blank.
  bool blanks_changed = false;
  for (int c = 1; c <= CellScreen::kCols && !blanks_changed; ++c) {
    blanks_changed = changes(c) && blank_wanted(c);
  }
  if (!blanks_changed) {
    Commit(out, bytes, pen, cells, row);
    return;
  }
  // The later erases first: of two as short, the one that sends less.
  for (int c = CellScreen::kCols; c >= 1;) {
    if (!blank_wanted(c)) {
      --c;
      continue;
    }
    bool changed = false;
    for (; c >= 1 && blank_wanted(c); --c) changed = changed || changes(c);
    const int start = c + 1;
    if (changed && start > 1) consider(start);
  }
  consider(1);  // the whole row
  Commit(out, bytes, pen, cells, row);
}

// Takes the bytes chosen for `row`: the terminal then shows its written cells.
void Renderer::Commit(std::string& out, const std::string& bytes, const Pen& pen,
                      const CellRow& cells, int row) {
  out += bytes;
  pen_ = pen;
  for (int c = 1; c <= CellScreen::kCols; ++c) {
    const Cell& want = cells[c - 1];
    if (want.written) shown_[row - 1][c - 1] = Shown{want, true};
  }
}

std::string Renderer::Render(const CellScreen& screen) {
  std::string out;
  if (full_repaint_ || (screen.clear_count() != clear_count_ && !cleared_)) {
    // A real clear: the terminal then shows blanks in its own colours.
    out += "\x1b[0m\x1b[H\x1b[2J";
    pen_ = Pen{1, 1, kDefaultAttr};
    for (auto& row : shown_) row.fill(Shown{kPlainBlank, true});
    full_repaint_ = false;
    cleared_ = true;
  }
  clear_count_ = screen.clear_count();
  for (int r = 1; r <= CellScreen::kRows; ++r) RenderRow(out, screen, r);
  const int row = screen.cursor_row;
  GoTo(out, pen_, row >= 1 && row <= CellScreen::kRows ? &shown_[row - 1] : nullptr, row,
       screen.cursor_col);
  if (cursor_visible_ != static_cast<int>(screen.cursor_visible)) {
    out += screen.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = screen.cursor_visible;
  }
  return out;
}

}  // namespace platform
