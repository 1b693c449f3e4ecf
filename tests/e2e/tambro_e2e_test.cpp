// tambro as a user meets it: the real program in a pseudo-terminal, typed at,
// its screen read back through a terminal emulator, its exit status, the
// terminal modes it leaves and the defaults file it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/expected_screens.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::ExitedWith;
using e2e::Millis;
using e2e::PtySession;
using e2e::ReadFile;
using e2e::TerminalAsBefore;
using e2e::WriteFile;
using namespace std::chrono_literals;

constexpr Millis kStartTimeout = 5000ms;
constexpr Millis kExitTimeout = 2000ms;

using testing_support::kMainMenuScreen;

constexpr int CountLines(std::string_view text) {
  int n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}
static_assert(CountLines(kMainMenuScreen) == 1 + PtySession::kRows, "the menu literal has 25 rows");

// Blanks written as '·' so that none of them can go missing; lines end CR LF.
std::string FileText(std::string_view dotted) {
  std::string out;
  for (std::size_t i = 0; i < dotted.size(); ++i) {
    if (dotted.substr(i, 2) == "·") {
      out += ' ';
      ++i;
    } else if (dotted[i] == '\n') {
      out += "\r\n";
    } else {
      out += dotted[i];
    }
  }
  return out;
}

// A case in the file's own layout: line 1 and lines 5 to 9 in zones of 14
// characters, lines 2 to 4 with two blanks between values.
const std::string kCanonicalDefaults = FileText(
    "·12500·········21.5··········.65·\n"
    "·1000····25····55.5····22.75····3·\n"
    "·15····1.25····.1····0···-2·\n"
    "·2.5····12····6.6····1.5E+08·\n"
    "·55············60············45·\n"
    "·0·············100··········-250.5·\n"
    "·10············0·············5·\n"
    "·15············15············15·\n"
    "·5·············3.5···········2·\n");

// The same 32 values spelled and laid out otherwise: one per line, LF line
// ends, extra blanks, other spellings, and a 33rd value that is ignored.
const std::string kSameCaseOtherLayout =
    "12500.0\n  21.50\n0.65\n+1000\n25\n55.5\n22.750\n3\n15\n1.25\n0.1\n0\n-2.0\n2.5\n12\n"
    "6.6\n150000000\n55\n60\n45\n0\n100\n-250.5\n10\n0\n5\n15\n15\n15\n5\n3.5\n2\n999\n";

using testing_support::SourceDir;

// Each test runs its own copy of tambro from <tmp>/bin (no banner program
// beside it) in <tmp>/work, which holds the defaults file.
class TambroTest : public e2e::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Install(TAMBRO_BIN, "tambro");
  }

  fs::path binary() const { return bin("tambro"); }
  fs::path defaults() const { return work() / "DIGESTER.DEF"; }

  PtySession& Start() { return ProgramFolderTest::Start("tambro"); }
  ::testing::AssertionResult MenuShown(PtySession& s, Millis timeout = kStartTimeout) {
    return e2e::MenuShown(s, timeout);
  }
};

