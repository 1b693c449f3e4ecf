/*
 * Prints text and reads typed lines on the cells of a Display. Characters pass through PutChar,
 * which puts off the wrap after the last column, and EndLine counts each scroll so that ReadReply
 * can find earlier characters again. LinePrompt repeats ReadReply until ReplyOf accepts the line.
 */
#include "shell/console.h"

namespace shell {

using platform::CellScreen;

void Console::Cls() {
  display_.Clear();
  wrap_pending_ = false;
}

void Console::Locate(int row, int col) {
  if (row < 1 || row > CellScreen::kRows || col < 1 || col > CellScreen::kCols) {
    throw IllegalFunctionCall();
  }
  screen().cursor_row = row;
  screen().cursor_col = col;
  wrap_pending_ = false;
}

void Console::EndLine() {
  wrap_pending_ = false;
  CellScreen& s = screen();
  s.cursor_col = 1;
  if (s.cursor_row < CellScreen::kRows) {
    ++s.cursor_row;
  } else {
    s.ScrollUp();
    ++scrolls_;
  }
}

void Console::PutChar(uint8_t ch) {
  if (wrap_pending_) EndLine();
  CellScreen& s = screen();
  s.Put(s.cursor_row, s.cursor_col, ch);
  if (s.cursor_col < CellScreen::kCols) {
    ++s.cursor_col;
  } else {
    // The cursor waits on the last column until another character comes. A text that just fills
    // the row, followed by EndLine, thus leaves no blank row.
    wrap_pending_ = true;
  }
}

void Console::Print(std::string_view text) {
  for (char ch : text) PutChar(static_cast<uint8_t>(ch));
}

void Console::Tab(int col) {
  if (this->col() > col) EndLine();
  while (this->col() < col) PutChar(' ');
}

// A comma outside quotes gives nullopt, which makes LinePrompt ask again; a blank line is an empty
// reply.
std::optional<std::string> ReplyOf(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::string();
  line.remove_prefix(start);
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::string(line.substr(1));
    // After the closing quote only a comma matters: it starts a second item.
    if (line.find(',', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(1, close - 1));
  }
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t end = line.find_last_not_of(' ');
  return std::string(line.substr(0, end + 1));
}

std::string Console::ReadReply() {
  std::string typed;
  // Where each typed character stands, to take it back with Backspace.
  struct Spot {
    int row, col, scrolls;
  };
  std::vector<Spot> spots;
  screen().cursor_visible = true;
  for (;;) {
    const platform::Key key = ReadKey();
    if (key == platform::kEnterKey) break;
    if (key == platform::kBackspaceKey) {
      if (typed.empty()) continue;
      const Spot spot = spots.back();
      spots.pop_back();
      typed.pop_back();
      // A character put on row 20 at scroll count 3 stands on row 18 at count 5. Below row 1 it
      // has left the screen, and only `typed` changes.
      const int row = spot.row - (scrolls_ - spot.scrolls);
      if (row >= 1) {
        screen().Put(row, spot.col, ' ');
        screen().cursor_row = row;
        screen().cursor_col = spot.col;
      }
      wrap_pending_ = false;
      continue;
    }
    if (key.ch < 32 || key.ch == 127 || typed.size() >= kMaxReply) continue;
    // The wrap must come before the spot is noted, or Backspace would blank the wrong cell.
    if (wrap_pending_) EndLine();
    spots.push_back(Spot{screen().cursor_row, screen().cursor_col, scrolls_});
    typed += static_cast<char>(key.ch);
    PutChar(key.ch);
  }
  screen().cursor_visible = false;
  return typed;
}

std::string Console::LinePrompt(std::string_view prompt) {
  for (;;) {
    Print(prompt);
    Print("? ");
    const std::string line = ReadReply();
    EndLine();
    if (auto reply = ReplyOf(line)) return *reply;
    Print("Redo from start");
    EndLine();
  }
}

}  // namespace shell
