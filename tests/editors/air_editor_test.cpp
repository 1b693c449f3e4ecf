// The inlet air editor as the user sees it: its screen, the item prompt and
// what each reply selects, the value prompt and the row it rewrites.
#include <gtest/gtest.h>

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

// The screen on entry with the flow 7000 kg/day, 20 C and a humidity of .6.
constexpr std::string_view kFirstScreen = R"(
         ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
         ▌                                                               ▐
         ▌                    CONDITIONS OF INLET AIR                    ▐
         ▌                                                               ▐
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀


              1. AIR FLOW RATE,          < kg/day >         7000
              2. AIR TEMPERATURE, DB     < C >              20
              3. RELATIVE HUMIDITY,      < decimal >        .6











         Select # to change, or Press <Enter> to Accept: ?



)";

using testing_support::RowOf;
using testing_support::WithRows;

// Cut from the expected screen, so a change to its text carries over to the tests that build on
// this row and the next.
const std::string kRow9 = RowOf(kFirstScreen, 9);
const std::string kPromptRow = RowOf(kFirstScreen, 22);

// One editor run on scripted keys. When the keys run out the next read throws InputClosed, and the
// tests use this to stop the editor at a chosen prompt and examine the screen, the cursor and the
// case as they stand.
struct AirEditor {
  explicit AirEditor(std::string_view keys) : terminal(keys), display(terminal), console(display) {
    // The built-in data goes in first, so that the three values set after it, which the expected
    // screen shows, are the ones that hold.
    casedata::SetBuiltInData(c);
    c.InletAir(1) = 7000;
    c.InletAir(2) = 20;
    c.InletAir(3) = 0.6f;
  }
  void Run() { editors::EditInletAir(console, title, c); }
  const platform::CellScreen& screen() const { return display.screen(); }
  // In item order from index 0, so item n is at index n - 1.
  std::vector<float> Values() const { return {c.InletAir(1), c.InletAir(2), c.InletAir(3)}; }

  // Members are constructed in this order: display is built from terminal and console from
  // display, so neither may move above the one it uses.
  testing_support::ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
  shell::TitleData title;
  casedata::Case c;
};

// The comparison is exact, so 0.6f here has to be the same float literal that the constructor
// stores.
const std::vector<float> kOldValues = {7000, 20, 0.6f};

// With no keys the first read already throws. The question mark stands in column 58 of row 22 and
// the reply starts two columns on, at 60.
TEST(InletAirEditor, ShowsTheThreeItemsAndAsksForOne) {
  AirEditor e("");
  EXPECT_THROW(e.Run(), InputClosed);
  ExpectScreen(e.screen(), kFirstScreen);
  EXPECT_EQ(e.console.row(), 22);
  EXPECT_EQ(e.console.col(), 60);
}

TEST(InletAirEditor, EnterAtTheItemPromptLeavesWithTheCaseUnchanged) {
  AirEditor e("\r");
  e.Run();
  EXPECT_EQ(e.Values(), kOldValues);
  ExpectScreen(e.screen(), kFirstScreen);
}

// The limits apply to the value before rounding: 0.9 is refused although it would round to item 1.
// The script ends after the reply, so the throw comes from the second asking, and the matching
// screen shows that the refused text was wiped from row 22.
TEST(InletAirEditor, RefusedItemRepliesAskAgainWithoutAMessage) {
  for (const char* reply : {"4", "0", "-1", "abc", "3.5", "0.9", "1E+39"}) {
    SCOPED_TRACE(reply);
    AirEditor e(std::string(reply) + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    ExpectScreen(e.screen(), kFirstScreen);
    EXPECT_EQ(e.console.row(), 22);
    EXPECT_EQ(e.console.col(), 60);
    EXPECT_EQ(e.Values(), kOldValues);
  }
}

struct Selection {
  const char* reply;
  int item;
  int row;
  const char* row_text;  // the row after the value 5
};

// Item and row are rounded separately, halves going to the even number. For 1.5 the item is 2 but
// the row is 8, from 7 + 1.5; for 2.5 the item is 2 and the row 10. Item 2's text then covers
// another item's row while row 9 still shows 20. The literal with \x7f, which rubs out the 3, is
// split because \x7f2 would be read as one escape.
TEST(InletAirEditor, TheItemIsTheRoundedReplyAndSoIsTheRowOnItsOwn) {
  const Selection cases[] = {
      {"1", 1, 8, "              1. AIR FLOW RATE,          < kg/day >         5"},
      {"2abc", 2, 9, "              2. AIR TEMPERATURE, DB     < C >              5"},
      {"3\x7f"
       "2",
       2, 9, "              2. AIR TEMPERATURE, DB     < C >              5"},
      {"3.0", 3, 10, "              3. RELATIVE HUMIDITY,      < decimal >        5"},
      // 1.5 and 2.5 both edit item 2; their rows come from 8.5 and 9.5.
      {"1.5", 2, 8, "              2. AIR TEMPERATURE, DB     < C >              5"},
      {"2.5", 2, 10, "              2. AIR TEMPERATURE, DB     < C >              5"},
  };
  for (const Selection& s : cases) {
    SCOPED_TRACE(s.reply);
    AirEditor e(std::string(s.reply) + "\r5\r");
    EXPECT_THROW(e.Run(), InputClosed);
    std::vector<float> expected = kOldValues;
    expected[static_cast<std::size_t>(s.item - 1)] = 5;
    EXPECT_EQ(e.Values(), expected);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{s.row, s.row_text}}));
  }
}

