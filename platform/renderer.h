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
  // program never wrote are left as the terminal shows them; a clear of the
  // screen since the last render becomes a real clear of the terminal.
  std::string Render(const CellScreen& screen);

  // The terminal's contents are unknown (after a resize or a resume): the
  // next render clears it and draws every written cell.
  void Invalidate();

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };
  std::array<std::array<Shown, CellScreen::kCols>, CellScreen::kRows> shown_{};
  uint64_t clear_count_ = 0;
  bool full_repaint_ = false;
  int sgr_attr_ = -1;  // attribute the terminal is set to, -1 unknown
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_visible_ = -1;
};

}  // namespace platform
