/*
 * Draws the numbered option list and prompt, then reads keys until one names an option.
 * RunMainMenu draws the title block first, because ShowMainMenu takes its top row from BaseRow. A
 * key passes through KeyText into MenuChoice, and ChosenOption turns that into the number tested
 * and returned.
 */
#include "shell/main_menu.h"

#include <cmath>

#include "format/number_text.h"

namespace shell {

namespace {
constexpr const char* kMenuLines[] = {
    "1.        about INLET  AIR ",
    "2.        about INLET  SOLID WASTE",
    "3.        CONDITIONS IN COMPARTMENTs",
    "",
    "4.        RUN  simulation",
    "",
    "5.        UPDATE default DATA    ",
    "6.        QUIT ",
};

// The text of a key as the menu keeps it: its character, or nothing for a
// key without one (an arrow, a function key).
std::string KeyText(const platform::Key& key) {
  return key.ch != 0 ? std::string(1, static_cast<char>(key.ch)) : std::string();
}
// Row 25, written in place: the cursor stays below the prompt.
void ShowNotice(platform::CellScreen& screen, std::string_view text) {
  const int cols = platform::CellScreen::kCols;
  for (int col = 1; col <= cols && col <= static_cast<int>(text.size()); ++col) {
    screen.Put(platform::CellScreen::kRows, col, static_cast<uint8_t>(text[col - 1]));
  }
}
}  // namespace

int ChosenOption(const MainMenu& menu) {
  const std::string& key = menu.MenuChoice;
  return key.size() == 1 && key[0] >= '0' && key[0] <= '9' ? key[0] - '0' : 0;
}

int ShowMainMenu(Console& console, const TitleData& title, MainMenu& menu) {
  // With one title line this is row 8, which leaves rows 6 and 7 empty under the frame; the eight
  // entries end on row 15.
  console.Locate(static_cast<int>(std::lround(title.BaseRow)) + 7, 1);
  for (const char* line : kMenuLines) {
    if (*line != '\0') {
      console.Tab(20);
      console.Print(line);
    }
    console.EndLine();
  }
  menu.MenuOptions = 6;
  console.Locate(22, 20);
  console.Print("What's your option : <1 :");
  console.Print(format::FreeNumber(menu.MenuOptions));
  console.Print(">");
  console.EndLine();
  ShowNotice(console.screen(), menu.Notice);
  for (;;) {
    const platform::Key key = console.ReadKey();
    if (!menu.Notice.empty()) {
      // A full row of blanks erases a notice of any length; the first key does this even when it
      // is no option.
      ShowNotice(console.screen(), std::string(platform::CellScreen::kCols, ' '));
      menu.Notice.clear();
    }
    menu.MenuChoice = KeyText(key);
    const int value = ChosenOption(menu);
    // Key 0 and keys that are not digits both give 0 and are refused; with six options so are 7 to
    // 9, and the loop reads on.
    if (value >= 1 && static_cast<float>(value) <= menu.MenuOptions) return value;
  }
}

int RunMainMenu(Console& console, TitleData& title, MainMenu& menu) {
  console.Cls();
  SetTitle(title, "The TAMBRO Three-Compartment System");
  DrawTitleFrame(console, title);
  return ShowMainMenu(console, title, menu);
}

}  // namespace shell
