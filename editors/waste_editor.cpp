/*
 * Lists the inlet waste items and changes them in the case, one at a time, until an empty reply.
 * An item is picked by its key character, whose position in kKeys gives both the index into the
 * case and the screen row.
 */
#include <cctype>
#include <string>

#include "editors/editors.h"
#include "editors/item_list.h"

namespace editors {

namespace {

// Needs one character per item, in item order and in upper case, since replies are upper-cased
// before the search.
constexpr std::string_view kKeys = casedata::kFeedKeys;

void PrintItem(shell::Console& console, const casedata::Case& c, int n) {
  PrintLabelledValue(console, c.FeedLabel[n], c.FeedWaste[n]);
}

}  // namespace

void EditInletWaste(shell::Console& console, shell::TitleData& title, casedata::Case& c) {
  console.Cls();
  shell::SetTitle(title, "CONDITIONS OF INLET SOLIDE WASTE");
  shell::DrawTitleFrame(console, title);
  const int base_row = static_cast<int>(title.BaseRow);
  console.Locate(base_row + 6, 1);
  for (int n = 1; n <= casedata::kFeedInputs; ++n) {
    console.Tab(15);
    PrintItem(console, c, n);
  }

  for (;;) {
    std::string reply = AskForItem(console);
    for (char& ch : reply) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Must come before the search: find would report an empty reply at position 0, which is item
    // 1.
    if (reply.empty()) return;
    // The reply as a whole is looked up in the key text: "12" finds item 1.
    const std::size_t found = kKeys.find(reply);
    if (found == std::string_view::npos) continue;
    const int n = static_cast<int>(found) + 1;
    // Item 1 stands on base_row + 6, where the list above began; the two must change together.
    const int r = base_row + 5 + n;

    console.Locate(r, 50);
    console.Print(std::string(28, ' '));
    console.Locate(r, 50);
    if (const auto value = StoredValueOf(console.LinePrompt(""))) c.FeedWaste[n] = *value;
    console.Locate(r, 10);
    console.Print(std::string(68, ' '));
    console.Locate(r, 15);
    PrintItem(console, c, n);
  }
}

}  // namespace editors
