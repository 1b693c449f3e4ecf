// The console conventions: writing at the cursor, the line prompt, the title
// frames, the key prompt and the orderly stop.
#include "shell/console.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "shell/orderly_stop.h"
#include "shell/title_frame.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::InputClosed;
using testing_support::Row;
using testing_support::ScriptedTerminal;

// Members are built in declaration order: the display is handed the terminal and the console the
// display, so terminal has to stay first and console last. A script that runs out of keys ends a
// wait with InputClosed.
struct Fixture {
  explicit Fixture(std::string_view keys = "")
      : terminal(keys), display(terminal), console(display) {}
  const platform::CellScreen& screen() const { return display.screen(); }
  ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
};

TEST(Console, TabWritesBlanksAndEndLineGoesToTheNextRow) {
  Fixture f;
  f.console.Cls();
  f.console.Print("ab");
  // After "ab" the cursor is in column 3, so seven blanks fill columns 3 to 9 and the "c" lands in
  // column 10.
  f.console.Tab(10);
  f.console.Print("c");
  EXPECT_EQ(Row(f.screen(), 1), "ab       c");
  f.console.Tab(5);  // already past column 5: a new line first
  EXPECT_EQ(f.console.row(), 2);
  EXPECT_EQ(f.console.col(), 5);
  f.console.EndLine();
  EXPECT_EQ(f.console.row(), 3);
  EXPECT_EQ(f.console.col(), 1);
}

TEST(Console, TextPastColumn80WrapsAndRow25Scrolls) {
  Fixture f;
  f.console.Cls();
  f.console.Print("top");
  f.console.Locate(25, 76);
  f.console.Print("123456");  // five fit, the sixth starts the next row
  // The scroll that made room for the "6" moved row 25 up to row 24. substr counts from 0, so 75
  // is column 76, where the text began.
  EXPECT_EQ(Row(f.screen(), 24).substr(75), "12345");
  EXPECT_EQ(Row(f.screen(), 25), "6");
  EXPECT_EQ(Row(f.screen(), 1), "");  // "top" scrolled away
  // Filling column 80 does not scroll by itself.
  Fixture g;
  g.console.Cls();
  g.console.Print("x");
  g.console.Locate(25, 80);
  g.console.Print("y");
  EXPECT_EQ(Row(g.screen(), 1), "x");
  EXPECT_EQ(g.screen().At(25, 80).ch, 'y');
}

TEST(Console, LocateOutsideTheScreenIsAnIllegalFunctionCall) {
  Fixture f;
  // Each pair lies one step outside rows 1 to 25 or columns 1 to 80; the corner below is the last
  // cell still allowed.
  for (auto [row, col] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    EXPECT_THROW(f.console.Locate(row, col), shell::IllegalFunctionCall) << row << "," << col;
  }
  EXPECT_NO_THROW(f.console.Locate(25, 80));
}

