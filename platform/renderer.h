// Turns a cell screen into the ANSI bytes (UTF-8) that bring a terminal up
// to date, sending only what changed since the last render.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/cell_screen.h"

namespace platform {

// SGR parameters of a PC attribute, e.g. "0;93;44;5". Attribute 7 (white on
// black, no blink) is the terminal's own colours, "0".
std::string SgrOf(uint8_t attr);

class Renderer {
 public:
  // The bytes that turn what the terminal shows into `screen`. Cells that the
  // program never wrote are left as the terminal shows them. The first clear
  // of the screen becomes a real clear of the terminal, which removes what
  // others left there; after it the renderer knows every cell the terminal
  // shows, and each later screen is sent as the cells that differ.
  std::string Render(const CellScreen& screen);

  // The terminal's contents are unknown (after a resize, a resume, or text
  // written by someone else): the next render clears it and draws every
  // written cell.
  void Invalidate();

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };
  // The terminal's cursor and pen; -1 where unknown.
  struct Pen {
    int row = -1, col = -1;
    int attr = -1;
  };
  using ShownRow = std::array<Shown, CellScreen::kCols>;
  using CellRow = std::array<Cell, CellScreen::kCols>;  // a row of the screen to show

  static void GoTo(std::string& out, Pen& pen, const ShownRow* shown, int row, int col);
  static void SendCells(std::string& out, Pen& pen, const ShownRow& shown, const CellRow& cells,
                        int row, int from, int to);
  void SendRowErased(std::string& out, Pen& pen, const CellRow& cells, int row, int from) const;
  void RenderRow(std::string& out, const CellScreen& screen, int row);
  void Commit(std::string& out, const std::string& bytes, const Pen& pen, const CellRow& cells,
              int row);

  std::array<ShownRow, CellScreen::kRows> shown_{};
  uint64_t clear_count_ = 0;
  bool full_repaint_ = false;
  bool cleared_ = false;  // the terminal was cleared by this renderer: every cell is known
  Pen pen_;
  int cursor_visible_ = -1;
};

}  // namespace platform