TEST_F(TambroTest, DrawsTheMainMenuInTheTerminalsOwnColours) {
  WriteFile(defaults(), kCanonicalDefaults);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  // No banner program beside it: the first menu says so on row 25 until a
  // key is read, even one that is ignored.
  EXPECT_EQ(s.Row(25).rfind("Banner not shown: splash: No such file or directory (looked in ", 0),
            0u)
      << s.ScreenText();
  s.Send("7");
  EXPECT_TRUE(s.WaitUntil([&] { return s.TrimmedScreen() + "\n" == kMainMenuScreen.substr(1); },
                          kStartTimeout))
      << s.ScreenText();
  for (int r = 1; r <= PtySession::kRows; ++r) {
    for (int c = 1; c <= PtySession::kCols; ++c) {
      const e2e::ScreenCell cell = s.Cell(r, c);
      ASSERT_TRUE(e2e::IsDefaultColor(cell.fg) && e2e::IsDefaultColor(cell.bg) && !cell.bold &&
                  !cell.blink && !cell.reverse && !cell.underline)
          << "row " << r << " column " << c << " has colours or attributes";
    }
  }
  // Raw mode while the menu waits: keys are neither line-buffered nor echoed.
  EXPECT_EQ(s.Termios().c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(TambroTest, IgnoresEveryKeyButOneToSix) {
  // Digits outside 1-6, letters, a blank, Enter, Tab, a non-ASCII character,
  // arrows, function keys (some of their bytes are the digits 1 and 5), a
  // lone Escape; two letters after it, so it cannot take the next key along.
  const std::string ignored =
      "0789aZ \r\t\xc3\xa9"
      "\x1b[A\x1b[B\x1b[15~\x1b[24~\x1b[3~\x1bOP\x1b[1;5C\x1b"
      "zz";
  WriteFile(defaults(), kSameCaseOtherLayout);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));

  // 5 after them saves, which shows that the keys before it were read.
  s.Send(ignored + "5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == kCanonicalDefaults; }, 3000ms))
      << "not saved after the ignored keys; file:\n"
      << ReadFile(defaults()) << s.ScreenText();
  ASSERT_TRUE(MenuShown(s));  // unchanged, cursor below it
  EXPECT_FALSE(s.Exited());

  // The same keys then 6: the program ends without having saved again, so
  // none of them was taken for a 5.
  WriteFile(defaults(), kSameCaseOtherLayout);
  s.Send(ignored + "6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  EXPECT_EQ(s.TrimmedScreen() + "\n", kMainMenuScreen.substr(1));
  EXPECT_EQ(ReadFile(defaults()), kSameCaseOtherLayout);
}

TEST_F(TambroTest, SaveRewritesTheDefaultsFileInItsOwnLayoutAndTheNextStartReadsIt) {
  WriteFile(defaults(), kSameCaseOtherLayout);
  {
    PtySession& s = Start();
    ASSERT_TRUE(MenuShown(s));
    s.Send("5");
    ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == kCanonicalDefaults; }, 3000ms))
        << "file after 5:\n"
        << ReadFile(defaults());
    ASSERT_TRUE(MenuShown(s));
    s.Send("6");
    ASSERT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  }
  // The saved file loads back to the same values: saving again gives the
  // same bytes.
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  fs::remove(defaults());
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(defaults()); }, 3000ms));
  s.Send("6");
  ASSERT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  EXPECT_EQ(ReadFile(defaults()), kCanonicalDefaults);
}

TEST_F(TambroTest, ShippedExampleDefaultsAreInTheFilesOwnLayout) {
  const fs::path example = fs::path(SourceDir()) / "examples" / "DIGESTER.DEF";
  const std::string canonical = ReadFile(example);
  ASSERT_FALSE(canonical.empty()) << example << " is missing or empty";
  // The example's values one per line with LF ends, to be saved back.
  std::istringstream values(canonical);
  std::string relaid;
  for (std::string v; values >> v;) relaid += v + "\n";
  WriteFile(defaults(), relaid);

  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) != relaid; }, 3000ms));
  s.Send("6");
  ASSERT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  EXPECT_EQ(ReadFile(defaults()), canonical);
}

TEST_F(TambroTest, AFailedSaveSaysWhyAndReturnsToTheMenuWithTheCase) {
  WriteFile(defaults(), kSameCaseOtherLayout);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  // A folder now stands where the file was: the save cannot replace it.
  fs::remove(defaults());
  fs::create_directory(defaults());
  s.Send("5");
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.FindRow("Press any key to continue..").has_value(); }, 3000ms))
      << s.ScreenText();
  EXPECT_EQ(s.Row(23).rfind("DIGESTER.DEF: Is a directory", 0), 0u) << s.ScreenText();
  EXPECT_EQ(*s.FindRow("Press any key to continue.."), 24);
  EXPECT_TRUE(fs::is_empty(work() / "DIGESTER.DEF")) << "nothing left in the folder";
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 1)
      << "no temporary file left behind";

  s.Send("k");
  ASSERT_TRUE(MenuShown(s));
  // The case loaded at the start is still there: saving again now works.
  fs::remove(defaults());
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == kCanonicalDefaults; }, 3000ms))
      << s.ScreenText();
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
}

