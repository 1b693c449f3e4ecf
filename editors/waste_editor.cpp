#include <cctype>
#include <string>

#include "editors/editors.h"
#include "format/number_text.h"

namespace editors {

namespace {

constexpr std::string_view kKeys = casedata::kFeedKeys;

void PrintItem(shell::Console& console, const casedata::Case& c, int n) {
  console.Print(c.FeedLabel[n]);
  console.Tab(60);
  console.Print(format::FreeNumber(c.FeedWaste[n]));
  console.EndLine();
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
    console.Locate(22, 10);
    console.Print(std::string(69, ' '));
    console.Locate(22, 10);
    std::string reply = console.LinePrompt("Select # to change, or Press <Enter> to Accept: ");
    for (char& ch : reply) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (reply.empty()) return;
    // The reply as a whole is looked up in the key text: "12" finds item 1.
    const std::size_t found = kKeys.find(reply);
    if (found == std::string_view::npos) continue;
    const int n = static_cast<int>(found) + 1;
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
