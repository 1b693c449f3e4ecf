// The compartment conditions editor as the user sees it: the table, the
// one-key question, the coordinate prompt and the masked fields it rewrites.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casedata/case_data.h"
#include "editors/editors.h"
#include "platform/display.h"
#include "shell/console.h"
#include "shell/title_frame.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::InputClosed;
using testing_support::ExpectScreen;

// The screen on entry with the example settings.
constexpr std::string_view kFirstScreen = R"(
         ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
         ▌                                                               ▐
         ▌                  CONDITIONS IN COMPARTMENTS                   ▐
         ▌                                                               ▐
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀


                          COMPARTMENT   1    COMPARTMENT  2     COMPARTMENT  3
 ----------------------   ----------------   ----------------   ----------------

 A. inside TEMP. <C>                40.000             55.000             65.000
 B. CO2 content  <%>                 5.000              3.500              2.000

 C. AIR bypass <kg/day>              0.000              0.000              0.000

 D. H2O added  <kg/day>            100.000              0.000              0.000
 E. H2O TEMP.    <C>                15.000             15.000             15.000




         E)dit or press <Enter> to continue



)";

// Row 22 while the coordinate is asked.
const std::string kCoordinateRow =
    "    input: Coordinate  <A1/A2/...E1/E2/E3>, or  <Enter> to continue ?";

using testing_support::RowOf;
using testing_support::WithRows;

using Settings = std::array<float, casedata::kCompartments + 1>;

// Settings are indexed by compartment number, so slot 0 belongs to no compartment. It still takes
// part in the comparison, which is why the expected tables spell it out as 0.
struct Table {
  Settings InsideTemp, Co2Content, AirBypass, WaterAdded, WaterTemp;
  bool operator==(const Table&) const = default;
};

// Rows A to E, compartments 1 to 3, for failure messages.
void PrintTo(const Table& t, std::ostream* os) {
  // GoogleTest finds PrintTo by its name and argument type. Slot 0 is not printed, so two tables
  // that differ there alone give the same text.
  for (const Settings* row :
       {&t.InsideTemp, &t.Co2Content, &t.AirBypass, &t.WaterAdded, &t.WaterTemp}) {
    *os << "[" << (*row)[1] << " " << (*row)[2] << " " << (*row)[3] << "]";
  }
}

// The same numbers as in kFirstScreen, kept as floats. Tests that expect a change copy this table
// and alter one entry, which also proves that the other settings did not move.
const Table kOldTable = {
    {0, 40, 55, 65}, {0, 5, 3.5f, 2}, {0, 0, 0, 0}, {0, 100, 0, 0}, {0, 15, 15, 15}};

// Runs the editor on scripted keys. Running out of keys raises InputClosed at the next read, so a
// script that ends early freezes the editor at that prompt for inspection.
struct ConditionsEditor {
  explicit ConditionsEditor(std::string_view keys)
      : terminal(keys), display(terminal), console(display) {
    casedata::SetBuiltInData(c);
    // Replaces the built-in settings, so this must follow SetBuiltInData for the screen and the
    // table to agree with the expected ones.
    c.InsideTemp = kOldTable.InsideTemp;
    c.Co2Content = kOldTable.Co2Content;
    c.AirBypass = kOldTable.AirBypass;
    c.WaterAdded = kOldTable.WaterAdded;
    c.WaterTemp = kOldTable.WaterTemp;
  }
  void Run() { editors::EditCompartmentConditions(console, title, c); }
  const platform::CellScreen& screen() const { return display.screen(); }
  // Gathers the five arrays in the order Table declares them; the list is positional, so both
  // orders must change together.
  Table Values() const {
    return {c.InsideTemp, c.Co2Content, c.AirBypass, c.WaterAdded, c.WaterTemp};
  }

  // Declared in the order of use: the display is built from the terminal and the console from the
  // display.
  testing_support::ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
  shell::TitleData title;
  casedata::Case c;
};

// The question's text ends in column 43 and the cursor waits in 45, after one blank.
TEST(CompartmentConditionsEditor, ShowsTheTableAndAsksForOneKey) {
  ConditionsEditor e("");
  EXPECT_THROW(e.Run(), InputClosed);
  ExpectScreen(e.screen(), kFirstScreen);
  EXPECT_EQ(e.console.row(), 22);
  EXPECT_EQ(e.console.col(), 45);
}

