/*
 * Shows the inlet air values as a numbered list and changes them in the case, one at a time, until
 * an empty reply to the item prompt. Each turn picks an item, reads a new value over the old one
 * and redraws that line from the case, so a reply that stores nothing brings the old value back.
 */
#include <cmath>
#include <string>

#include "editors/editors.h"
#include "editors/item_list.h"
#include "format/number_text.h"

namespace editors {

namespace {

constexpr int kItems = casedata::kInletAirItems;
// Entry 0 is a filler, so that the item number is the index.
constexpr const char* kAirLabel[kItems + 1] = {
    "",
    "1. AIR FLOW RATE,          < kg/day > ",
    "2. AIR TEMPERATURE, DB     < C >   ",
    "3. RELATIVE HUMIDITY,      < decimal >  ",
};

void PrintItem(shell::Console& console, const casedata::Case& c, int i) {
  PrintLabelledValue(console, kAirLabel[i], c.InletAir(i));
}

// Halves to the even neighbour, as the item number is rounded.
int RoundHalfEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

}  // namespace

void EditInletAir(shell::Console& console, shell::TitleData& title, casedata::Case& c) {
  console.Cls();
  shell::SetTitle(title, "CONDITIONS OF INLET AIR");
  shell::DrawTitleFrame(console, title);
  const int base_row = static_cast<int>(title.BaseRow);
  console.Locate(base_row + 7, 1);
  for (int i = 1; i <= kItems; ++i) {
    console.Tab(15);
    PrintItem(console, c, i);
  }

  for (;;) {
    const std::string reply = AskForItem(console);
    if (reply.empty()) return;
    const std::optional<float> number = format::ToStoredFloat(format::NumericValue(reply));
    if (!number) continue;
    const float v = *number;
    // Text without a number reads as 0 and is asked again here. The range is tested before
    // rounding: 3.4 is refused though it would round to 3, while 1.5 and 2.5 both pick item 2.
    if (!(v >= 1 && v <= kItems)) continue;
    const int i = RoundHalfEven(static_cast<double>(v));
    // The row follows the typed number, rounded the same way.
    const int r = RoundHalfEven(base_row + 6 + static_cast<double>(v));

    console.Locate(r, 53);
    console.Print(std::string(26, ' '));
    console.Locate(r, 53);
    if (const auto value = StoredValueOf(console.LinePrompt(""))) {
      c.InletAir(i) = *value;
      console.Locate(r, 15);
      console.Print(std::string(60, ' '));
    }
    console.Locate(r, 15);
    PrintItem(console, c, i);
  }
}

}  // namespace editors