TEST(ReplyOf, DropsBlanksAndHonoursQuotesAndCommas) {
  struct Case {
    const char* line;
    std::optional<std::string> reply;
  };
  // No reply (nullopt) means the line has to be asked again. A comma causes it unless quotes
  // enclose it. Quotes also keep outer blanks, an unclosed quote runs to the end of the line, and
  // text after the closing quote is dropped unless a comma is in it.
  const Case cases[] = {
      {"", ""},
      {"   \t  ", ""},
      {"  12.5  ", "12.5"},
      {"\t x y ", "x y"},
      {"1,2", std::nullopt},
      {",", std::nullopt},
      {"\"a, b\"", "a, b"},
      {"  \" padded \"", " padded "},
      {"\"open, quote", "open, quote"},
      {"\"a\",b", std::nullopt},
      {"\"a\" rest", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::ReplyOf(c.line), c.reply) << '"' << c.line << '"';
}

TEST(LinePrompt, EchoesTheReplyAndMovesToTheNextRow) {
  Fixture f(" 42 \r");
  f.console.Cls();
  f.console.Locate(22, 10);
  EXPECT_EQ(f.console.LinePrompt("Select: "), "42");
  // The echo shows the keys as typed: the blank of "? " and the typed leading blank both stand
  // before 42, though the reply loses its own.
  EXPECT_EQ(Row(f.screen(), 22), "         Select: ?  42");
  EXPECT_EQ(f.console.row(), 23);
  EXPECT_EQ(f.console.col(), 1);
  EXPECT_FALSE(f.screen().cursor_visible);
}

TEST(LinePrompt, ShowsTheCursorOnlyWhileWaiting) {
  Fixture f("");
  f.console.Cls();
  // With no keys the prompt is left by the exception in the middle of its wait, so the screen can
  // be examined as it stood then.
  EXPECT_THROW(f.console.LinePrompt(""), InputClosed);
  EXPECT_TRUE(f.screen().cursor_visible);
  EXPECT_EQ(Row(f.screen(), 1), "?");
}

// The script is cut into adjacent literals because a hex escape swallows every hex digit that
// follows: "\x08e" would be one character, not Ctrl-H and an "e".
TEST(LinePrompt, BackspaceEditsTheReply) {
  // Backspace as DEL and as Ctrl-H; one more than typed does nothing.
  Fixture f(
      "ab\x7f\x7f\x7f"
      "cd\x08"
      "e\r");
  f.console.Cls();
  EXPECT_EQ(f.console.LinePrompt(""), "ce");
  EXPECT_EQ(Row(f.screen(), 1), "? ce");
}

TEST(LinePrompt, BackspaceCrossesAWrappedRow) {
  Fixture f(std::string(3, 'x') + "\x7f\x7f" + "\r");
  f.console.Cls();
  // "? " takes columns 77 and 78, so the third x wraps to row 6. The first backspace must clear it
  // there and the second go back to column 80 of row 5.
  f.console.Locate(5, 77);
  EXPECT_EQ(f.console.LinePrompt(""), "x");
  EXPECT_EQ(Row(f.screen(), 5).substr(76), "? x");
  EXPECT_EQ(Row(f.screen(), 6), "");
}

TEST(LinePrompt, ACommaAsksAgainAfterRedoFromStart) {
  Fixture f("1,2\r7\r");
  f.console.Cls();
  EXPECT_EQ(f.console.LinePrompt("Value"), "7");
  testing_support::ExpectScreen(f.screen(), R"(
Value? 1,2
Redo from start
Value? 7
)");
}

TEST(LinePrompt, KeepsAtMost255CharactersAndIgnoresOtherKeys) {
  // The 45 nines past the limit are dropped without ending the reply; Enter still does that.
  Fixture f(std::string(300, '9') + "\x1b[A\t\r");
  f.console.Cls();
  EXPECT_EQ(f.console.LinePrompt(""), std::string(255, '9'));
}

TEST(TitleFrame, FramesTheMenuTitle) {
  Fixture f;
  shell::TitleData title;
  shell::SetTitle(title, "The TAMBRO Three-Compartment System");
  // The frame is 65 wide and 63 inside, so a title of 35 gets (63 - 35) / 2 = 14 blanks on each
  // side.
  EXPECT_EQ(title.TitleLen, 35);
  f.console.Cls();
  shell::DrawTitleFrame(f.console, title);
  testing_support::ExpectScreen(f.screen(), R"(
         ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
         ▌                                                               ▐
         ▌              The TAMBRO Three-Compartment System              ▐
         ▌                                                               ▐
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
)");
  EXPECT_EQ(f.console.row(), 6);
  EXPECT_EQ(f.console.col(), 1);
}

TEST(TitleFrame, CompactFrameHasNoBlankRows) {
  Fixture f;
  shell::TitleData title;
  shell::SetTitle(title, std::string(30, 'T'));  // odd margin: 16 left, 17 right
  f.console.Cls();
  shell::DrawCompactTitleFrame(f.console, title);
  EXPECT_EQ(Row(f.screen(), 2),
            "         ▌                " + std::string(30, 'T') + "                 ▐");
  std::string bottom = "         ";
  // The block character is several bytes in UTF-8, so the string constructor that repeats one char
  // cannot build this row.
  for (int i = 0; i < 65; ++i) bottom += "▀";
  EXPECT_EQ(Row(f.screen(), 3), bottom);
  EXPECT_EQ(Row(f.screen(), 4), "");
  EXPECT_EQ(f.console.row(), 4);
}

TEST(TitleFrame, ASixtyThreeCharacterTitleTouchesBothSides) {
  Fixture f;
  shell::TitleData title;
  // 63 characters fill the whole inside, which brings both margins to 0.
  shell::SetTitle(title, std::string(63, '='));
  f.console.Cls();
  shell::DrawTitleFrame(f.console, title);
  EXPECT_EQ(Row(f.screen(), 3), "         ▌" + std::string(63, '=') + "▐");
}

TEST(WaitAnyKey, TakesOneWholeKeyAndLeavesTheNext) {
  // The first five bytes are the escape sequence of a single function key. Were only part of it
  // taken, the ReadKey at the end would not return the x.
  Fixture f("\x1b[24~x");
  f.console.Cls();
  shell::WaitAnyKey(f.console);
  EXPECT_EQ(Row(f.screen(), 24), "                   Press any key to continue..");
  // 19 blanks and 27 characters of text end in column 46, and the cursor waits just after them.
  EXPECT_EQ(f.console.col(), 47);
  EXPECT_EQ(f.console.ReadKey().ch, 'x');
}

TEST(OrderlyStop, WaitsForAKeyTypedAfterThePause) {
  Fixture f("early");       // typed before the message: discarded after the pause
  f.terminal.Type("late");  // typed during the pause: discarded too
  f.terminal.Type("k");     // the key that ends it
  f.terminal.Type("z");
  f.console.Cls();
  // Leaves the cursor in mid-row, so that the stop message has to begin a row of its own.
  f.console.Print("half a line");
  shell::OrderlyStop(f.console, "File not found");
  testing_support::ExpectScreen(f.screen(), R"(
half a line
File not found
Hit any key to return to system
)");
  // The z is still there, so the stop took one key after the pause and no more.
  EXPECT_EQ(f.console.ReadKey().ch, 'z');
}

}  // namespace