// A single key answers this question, so a carriage return or a line feed is enough and nothing
// else is read. The trace gives the key as a number because neither can be seen in a message.
TEST(CompartmentConditionsEditor, EnterAtTheOneKeyQuestionLeavesAtOnce) {
  for (const char* key : {"\r", "\n"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    ConditionsEditor e(key);
    e.Run();
    EXPECT_EQ(e.Values(), kOldTable);
    ExpectScreen(e.screen(), kFirstScreen);
  }
}

// The escape sequences of several bytes count as one key. Were the rest of "\x1b[A" left over,
// "[A" would turn up as typed text after the coordinate prompt; instead the row is bare and the
// cursor is still at 71, where a reply starts.
TEST(CompartmentConditionsEditor, AnyOtherKeyLeadsToTheCoordinatePrompt) {
  for (const char* key : {"E", "e", "x", " ", "\x1b", "\x1b[A", "\x1b[15~"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    ConditionsEditor e(key);
    EXPECT_THROW(e.Run(), InputClosed);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{22, kCoordinateRow}}));
    EXPECT_EQ(e.console.row(), 22);
    EXPECT_EQ(e.console.col(), 71);
  }
}

// The x only passes the one-key question. The Enter then is an empty coordinate, which ends the
// editor and leaves the coordinate prompt on the screen.
TEST(CompartmentConditionsEditor, EnterAtTheCoordinatePromptLeaves) {
  ConditionsEditor e("x\r");
  e.Run();
  EXPECT_EQ(e.Values(), kOldTable);
  ExpectScreen(e.screen(), WithRows(kFirstScreen, {{22, kCoordinateRow}}));
}

// "A12" is not cut down to A1, and the blank in "a 1" is not skipped. After a refusal the editor
// goes back to the coordinate prompt, not to the one-key question, with the typed text wiped.
TEST(CompartmentConditionsEditor, RefusedCoordinatesAskAgainWithoutAMessage) {
  // Too long, no row letter, or no compartment 1 to 3.
  for (const char* reply : {"A12", "F1", "1A", "a 1", "A0", "A4", "A9", "Ax", "A", "3"}) {
    SCOPED_TRACE(reply);
    ConditionsEditor e("x" + std::string(reply) + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{22, kCoordinateRow}}));
    EXPECT_EQ(e.console.row(), 22);
    EXPECT_EQ(e.console.col(), 71);
    EXPECT_EQ(e.Values(), kOldTable);
  }
}

struct Coordinate {
  const char* reply;
  int row;
  const char* row_text;  // the table row while its value is asked
  int col;               // where the reply is typed
};

// The place of the reply depends on the compartment alone: columns 27, 46 and 65, which are 19
// apart like the fields themselves. The question mark stands two columns before it, and the old
// number is blanked while its neighbours stay. A small letter selects the same field as a capital
// but is echoed on row 22 as it was typed.
TEST(CompartmentConditionsEditor, ACoordinateErasesItsFieldAndAsksInFront) {
  const Coordinate cases[] = {
      {"B2", 12, " B. CO2 content  <%>                 5.000 ?                               2.000",
       46},
      {"b2", 12, " B. CO2 content  <%>                 5.000 ?                               2.000",
       46},
      {"A1", 11, " A. inside TEMP. <C>    ?                              55.000             65.000",
       27},
      {"e3", 17, " E. H2O TEMP.    <C>                15.000             15.000 ?", 65},
  };
  for (const Coordinate& k : cases) {
    SCOPED_TRACE(k.reply);
    ConditionsEditor e("x" + std::string(k.reply) + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    ExpectScreen(e.screen(), WithRows(kFirstScreen,
                                      {{k.row, k.row_text}, {22, kCoordinateRow + " " + k.reply}}));
    EXPECT_EQ(e.console.row(), k.row);
    EXPECT_EQ(e.console.col(), k.col);
  }
}

struct ValueReply {
  const char* reply;
  float stored;
  const char* row_text;  // row 11 after a value for A2
};

TEST(CompartmentConditionsEditor, StoresTheValueAndRewritesTheRowInItsFields) {
  // Three cases point into this string through c_str(), so it has to outlive the list.
  const std::string old_row = RowOf(kFirstScreen, 11);
  // Rounding to three decimals affects the screen and not the case: 3.14159 is stored as typed and
  // shown as 3.142. A reply without a number, such as x, counts as 0, whereas an empty one changes
  // nothing.
  const ValueReply cases[] = {
      {"150", 150,
       " A. inside TEMP. <C>                40.000            150.000             65.000"},
      {"x", 0, " A. inside TEMP. <C>                40.000              0.000             65.000"},
      {"3.14159", 3.14159f,
       " A. inside TEMP. <C>                40.000              3.142             65.000"},
      {"-12.34567", -12.34567f,
       " A. inside TEMP. <C>                40.000            -12.346             65.000"},
      {"-.25", -0.25f,
       " A. inside TEMP. <C>                40.000             -0.250             65.000"},
      // Empty, and numbers beyond single precision: the old value stays.
      {"", 55, old_row.c_str()},
      {"1E+39", 55, old_row.c_str()},
      {"-1E+39", 55, old_row.c_str()},
  };
  for (const ValueReply& v : cases) {
    SCOPED_TRACE(v.reply);
    ConditionsEditor e("xA2\r" + std::string(v.reply) + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    Table expected = kOldTable;
    expected.InsideTemp[2] = v.stored;
    EXPECT_EQ(e.Values(), expected);
    // After the value the coordinate prompt is back on row 22 without the earlier A2; the one-key
    // question is not asked a second time.
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{11, v.row_text}, {22, kCoordinateRow}}));
  }
}

