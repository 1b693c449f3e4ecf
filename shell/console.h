// The console of every tambro screen: text written at the cursor, moves to
// a column, line ends, the line prompt and the one-key read, all on the cell
// screen of a display.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace shell {

// A screen position outside the 80x25 screen.
class IllegalFunctionCall : public std::runtime_error {
 public:
  IllegalFunctionCall() : std::runtime_error("Illegal function call") {}
};

class Console {
 public:
  explicit Console(platform::Display& display) : display_(display) {}

  platform::Display& display() { return display_; }
  platform::CellScreen& screen() { return display_.screen(); }
  int row() const { return display_.screen().cursor_row; }
  int col() const {
    return wrap_pending_ ? platform::CellScreen::kCols + 1 : display_.screen().cursor_col;
  }

  // Clears the screen; the cursor goes to row 1, column 1.
  void Cls();
  // Moves the cursor; rows 1 to 25 and columns 1 to 80 only.
  void Locate(int row, int col);
  // Writes code page 437 text at the cursor. Text that passes column 80 goes
  // on at the start of the next row; below row 25 the screen scrolls up.
  void Print(std::string_view text);
  // Writes blanks up to column `col` - 1; from a cursor already past it, the
  // line is ended first.
  void Tab(int col);
  // The cursor to column 1 of the next row.
  void EndLine();

  // Writes `prompt` and "? ", reads one line with echo up to Enter (Backspace
  // edits it, at most 255 characters) and moves to the start of the next
  // row. Leading blanks and tabs and trailing blanks are dropped; a reply
  // that begins with a double quote is taken up to the next one. A comma
  // outside quotes makes the reply invalid: "Redo from start" is written and
  // the prompt asked again.
  std::string LinePrompt(std::string_view prompt);

  // One key, without echo.
  platform::Key ReadKey() { return display_.ReadKey(); }

  static constexpr std::size_t kMaxReply = 255;

 private:
  void PutChar(uint8_t ch);
  std::string ReadReply();

  platform::Display& display_;
  bool wrap_pending_ = false;  // the last character went into column 80
  int scrolls_ = 0;            // how often the screen scrolled, to follow typed text
};

// Turns a typed line into the reply it stands for, or nothing when it must be
// typed again (a comma outside quotes).
std::optional<std::string> ReplyOf(std::string_view line);

}  // namespace shell