TEST_F(TambroTest, RunShowsTheSixReportsAndReturnsToTheMenu) {
  WriteFile(defaults(), ReadFile(fs::path(SourceDir()) / "examples" / "DIGESTER.DEF"));
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  s.Send("4");
  const struct {
    int row;
    const char* title;
  } screens[] = {
      {3, "AIR CONDITIONS IN COMPARTMENT  3"}, {3, "AIR CONDITIONS IN COMPARTMENT  2"},
      {3, "AIR CONDITIONS IN COMPARTMENT  1"}, {2, "SOLID WASTE IN COMPARTMENT  1"},
      {2, "SOLID WASTE IN COMPARTMENT  2"},    {2, "SOLID WASTE IN COMPARTMENT  3"},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.title);
    ASSERT_TRUE(s.WaitUntil(
        [&] {
          return s.Row(screen.row).find(screen.title) != std::string::npos &&
                 s.Row(24).find("Press any key to continue..") == 19;
        },
        3000ms))
        << s.ScreenText();
    if (screen.row == 3) {
      EXPECT_EQ(s.Row(13).substr(34, 11), "       1.00") << "OUT air is saturated";
    } else {
      EXPECT_EQ(s.Row(22).rfind("*** NET COOLING LOAD in COMPARTMENT ", 0), 0u) << s.ScreenText();
    }
    s.Send(" ");
  }
  ASSERT_TRUE(MenuShown(s));
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
}

TEST_F(TambroTest, QuitEndsAtOnceLeavingTheMenuAndTheTerminalAsBefore) {
  WriteFile(defaults(), kSameCaseOtherLayout);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  s.Send("6");
  ASSERT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  EXPECT_EQ(s.TrimmedScreen() + "\n", kMainMenuScreen.substr(1)) << s.ScreenText();
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_TRUE(TerminalAsBefore(s));
  EXPECT_EQ(ReadFile(defaults()), kSameCaseOtherLayout) << "quit must not save";
}

TEST_F(TambroTest, FatalSignalAtTheMenuRestoresTheTerminalAndEndsByThatSignal) {
  WriteFile(defaults(), kCanonicalDefaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    PtySession& s = Start();
    ASSERT_TRUE(MenuShown(s));
    s.Kill(sig);
    const std::optional<int> status = s.WaitExit(kExitTimeout);
    ASSERT_TRUE(status) << "did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << e2e::Describe(*status);
    EXPECT_TRUE(TerminalAsBefore(s));
  }
}

struct StartFailure {
  const char* name;
  std::optional<std::string> file;  // nullopt: no defaults file at all
  std::string_view message;
};

TEST_F(TambroTest, BadOrMissingDefaultsFileStopsWithAMessageAndExitStatusOne) {
  std::string bad_field = kSameCaseOtherLayout;
  bad_field.replace(bad_field.find("22.750"), 6, "abc");
  std::string thirty_one_values;
  for (int i = 0; i < 31; ++i) thirty_one_values += "1\n";
  const StartFailure cases[] = {
      {"missing", std::nullopt, "File not found"},
      {"31 values", thirty_one_values, "Input past end of file"},
      {"not a number", bad_field, "DIGESTER.DEF: value 7 \"abc\" is not a number"},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(defaults());
    if (c.file) WriteFile(defaults(), *c.file);
    PtySession& s = Start();
    ASSERT_TRUE(s.WaitUntil(
        [&] { return s.FindRow("Hit any key to return to system").has_value(); }, kStartTimeout))
        << s.ScreenText();
    const int prompt_row = *s.FindRow("Hit any key to return to system");
    EXPECT_EQ(s.FindRow(c.message), prompt_row - 1) << s.ScreenText();
    EXPECT_FALSE(s.FindRow("What's your option")) << "the menu was shown";

    // Keys typed during the pause are dropped, so keep typing until one is
    // taken after it.
    auto last_key = std::chrono::steady_clock::now() - 1h;
    s.WaitUntil(
        [&] {
          if (s.Exited()) return true;
          if (std::chrono::steady_clock::now() - last_key >= 100ms) {
            s.Send("k");
            last_key = std::chrono::steady_clock::now();
          }
          return false;
        },
        3000ms);
    EXPECT_TRUE(ExitedWith(s.WaitExit(500ms), 1)) << s.ScreenText();
    EXPECT_TRUE(TerminalAsBefore(s));
  }
}