TEST(CompartmentConditionsEditor, AValueTooWideForItsFieldRunsOntoTheNextRow) {
  // 1048576000000 is exact in single precision; with "%" and three decimals
  // it takes 18 places, so the row's text is 81 characters from column 2 and
  // its last two land in columns 1 and 2 of row 18.
  ConditionsEditor e("xE1\r1048576000000\r");
  // The field for compartment 1 covers columns 27 to 42. The 18 characters run to column 44 and
  // push the two later fields right by two, so the last one would end in column 82 of an 80-column
  // row.
  EXPECT_THROW(e.Run(), InputClosed);
  Table expected = kOldTable;
  expected.WaterTemp[1] = 1048576000000.0f;
  EXPECT_EQ(e.Values(), expected);
  ExpectScreen(
      e.screen(),
      WithRows(
          kFirstScreen,
          {{17, " E. H2O TEMP.    <C>      %1048576000000.000             15.000             15.0"},
           {18, "00"},
           {22, kCoordinateRow}}));
}

// The repeated prompt starts in column 1 of row 24, without the four blanks it has on row 22. The
// reply C3 given there is used like any other. Afterwards the editor asks on row 22 again, but
// rows 23 and 24 keep their text.
TEST(CompartmentConditionsEditor, ACommaInTheCoordinateSaysRedoFromStartAndAsksBelow) {
  ConditionsEditor e("xB,2\rC3\r150\r");
  EXPECT_THROW(e.Run(), InputClosed);
  Table expected = kOldTable;
  expected.AirBypass[3] = 150;
  EXPECT_EQ(e.Values(), expected);
  ExpectScreen(
      e.screen(),
      WithRows(
          kFirstScreen,
          {{14, " C. AIR bypass <kg/day>              0.000              0.000            150.000"},
           {22, kCoordinateRow},
           {23, "Redo from start"},
           {24, "input: Coordinate  <A1/A2/...E1/E2/E3>, or  <Enter> to continue ? C3"}}));
}

TEST(CompartmentConditionsEditor, LeavingAfterEditsReturnsWithOnlyTheEditedRowChanged) {
  // C4 is corrected to C3 before Enter and gets 150, F1 is refused, and d1 with an empty value
  // keeps its 100. The last Enter is an empty coordinate and leaves. The first literal ends after
  // \x7f because the following 3 would otherwise become part of the hex escape.
  ConditionsEditor e(
      "xC4\x7f"
      "3\r150\rF1\rd1\r\r\r");
  e.Run();
  Table expected = kOldTable;
  expected.AirBypass[3] = 150;
  EXPECT_EQ(e.Values(), expected);
  ExpectScreen(
      e.screen(),
      WithRows(
          kFirstScreen,
          {{14, " C. AIR bypass <kg/day>              0.000              0.000            150.000"},
           {22, kCoordinateRow}}));
  // The Enter that leaves is typed on row 22 and moves the cursor down one row.
  EXPECT_EQ(e.console.row(), 23);
}

}  // namespace
