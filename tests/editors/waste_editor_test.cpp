// The inlet waste editor as the user sees it: its list of fourteen items, the
// item keys and what a reply selects, the value prompt and the rewritten row.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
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

// The screen on entry with the example waste.
constexpr std::string_view kFirstScreen = R"(
         ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
         ▌                                                               ▐
         ▌               CONDITIONS OF INLET SOLIDE WASTE                ▐
         ▌                                                               ▐
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀

               1. batch weight,      kg                     3000
               2. Temperature,       degree C               15
               3. Water,             % by weight            58
               4. Carbon,            % by weight            17
               5. Hydrogen,          % by weight            2.2
               6. Oxygen,            % by weight            13.5
               7. Nitrogen,          % by weight            .8
               8. Chlorine,          % by weight            .2
               9. Sulfor,            % by weight            .1
               A. Ferrous metal,     % by weight            .3
               B. Non-ferrous metal, % by weight            .2
               C. Glass & Ceramics,  % by weight            1.5
               D. Ash,               % by weight            6.1
               E. NH3,               % by weight            .1

         Select # to change, or Press <Enter> to Accept: ?



)";

using testing_support::RowOf;
using testing_support::WithRows;

using Waste = std::array<float, casedata::kFeedItems + 1>;

// Items 1 to 14 of the example; item 15 holds a mark that must not move.
const Waste kOldWaste = {0,    3000, 15,   58,   17,   2.2f, 13.5f, 0.8f,
                         0.2f, 0.1f, 0.3f, 0.2f, 1.5f, 6.1f, 0.1f,  2.618f};

// The waste editor on scripted keys, ending in InputClosed when they are used up. A test whose
// script does not finish with Enter at the item prompt therefore expects the throw, and what it
// checks afterwards is the state at the open question.
struct WasteEditor {
  explicit WasteEditor(std::string_view keys)
      : terminal(keys), display(terminal), console(display) {
    casedata::SetBuiltInData(c);
    // The whole array is replaced, slots 0 and 15 included, so that a later comparison with
    // kOldWaste also notices a write outside items 1 to 14.
    c.FeedWaste = kOldWaste;
  }
  void Run() { editors::EditInletWaste(console, title, c); }
  const platform::CellScreen& screen() const { return display.screen(); }

  // The order matters: terminal must exist before display, and display before console.
  testing_support::ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
  shell::TitleData title;
  casedata::Case c;
};

// Item n stands on row 6 + n, from row 7 for item 1 to row 20 for key E. The prompt on row 22
// takes its reply from column 60.
TEST(InletWasteEditor, ListsItemsOneToFourteenAndAsksForOne) {
  WasteEditor e("");
  EXPECT_THROW(e.Run(), InputClosed);
  ExpectScreen(e.screen(), kFirstScreen);
  EXPECT_EQ(e.console.row(), 22);
  EXPECT_EQ(e.console.col(), 60);
}

TEST(InletWasteEditor, EnterAtTheItemPromptLeavesWithTheCaseUnchanged) {
  WasteEditor e("\r");
  e.Run();
  EXPECT_EQ(e.c.FeedWaste, kOldWaste);
  ExpectScreen(e.screen(), kFirstScreen);
}

// The key text is 123456789ABCDE, and a reply must occur in it as an unbroken run. "15", "21" and
// "ED" are made of valid keys but not next to each other in that order, and the blank in "1 2" is
// not skipped as it would be in a number.
TEST(InletWasteEditor, RepliesNotInTheKeyTextAskAgainWithoutAMessage) {
  for (const char* reply : {"F", "f", "0", "15", "21", "ED", "1 2"}) {
    SCOPED_TRACE(reply);
    WasteEditor e(std::string(reply) + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    ExpectScreen(e.screen(), kFirstScreen);
    EXPECT_EQ(e.console.row(), 22);
    EXPECT_EQ(e.console.col(), 60);
    EXPECT_EQ(e.c.FeedWaste, kOldWaste);
  }
}

struct Selection {
  const char* reply;
  int item;
  const char* row_text;  // the item's row after the value 5
};

// The item is the position in 123456789ABCDE at which the reply begins, counted from 1 and without
// regard to case. So "12" begins at 1 and gives item 1, "89" gives 8, and "DE" gives 13; the full
// key text gives 1. In the last case \x7f rubs out the F, and the literal is split because b is a
// hex digit and would join the escape.
TEST(InletWasteEditor, TheReplyIsLookedUpInTheKeyTextAsAWhole) {
  const Selection cases[] = {
      {"a", 10, "               A. Ferrous metal,     % by weight            5"},
      {"A", 10, "               A. Ferrous metal,     % by weight            5"},
      {"e", 14, "               E. NH3,               % by weight            5"},
      {"9", 9, "               9. Sulfor,            % by weight            5"},
      {"12", 1, "               1. batch weight,      kg                     5"},
      {"DE", 13, "               D. Ash,               % by weight            5"},
      {"89", 8, "               8. Chlorine,          % by weight            5"},
      {"123456789ABCDE", 1, "               1. batch weight,      kg                     5"},
      {"F\x7f"
       "b",
       11, "               B. Non-ferrous metal, % by weight            5"},
  };
  for (const Selection& s : cases) {
    SCOPED_TRACE(s.reply);
    // After the value 5 the script is empty, so the throw comes from the next item prompt. By then
    // row 22 is bare again, which is why the expected screen differs in the item's row alone.
    WasteEditor e(std::string(s.reply) + "\r5\r");
    EXPECT_THROW(e.Run(), InputClosed);
    Waste expected = kOldWaste;
    expected[static_cast<std::size_t>(s.item)] = 5;
    EXPECT_EQ(e.c.FeedWaste, expected);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{6 + s.item, s.row_text}}));
  }
}

