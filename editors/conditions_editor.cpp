/*
 * Shows the compartment settings as a table of lettered rows by three compartments and changes one
 * cell at a time in the case. TableRows joins the fixed screen layout to pointers into the case,
 * so a value stored through a row is what PrintRow shows next. The first key chooses between
 * leaving and editing; after that an empty coordinate ends the loop.
 */
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "editors/editors.h"
#include "format/number_text.h"

namespace editors {

namespace {

// One table row: its letter, screen row, mask and values by compartment.
struct TableRow {
  char letter;
  int screen_row;
  const char* mask;
  std::array<float, casedata::kCompartments + 1>* values;
};

// Where each of the case's settings rows stands on this screen, in their
// order (A to E); how to add a row is told at casedata's kSettingsRows.
struct RowLayout {
  int screen_row;
  const char* mask;
};
// Matched to kSettingsRows by index alone, so the order must agree. Each mask needs three number
// fields, one per compartment; the point after the row letter prints as text because no # stands
// beside it.
constexpr std::array<RowLayout, casedata::kSettingsRows.size()> kRowLayout = {{
    {11, "A. inside TEMP. <C>      ############.###   ############.###   ############.###"},
    {12, "B. CO2 content  <%>      ############.###   ############.###   ############.###"},
    {14, "C. AIR bypass <kg/day>   ############.###   ############.###   ############.###"},
    {16, "D. H2O added  <kg/day>   ############.###   ############.###   ############.###"},
    {17, "E. H2O TEMP.    <C>      ############.###   ############.###   ############.###"},
}};

std::array<TableRow, casedata::kSettingsRows.size()> TableRows(casedata::Case& c) {
  std::array<TableRow, casedata::kSettingsRows.size()> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const casedata::SettingsRow& row = casedata::kSettingsRows[i];
    // The pointer leads into `c` itself, so the rows can be used only while `c` lives.
    rows[i] = {row.letter, kRowLayout[i].screen_row, kRowLayout[i].mask, &(c.*row.values)};
  }
  return rows;
}

void PrintRow(shell::Console& console, const TableRow& row) {
  console.Locate(row.screen_row, 2);
  // Compartments count from 1; element 0 is left out.
  const std::array<float, 3> values = {(*row.values)[1], (*row.values)[2], (*row.values)[3]};
  console.Print(format::PrintUsing(row.mask, values));
  console.EndLine();
}

}  // namespace

void EditCompartmentConditions(shell::Console& console, shell::TitleData& title,
                               casedata::Case& c) {
  console.Cls();
  shell::SetTitle(title, "CONDITIONS IN COMPARTMENTS");
  shell::DrawTitleFrame(console, title);
  console.Locate(8, 2);
  console.Print("                         COMPARTMENT   1    COMPARTMENT  2     COMPARTMENT  3  ");
  console.EndLine();
  console.Locate(9, 2);
  console.Print("----------------------   ----------------   ----------------   ----------------");
  console.EndLine();
  const auto rows = TableRows(c);
  for (const TableRow& row : rows) PrintRow(console, row);
  console.Locate(22, 1);
  console.Print(std::string(70, ' '));

  console.Locate(22, 10);
  console.Print("E)dit or press <Enter> to continue ");
  // Enter leaves at once; any other key, not just E, goes on to editing.
  if (console.ReadKey().ch == 13) return;

  for (;;) {
    console.Locate(22, 1);
    console.Print(std::string(77, ' '));
    console.Locate(22, 5);
    const std::string reply =
        console.LinePrompt("input: Coordinate  <A1/A2/...E1/E2/E3>, or  <Enter> to continue ");
    if (reply.size() > 2) continue;
    // Must come before front() and back(), which need at least one character.
    if (reply.empty()) return;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(reply.front())));
    // The last character names the compartment: "b3" gives row B and 3, while a lone "A" is read
    // as both letter and number, gives 0 and is refused below.
    const double k = format::NumericValue(std::string_view(&reply.back(), 1));
    // A coordinate must name a row and a compartment; any other is asked again.
    const TableRow* row = nullptr;
    for (const TableRow& candidate : rows) {
      if (candidate.letter == letter) row = &candidate;
    }
    if (row == nullptr || !(k == 1 || k == 2 || k == 3)) continue;
    const int compartment = static_cast<int>(k);

    // Gives columns 25, 44 and 63. The masks start in column 2, so their number fields start in
    // 27, 46 and 65; the 18 blanks cover the two columns before a field and its 16 places.
    const int field = 19 * compartment + 6;
    console.Locate(row->screen_row, field);
    console.Print(std::string(18, ' '));
    console.Locate(row->screen_row, field);
    if (const auto value = StoredValueOf(console.LinePrompt(""))) {
      (*row->values)[compartment] = *value;
    }
    PrintRow(console, *row);
  }
}

}  // namespace editors