TEST_F(TambroTest, OrderlyStopDropsKeysTypedDuringItsPause) {
  PtySession& s = Start();  // no defaults file
  ASSERT_TRUE(s.WaitUntil([&] { return s.FindRow("Hit any key to return to system").has_value(); },
                          kStartTimeout))
      << s.ScreenText();
  s.Send("x");  // at once, inside the pause: dropped
  EXPECT_FALSE(s.TryWaitExit(1500ms)) << "a key typed during the pause ended the program";
  s.Send("y");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 1)) << s.ScreenText();
}

// One value changed in one editor: the keys on the way, where each prompt
// waits, and the item's row once changed.
struct EditorEdit {
  const char* option;  // the menu key
  const char* shown;   // a text of the editor's screen, on `shown_row`
  int shown_row;
  const char* open;          // keys before the item prompt ("" or the E)dit key)
  int item_col;              // where the item prompt waits on row 22
  const char* item;          // the item typed, with Enter
  int value_row, value_col;  // where the value prompt waits
  const char* value;         // the value typed, with Enter
  std::string edited;        // the item's row afterwards, trailing blanks cut
};

TEST_F(TambroTest, AValueEditedInEachEditorIsSavedAndShownAgainAfterARestart) {
  WriteFile(defaults(), ReadFile(testing_support::ExampleDefaultsPath()));
  auto trimmed = [](std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  };
  auto cursor_at = [](PtySession& s, int row, int col) {
    return s.WaitUntil([&] { return s.CursorRow() == row && s.CursorCol() == col; }, 3000ms);
  };
  const EditorEdit edits[] = {
      {"1", "CONDITIONS OF INLET AIR", 3, "", 60, "2\r", 9, 55, "21.5\r",
       "              2. AIR TEMPERATURE, DB     < C >              21.5"},
      {"2", "CONDITIONS OF INLET SOLIDE WASTE", 3, "", 60, "D\r", 19, 52, "6.25\r",
       "               D. Ash,               % by weight            6.25"},
      {"3", "E)dit or press <Enter> to continue", 22, "e", 71, "C3\r", 14, 65, "150\r",
       " C. AIR bypass <kg/day>              0.000              0.000            150.000"},
  };
  {
    PtySession& s = Start();
    ASSERT_TRUE(MenuShown(s));
    for (const EditorEdit& e : edits) {
      SCOPED_TRACE(std::string("option ") + e.option);
      s.Send(e.option);
      ASSERT_TRUE(s.WaitUntil([&] { return s.FindRow(e.shown) == e.shown_row; }, 3000ms))
          << s.ScreenText();
      s.Send(e.open);
      ASSERT_TRUE(cursor_at(s, 22, e.item_col)) << s.ScreenText();
      s.Send(e.item);
      ASSERT_TRUE(cursor_at(s, e.value_row, e.value_col)) << s.ScreenText();
      s.Send(e.value);
      ASSERT_TRUE(s.WaitUntil([&] { return trimmed(s.Row(e.value_row)) == e.edited; }, 3000ms))
          << s.ScreenText();
      ASSERT_TRUE(cursor_at(s, 22, e.item_col)) << s.ScreenText();
      s.Send("\r");
      ASSERT_TRUE(MenuShown(s));
    }

    s.Send("5");
    const std::string saved = FileText(
        "·7000··········21.5··········.6·\n"
        "·3000····15····58····17····2.2·\n"
        "·13.5····.8····.2····.1····.3·\n"
        "·.2····1.5····6.25····.1·\n"
        "·40············55············65·\n"
        "·0·············0·············150·\n"
        "·100···········0·············0·\n"
        "·15············15············15·\n"
        "·5·············3.5···········2·\n");
    ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == saved; }, 3000ms))
        << "file after 5:\n"
        << ReadFile(defaults());
    ASSERT_TRUE(MenuShown(s));
    s.Send("6");
    ASSERT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
  }

  // The next start reads the saved values and each editor shows its own.
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s));
  for (const EditorEdit& e : edits) {
    SCOPED_TRACE(std::string("option ") + e.option);
    s.Send(e.option);
    EXPECT_TRUE(s.WaitUntil([&] { return trimmed(s.Row(e.value_row)) == e.edited; }, 3000ms))
        << s.ScreenText();
    s.Send("\r");
    ASSERT_TRUE(MenuShown(s));
  }
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
}

}  // namespace
