// The main menu as a user sees it, driven by scripted keys.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "tests/support/expected_screens.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::InputClosed;
using testing_support::ScriptedTerminal;

using testing_support::kMainMenuScreen;

struct MenuRun {
  explicit MenuRun(std::string_view keys) : terminal(keys), display(terminal), console(display) {}
  ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
  shell::TitleData title;
  shell::MainMenu menu;
  int Run() { return shell::RunMainMenu(console, title, menu); }
};

TEST(MainMenu, DrawsEveryRowAndLeavesTheCursorOnRow23) {
  MenuRun run("");
  EXPECT_THROW(run.Run(), InputClosed);  // waiting for a key when the script ends
  testing_support::ExpectScreen(run.display.screen(), kMainMenuScreen);
  EXPECT_EQ(run.display.screen().cursor_row, 23);
  EXPECT_EQ(run.display.screen().cursor_col, 1);
  // The trailing blanks of the literals are written cells, not untouched ones.
  EXPECT_TRUE(run.display.screen().At(8, 46).written);
  EXPECT_EQ(run.menu.MenuOptions, 6);
}

TEST(MainMenu, AcceptsOnlyTheKeysOneToSix) {
  // Ignored: 0, 7 to 9, letters, blank, Enter, Escape, an arrow, a function key.
  const std::string ignored = "0789aZ \r\x1b\x1b[A\x1b[15~";
  for (char accepted : std::string("123456")) {
    MenuRun run(ignored + accepted);
    EXPECT_EQ(run.Run(), accepted - '0');
    EXPECT_EQ(run.menu.MenuChoice, std::string(1, accepted));
    testing_support::ExpectScreen(run.display.screen(), kMainMenuScreen);
  }
}

TEST(MainMenu, IgnoredKeysChangeNothingOnTheScreen) {
  MenuRun run("");
  run.terminal.Type("9");
  run.terminal.Type("\x1b[B");
  EXPECT_THROW(run.Run(), InputClosed);
  testing_support::ExpectScreen(run.display.screen(), kMainMenuScreen);
  // One full draw when the first key was awaited, nothing after.
  EXPECT_EQ(run.terminal.writes(), 1);
}

TEST(MainMenu, ANoticeStandsOnRow25UntilTheFirstKeyAndNotOnTheNextMenu) {
  MenuRun run("");
  run.terminal.Type("9");
  run.terminal.Type("1");
  run.menu.Notice = "Banner-not-shown:-why";
  EXPECT_EQ(run.Run(), 1);
  // Shown while the first key was awaited, gone with it.
  const std::string& out = run.terminal.output();
  EXPECT_NE(out.find("\x1b[25;1HBanner-not-shown:-why"), std::string::npos) << out;
  testing_support::ExpectScreen(run.display.screen(), kMainMenuScreen);
  EXPECT_TRUE(run.menu.Notice.empty());
}

}  // namespace
