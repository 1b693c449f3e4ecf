#include "shell/orderly_stop.h"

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
  StartOfLine(console);
  console.Print(message);
  WaitAnyKey(console);
}

}  // namespace shell
