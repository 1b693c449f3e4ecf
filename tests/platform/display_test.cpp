// The display: what reaches the terminal, and when; keys as whole keys.
#include "platform/display.h"

#include <gtest/gtest.h>

#include "platform/null_terminal.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::Display;
using platform::InputClosed;
using platform::Key;
using testing_support::ScriptedTerminal;

TEST(Display, WritesTheScreenOnceBeforeEachWait) {
  ScriptedTerminal terminal("ab");
  Display display(terminal);
  display.screen().Clear();
  display.screen().Put(1, 1, 'X');
  EXPECT_EQ(display.ReadKey().ch, 'a');
  EXPECT_EQ(terminal.writes(), 1);
  EXPECT_EQ(display.ReadKey().ch, 'b');
  EXPECT_EQ(terminal.writes(), 1);  // nothing changed meanwhile
  display.screen().Put(1, 2, 'Y');
  EXPECT_THROW(display.ReadKey(), InputClosed);
  EXPECT_EQ(terminal.writes(), 2);
  EXPECT_NE(terminal.output().find('Y'), std::string::npos);
}

TEST(Display, TellsALoneEscapeFromAnArrowKey) {
  ScriptedTerminal terminal("\x1b");  // nothing follows within the timeout
  terminal.Type("\x1b[A");
  Display display(terminal);
  EXPECT_EQ(display.ReadKey(), platform::kEscapeKey);
  EXPECT_EQ(display.ReadKey(), (Key{0, platform::scan::kUp}));
}

TEST(Display, FlushKeysDropsTheKeysTypedAheadAndKeepsLaterOnes) {
  ScriptedTerminal terminal("x\x1b[By");
  terminal.Type("z");  // typed after the flush
  Display display(terminal);
  EXPECT_EQ(display.ReadKey().ch, 'x');
  display.FlushKeys();
  EXPECT_EQ(display.ReadKey().ch, 'z');
}

TEST(Display, FlushKeysDropsWhatWasTypedAheadButNotEndlessInput) {
  // More than anyone types ahead: the flush stops, the rest stays to be read.
  ScriptedTerminal terminal(std::string(Display::kFlushLimit + 4096, 'y'));
  Display display(terminal);
  display.FlushKeys();
  EXPECT_EQ(display.ReadKey().ch, 'y');
}

TEST(Display, KeysFromAPipeAreNeverDroppedAndReadOneByteAtATime) {
  ScriptedTerminal terminal("ab");
  terminal.set_interactive(false);
  Display display(terminal);
  display.FlushKeys();
  EXPECT_EQ(display.ReadKey().ch, 'a');
  // The 'b' is still in the pipe for whoever reads next.
  EXPECT_EQ(terminal.largest_read(), 1u);
  EXPECT_EQ(display.ReadKey().ch, 'b');
}

TEST(Display, ATerminalTooSmallGetsOneLineAndTheScreenComesBackOnResize) {
  ScriptedTerminal terminal("6");  // typed at a screen that cannot be seen
  terminal.TypeResize({100, 30});
  terminal.Type("k");
  terminal.set_size({60, 20}, false);
  Display display(terminal);
  display.screen().Clear();
  display.screen().Put(5, 5, 'M');
  display.Flush();
  const std::string said =
      "This program needs a terminal of at least 80 columns and 25 rows; this one has 60 "
      "columns and 20 rows.\r\n";
  EXPECT_NE(terminal.output().find(said), std::string::npos) << terminal.output();
  EXPECT_EQ(terminal.output().find('M'), std::string::npos);
  display.Flush();  // said once, not again and again
  EXPECT_EQ(terminal.writes(), 1);

  // The key typed while too small is dropped; the one after the resize acts.
  EXPECT_EQ(display.ReadKey().ch, 'k');
  const std::string after = terminal.output().substr(terminal.output().find(said) + said.size());
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(after.find('M'), std::string::npos);
}

TEST(Display, KeysFromAPipeActWhileTheTerminalIsTooSmall) {
  // A script is not looking at the screen.
  ScriptedTerminal terminal("6");
  terminal.set_interactive(false);
  terminal.set_size({60, 20}, false);
  Display display(terminal);
  EXPECT_EQ(display.ReadKey().ch, '6');
}

TEST(Display, FlushKeysOnATooSmallTerminalDropsWhatIsTypedUntilItGrows) {
  ScriptedTerminal terminal("a");
  terminal.Type("b");
  terminal.TypeResize({80, 25});
  terminal.Type("c");
  terminal.set_size({80, 24}, false);
  Display display(terminal);
  display.screen().Put(1, 1, 'P');
  display.FlushKeys();
  EXPECT_NE(terminal.output().find('P'), std::string::npos) << "the screen is shown first";
  EXPECT_EQ(display.ReadKey().ch, 'c');
}

TEST(Display, TakesOneByteAtATimeSoTheRestStaysForTheNextProgram) {
  ScriptedTerminal terminal("x6\x1b[A");
  Display display(terminal);
  EXPECT_EQ(display.ReadKey().ch, 'x');
  EXPECT_EQ(terminal.largest_read(), 1u);
  EXPECT_EQ(display.ReadKey().ch, '6');
  EXPECT_EQ(display.ReadKey(), (Key{0, platform::scan::kUp}));
  EXPECT_EQ(terminal.largest_read(), 1u);
}

TEST(Display, TextWrittenBeforeAClearIsSentBeforeIt) {
  ScriptedTerminal terminal("k");
  Display display(terminal);
  display.screen().Put(1, 6, 'H');
  display.Clear();
  display.screen().Put(2, 2, 'M');
  display.ReadKey();
  const std::string& out = terminal.output();
  const std::size_t heading = out.find('H');
  ASSERT_NE(heading, std::string::npos) << "the text before the clear was lost";
  EXPECT_LT(heading, out.find("\x1b[2J"));
  EXPECT_LT(out.find("\x1b[2J"), out.find('M'));

  // Nothing written since the last flush: a clear sends nothing extra.
  const int writes = terminal.writes();
  display.Clear();
  EXPECT_EQ(terminal.writes(), writes);
}

TEST(Display, AResizeRepaintsTheWholeScreen) {
  ScriptedTerminal terminal("a");
  terminal.Type("b");
  Display display(terminal);
  display.screen().Clear();
  display.screen().Put(2, 2, 'R');
  EXPECT_EQ(display.ReadKey().ch, 'a');
  const std::size_t before = terminal.output().size();
  terminal.set_size({80, 25});  // the resize event
  EXPECT_EQ(display.ReadKey().ch, 'b');
  const std::string repaint = terminal.output().substr(before);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find('R'), std::string::npos);
}

// Drawing needs no terminal; a key read there ends at once rather than waiting.
TEST(Display, OnNoTerminalDrawsAndEndsAKeyRead) {
  platform::NullTerminal no_terminal;
  Display display(no_terminal);
  display.screen().Put(1, 1, 'A');
  EXPECT_NO_THROW({
    display.Clear();
    display.FlushKeys();
    display.Flush();
  });
  EXPECT_THROW(display.ReadKey(), InputClosed);
}

}  // namespace
