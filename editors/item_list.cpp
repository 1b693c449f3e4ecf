/*
 * Keeps the list editors' screens alike: values line up in column 60, and the item prompt first
 * blanks its row so that no earlier reply shows.
 */
#include "editors/item_list.h"

#include "format/number_text.h"

namespace editors {

void PrintLabelledValue(shell::Console& console, std::string_view label, float value) {
  console.Print(label);
  console.Tab(60);
  console.Print(format::FreeNumber(value));
  console.EndLine();
}

std::string AskForItem(shell::Console& console) {
  console.Locate(22, 10);
  console.Print(std::string(69, ' '));
  console.Locate(22, 10);
  return console.LinePrompt("Select # to change, or Press <Enter> to Accept: ");
}

}  // namespace editors
