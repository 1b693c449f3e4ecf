#include "shell/orderly_stop.h"

#include <string>

#include "shell/title_frame.h"

namespace shell {

namespace {
void StartOfLine(Console& console) {
  if (console.col() != 1) console.EndLine();
}
}  // namespace

void OrderlyStop(Console& console, std::string_view message) {
  StartOfLine(console);
  console.Print(message);
  console.EndLine();
  console.Print("Hit any key to return to system");
  console.display().Pause(1000);
  console.display().FlushKeys();
  console.ReadKey();
  // Whatever runs next starts on a line of its own.
  console.EndLine();
  console.display().Flush();
}

void ShowFailure(Console& console, std::string_view message) {
  // Rows 23 to 25 are free below every screen that can fail this way.
  for (int row = 23; row <= 25; ++row) {
    console.Locate(row, 1);
    console.Print(std::string(platform::CellScreen::kCols, ' '));
  }
  console.Locate(23, 1);
  console.Print(message.substr(0, platform::CellScreen::kCols - 1));
  WaitAnyKey(console);
}

}  // namespace shell