// The old value 1.5 is cleared while the question is open. The question mark is in column 50, the
// 2 in column 52 and the cursor in 53. Row 22 still shows the small c as typed, although it
// selected the item labelled C.
TEST(InletWasteEditor, ShowsTheValuePromptInColumn50) {
  WasteEditor e("c\r2");
  EXPECT_THROW(e.Run(), InputClosed);
  ExpectScreen(e.screen(),
               WithRows(kFirstScreen, {{18, "               C. Glass & Ceramics,  % by weight ? 2"},
                                       {22, RowOf(kFirstScreen, 22) + " c"}}));
  EXPECT_EQ(e.console.row(), 18);
  EXPECT_EQ(e.console.col(), 53);
}

struct ValueReply {
  std::string reply;
  float stored;
  std::string row_text;  // row 9, item 3
};

// The sign has column 60 to itself, so -.5 starts one column before 21.5, and no zero is written
// before the point. The last case types two quotes and 24 letters from column 52 to column 77; the
// quotes make the reply an empty text, and none of the letters may survive in the rewritten row.
TEST(InletWasteEditor, StoresTheNumericValueOfTheReplyAndRewritesTheRow) {
  const std::string old_row = RowOf(kFirstScreen, 9);
  const ValueReply cases[] = {
      {"21.5", 21.5f, "               3. Water,             % by weight            21.5"},
      {"-0.5", -0.5f, "               3. Water,             % by weight           -.5"},
      {"x", 0, "               3. Water,             % by weight            0"},
      // Empty, and numbers beyond single precision: the old value stays.
      {"", 58, old_row},
      {"1E+39", 58, old_row},
      {"-1E+39", 58, old_row},
      // An empty reply still clears the row: nothing typed stays behind.
      {"\"\"" + std::string(24, 'x'), 58, old_row},
  };
  for (const ValueReply& v : cases) {
    SCOPED_TRACE(v.reply);
    WasteEditor e("3\r" + v.reply + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    // Item 3 is the one under test; comparing the whole array shows that its neighbours were not
    // touched.
    Waste expected = kOldWaste;
    expected[3] = v.stored;
    EXPECT_EQ(e.c.FeedWaste, expected);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{9, v.row_text}}));
  }
}

// "A,1" is rejected as a whole, so item 10 is not selected. The message goes to row 23 and the
// prompt is repeated from column 1 of row 24, where B selects item 11 on row 17. The next asking
// is back on row 22, and the two lower rows stay as they are.
TEST(InletWasteEditor, ACommaInTheItemReplySaysRedoFromStartAndAsksBelow) {
  WasteEditor e("A,1\rB\r7\r");
  EXPECT_THROW(e.Run(), InputClosed);
  Waste expected = kOldWaste;
  expected[11] = 7;
  EXPECT_EQ(e.c.FeedWaste, expected);
  ExpectScreen(
      e.screen(),
      WithRows(kFirstScreen, {{17, "               B. Non-ferrous metal, % by weight            7"},
                              {23, "Redo from start"},
                              {24, "Select # to change, or Press <Enter> to Accept: ? B"}}));
}

TEST(InletWasteEditor, LeavingAfterEditsReturnsWithOnlyTheEditedRowsChanged) {
  // Item 15 has no key and no row: nothing typed reaches it.
  WasteEditor e("F\r123456789ABCDE\r4000\rd\r6.25\r15\r\r");
  e.Run();
  Waste expected = kOldWaste;
  expected[1] = 4000;
  expected[13] = 6.25f;
  EXPECT_EQ(e.c.FeedWaste, expected);
  ExpectScreen(
      e.screen(),
      WithRows(kFirstScreen,
               {{7, "               1. batch weight,      kg                     4000"},
                {19, "               D. Ash,               % by weight            6.25"}}));
  // One row below the prompt, where the final Enter puts the cursor.
  EXPECT_EQ(e.console.row(), 23);
}

}  // namespace