// The script stops inside the reply, without Enter. The old value 20 is gone from the row while
// the question is open, and the accepted item number stays on row 22 until that prompt is asked
// again. The 21 fills columns 55 and 56, so the cursor is at 57.
TEST(InletAirEditor, ShowsTheValuePromptInColumn53) {
  AirEditor e("2\r21");
  EXPECT_THROW(e.Run(), InputClosed);
  ExpectScreen(
      e.screen(),
      WithRows(kFirstScreen, {{9, "              2. AIR TEMPERATURE, DB     < C >      ? 21"},
                              {22, kPromptRow + " 2"}}));
  EXPECT_EQ(e.console.row(), 9);
  EXPECT_EQ(e.console.col(), 57);
}

struct ValueReply {
  int item;
  std::string reply;
  float stored;
  std::string row_text;
};

// The value is printed from column 60, where the sign goes, so -3.25 starts one column before
// 21.5. In the last case the two quotes and 22 letters fill columns 55 to 78; the rewritten label
// and value, with its closing blank, reach column 63, which leaves the 15 letters in columns 64 to
// 78.
TEST(InletAirEditor, StoresTheNumericValueOfTheReplyAndRewritesTheRow) {
  const ValueReply cases[] = {
      {2, "21.5", 21.5f, "              2. AIR TEMPERATURE, DB     < C >              21.5"},
      {2, "21x\x08.5", 21.5f, "              2. AIR TEMPERATURE, DB     < C >              21.5"},
      {2, "1 2.5", 12.5f, "              2. AIR TEMPERATURE, DB     < C >              12.5"},
      {2, "-3.25", -3.25f, "              2. AIR TEMPERATURE, DB     < C >             -3.25"},
      {2, "x", 0, "              2. AIR TEMPERATURE, DB     < C >              0"},
      {1, "123456789", 123456789.0f,
       "              1. AIR FLOW RATE,          < kg/day >         1.234568E+08"},
      {3, "50", 50, "              3. RELATIVE HUMIDITY,      < decimal >        50"},
      // Empty, and numbers beyond single precision: the old value stays.
      {2, "", 20, kRow9},
      {2, "1E+39", 20, kRow9},
      {2, "-1E+39", 20, kRow9},
      // An empty reply leaves the line as it is but for the label and the
      // value: what was typed past them stays.
      {2, "\"\"" + std::string(22, 'x'), 20, kRow9 + " " + std::string(15, 'x')},
  };
  for (const ValueReply& v : cases) {
    SCOPED_TRACE(v.reply);
    AirEditor e(std::to_string(v.item) + "\r" + v.reply + "\r");
    EXPECT_THROW(e.Run(), InputClosed);
    std::vector<float> expected = kOldValues;
    expected[static_cast<std::size_t>(v.item - 1)] = v.stored;
    EXPECT_EQ(e.Values(), expected);
    ExpectScreen(e.screen(), WithRows(kFirstScreen, {{7 + v.item, v.row_text}}));
  }
}

// The message is 15 characters long, so on row 10 it covers the item number 3 in column 15 and
// leaves the point after it. Neither that row nor the second prompt on row 11 is repaired when row
// 9 is rewritten.
TEST(InletAirEditor, ACommaInTheValueSaysRedoFromStartAndAsksBelow) {
  // The message and the second prompt land on the rows below the item.
  AirEditor e("2\r1,5\r7\r");
  EXPECT_THROW(e.Run(), InputClosed);
  EXPECT_EQ(e.c.InletAir(2), 7);
  ExpectScreen(e.screen(),
               WithRows(kFirstScreen,
                        {{9, "              2. AIR TEMPERATURE, DB     < C >              7"},
                         {10, "Redo from start. RELATIVE HUMIDITY,      < decimal >        .6"},
                         {11, "? 7"}}));
}

// Item 1 becomes 8000, item 3 gets an empty reply and item 2 a number too large for a float, so
// both keep their values. The last Enter answers the item prompt on row 22 and leaves the cursor
// on row 23.
TEST(InletAirEditor, LeavingAfterEditsReturnsWithOnlyTheEditedRowsChanged) {
  AirEditor e("1\r8000\r3\r\r2\r-1E+39\r\r");
  e.Run();
  EXPECT_EQ(e.Values(), (std::vector<float>{8000, 20, 0.6f}));
  ExpectScreen(e.screen(),
               WithRows(kFirstScreen,
                        {{8, "              1. AIR FLOW RATE,          < kg/day >         8000"}}));
  EXPECT_EQ(e.console.row(), 23);
}

}  // namespace
