// tambro at a user's terminal: Ctrl-C typed at every wait, Ctrl-Z and `fg`
// through a shell with job control, keys typed ahead, a terminal resized or
// too small, and ending signals at random moments over many rounds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/expected_screens.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::BannerShown;
using e2e::ExitedWith;
using e2e::KilledBy;
using e2e::MenuShown;
using e2e::Millis;
using e2e::PtySession;
using e2e::TerminalAsBefore;
using namespace std::chrono_literals;

constexpr Millis kTimeout = 5000ms;

// The processes that `pid` started and that still run.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// The state letter of a process ('S' sleeping, 'T' stopped, ...); 0 once gone.
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// `pid` and everything it started, with their states: "1234 T, 1240 T".
std::string States(pid_t pid) {
  std::string out = std::to_string(pid) + " " + StateOf(pid);
  for (pid_t child : ChildrenOf(pid)) out += ", " + States(child);
  return out;
}

bool AllStopped(pid_t pid) {
  if (StateOf(pid) != 'T') return false;
  for (pid_t child : ChildrenOf(pid)) {
    if (!AllStopped(child)) return false;
  }
  return true;
}

bool NoneStopped(pid_t pid) {
  const char state = StateOf(pid);
  if (state == 0 || state == 'T' || state == 't') return state == 0;
  for (pid_t child : ChildrenOf(pid)) {
    if (!NoneStopped(child)) return false;
  }
  return true;
}

// Single keys without echo and reads that never wait, as tambro and splash
// read them; a shell's line editor also reads without echo, but leaves CR
// turned into LF and waits in its reads.
bool ReadsSingleKeys(const PtySession& s) {
  const termios t = s.Termios();
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_iflag & (ICRNL | IXON)) == 0 &&
         t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

struct Snapshot {
  std::string screen;
  int row, col;
  bool operator==(const Snapshot&) const = default;
};
Snapshot SnapshotOf(const PtySession& s) {
  return {s.TrimmedScreen(), s.CursorRow(), s.CursorCol()};
}

class TerminalTest : public e2e::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Install(TAMBRO_BIN, "tambro");
    Install(SPLASH_BIN, "splash");
    fs::copy_file(testing_support::ExampleDefaultsPath(), work() / "DIGESTER.DEF");
  }

  // bash with job control in the pty, in the working folder, prompting "$ ".
  PtySession& StartShell() {
    std::vector<std::string> env = e2e::DefaultEnvironment();
    env.push_back("PS1=$ ");
    env.push_back("HOME=" + root_.string());
    env.push_back("INPUTRC=/dev/null");
    session_ = std::make_unique<PtySession>(
        std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}, work().string(), env);
    EXPECT_TRUE(session_->WaitUntil([&] { return Prompting(*session_); }, kTimeout))
        << session_->ScreenText();
    return *session_;
  }

  // The shell waits for a command: its prompt ends where the cursor is.
  static bool Prompting(const PtySession& s) {
    const std::string row = s.Row(s.CursorRow()).substr(0, s.CursorCol() - 1);
    return row.ends_with("$ ");
  }

  // Ctrl-Z, then `fg`, `rounds` times: each time the program stops with
  // whatever it started and the shell prompts; after `fg` the screen comes
  // back as it was, read in single keys again.
  void SuspendAndResume(PtySession& shell, pid_t program, int rounds) {
    const Snapshot before = SnapshotOf(shell);
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      shell.Send("\x1a");
      ASSERT_TRUE(
          shell.WaitUntil([&] { return AllStopped(program) && Prompting(shell); }, kTimeout))
          << States(program) << "; " << shell.ScreenText();
      shell.Send("fg\r");
      ASSERT_TRUE(shell.WaitUntil(
          [&] {
            return NoneStopped(program) && SnapshotOf(shell) == before && ReadsSingleKeys(shell);
          },
          kTimeout))
          << States(program) << "; raw: " << ReadsSingleKeys(shell) << "; " << shell.ScreenText();
    }
  }

  // Option 6 at the menu: the shell prompts again and says tambro ended
  // with status 0.
  void QuitAtTheMenu(PtySession& shell) {
    shell.Send("6");
    ASSERT_TRUE(shell.WaitUntil([&] { return Prompting(shell); }, kTimeout)) << shell.ScreenText();
    shell.Send("echo status=$?\r");
    EXPECT_TRUE(shell.WaitUntil([&] { return shell.FindRow("status=0").has_value(); }, kTimeout))
        << shell.ScreenText();
  }

  PtySession& StartTambro(e2e::ChildOptions options = {}) { return Start("tambro", options); }

  bool ShownOn(PtySession& s, int row, std::string_view text) {
    return s.WaitUntil([&] { return s.Row(row).find(text) != std::string::npos; }, kTimeout);
  }
};

TEST_F(TerminalTest, CtrlZAndFgThroughAShellStopAndResumeAtEveryWait) {
  PtySession& shell = StartShell();
  shell.Send(bin("tambro").string() + "\r");
  ASSERT_TRUE(BannerShown(shell, kTimeout));
  std::vector<pid_t> programs;
  ASSERT_TRUE(
      shell.WaitUntil([&] { return !(programs = ChildrenOf(shell.Pid())).empty(); }, kTimeout));
  const pid_t tambro = programs.front();

  {
    SCOPED_TRACE("banner");
    // Where the banner once hung: the banner program stopped after the
    // shell had continued them both.
    ASSERT_NO_FATAL_FAILURE(SuspendAndResume(shell, tambro, 20));
    // The same race made certain: the shell has the terminal back before the
    // banner program takes its stop.
    const Snapshot page = SnapshotOf(shell);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("late stop, round " + std::to_string(round));
      const std::vector<pid_t> banner = ChildrenOf(tambro);
      ASSERT_EQ(banner.size(), 1u);
      kill(tambro, SIGTSTP);
      ASSERT_TRUE(
          shell.WaitUntil([&] { return StateOf(tambro) == 'T' && Prompting(shell); }, kTimeout))
          << States(tambro) << "; " << shell.ScreenText();
      kill(banner.front(), SIGTSTP);
      shell.Pump(100ms);
      shell.Send("fg\r");
      ASSERT_TRUE(shell.WaitUntil(
          [&] {
            return NoneStopped(tambro) && SnapshotOf(shell) == page && ReadsSingleKeys(shell);
          },
          kTimeout))
          << States(tambro) << "; " << shell.ScreenText();
    }
    shell.Send(" ");
    ASSERT_TRUE(MenuShown(shell, kTimeout));
  }
  {
    SCOPED_TRACE("menu");
    ASSERT_NO_FATAL_FAILURE(SuspendAndResume(shell, tambro, 5));
    shell.Send("1");
    ASSERT_TRUE(ShownOn(shell, 22, "Select # to change")) << shell.ScreenText();
  }
  {
    SCOPED_TRACE("line prompt, a reply half typed");
    shell.Send("2");
    ASSERT_TRUE(ShownOn(shell, 22, "Accept: ? 2")) << shell.ScreenText();
    ASSERT_NO_FATAL_FAILURE(SuspendAndResume(shell, tambro, 5));
    shell.Send("\r\r\r");  // the item, its value kept, out of the editor
    ASSERT_TRUE(MenuShown(shell, kTimeout));
  }
  {
    SCOPED_TRACE("report");
    shell.Send("4");
    ASSERT_TRUE(ShownOn(shell, 24, "Press any key to continue..")) << shell.ScreenText();
    ASSERT_TRUE(ShownOn(shell, 3, "COMPARTMENT  3")) << shell.ScreenText();
    ASSERT_NO_FATAL_FAILURE(SuspendAndResume(shell, tambro, 5));
    shell.Send(" ");
    ASSERT_TRUE(ShownOn(shell, 3, "COMPARTMENT  2")) << shell.ScreenText();
    shell.Send("     ");
    ASSERT_TRUE(MenuShown(shell, kTimeout));
  }
  QuitAtTheMenu(shell);
}

TEST_F(TerminalTest, StartedInTheBackgroundItWaitsStoppedUntilFg) {
  PtySession& shell = StartShell();
  shell.Send(bin("tambro").string() + " &\r");
  std::vector<pid_t> programs;
  ASSERT_TRUE(
      shell.WaitUntil([&] { return !(programs = ChildrenOf(shell.Pid())).empty(); }, kTimeout));
  const pid_t tambro = programs.front();
  // The banner meets the terminal from the background and stops; tambro
  // stops with it, so the shell can say so.
  ASSERT_TRUE(
      shell.WaitUntil([&] { return !ChildrenOf(tambro).empty() && AllStopped(tambro); }, kTimeout))
      << States(tambro);
  const Millis cpu = e2e::CpuTimeOf(tambro);
  shell.Pump(500ms);
  EXPECT_TRUE(AllStopped(tambro)) << States(tambro);
  EXPECT_LT((e2e::CpuTimeOf(tambro) - cpu).count(), 50) << "busy while it waits";

  shell.Send("fg\r");
  ASSERT_TRUE(BannerShown(shell, kTimeout));
  shell.Send(" ");
  ASSERT_TRUE(MenuShown(shell, kTimeout));
  QuitAtTheMenu(shell);
}

// Brings a tambro, started with its banner, to one kind of wait.
struct Wait {
  const char* name;
  const char* keys;  // typed at the menu; none: stay at the banner
  int row;
  const char* shown;
};
const Wait kWaits[] = {
    {"banner", nullptr, 17, e2e::kWelcome.data()},
    {"menu key", "", 22, "What's your option"},
    {"line prompt", "1", 22, "Select # to change"},
    {"report key", "4", 24, "Press any key to continue.."},
    {"one-key question", "3", 22, "E)dit or press <Enter> to continue"},
};

// The modes the program left at the moment its end was seen, before
// anything it started could change them.
::testing::AssertionResult ModesAsBeforeAtExit(const PtySession& s) {
  const std::string diff = e2e::TermiosDifference(s.InitialTermios(), s.TermiosAtExit());
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal modes at the end: " << diff;
}

TEST_F(TerminalTest, CtrlCTypedAtEachWaitRestoresTheTerminalAndEndsBothPrograms) {
  for (const Wait& wait : kWaits) {
    SCOPED_TRACE(wait.name);
    PtySession& s = StartTambro();
    ASSERT_TRUE(BannerShown(s, kTimeout));
    if (wait.keys != nullptr) {
      s.Send(" ");
      ASSERT_TRUE(MenuShown(s, kTimeout));
      s.Send(wait.keys);
    }
    ASSERT_TRUE(ShownOn(s, wait.row, wait.shown)) << s.ScreenText();
    s.Send("\x03");
    EXPECT_TRUE(KilledBy(s.WaitExit(2000ms), SIGINT));
    EXPECT_TRUE(ModesAsBeforeAtExit(s));
    EXPECT_TRUE(s.OutputEnded()) << "the banner program outlived tambro";
    EXPECT_TRUE(TerminalAsBefore(s));
  }
}

TEST_F(TerminalTest, SignalsSentToTambroAloneDuringTheBannerEndBothPrograms) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    PtySession& s = StartTambro();
    ASSERT_TRUE(BannerShown(s, kTimeout));
    const std::vector<pid_t> banner = ChildrenOf(s.Pid());
    ASSERT_EQ(banner.size(), 1u);
    s.Kill(sig);
    EXPECT_TRUE(KilledBy(s.WaitExit(2000ms), sig));
    // Ended before tambro did: a shell gets the terminal back with nobody
    // else at it.
    EXPECT_EQ(StateOf(banner.front()), 0) << "the banner program outlived tambro";
    EXPECT_TRUE(ModesAsBeforeAtExit(s));
    EXPECT_TRUE(TerminalAsBefore(s));
  }
}

TEST_F(TerminalTest, KeysTypedAheadAreKeptForTheProgramThatReadsNext) {
  {
    SCOPED_TRACE("two keys in one go at the banner: the banner takes one, the menu the other");
    PtySession& s = StartTambro();
    ASSERT_TRUE(BannerShown(s, kTimeout));
    s.Send("x6");
    EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0)) << s.ScreenText();
    EXPECT_TRUE(TerminalAsBefore(s));
  }
  {
    SCOPED_TRACE("a key typed before tambro, without its banner, starts");
    fs::remove(bin("splash"));
    e2e::ChildOptions options;
    options.typed_ahead = "6";
    PtySession& s = StartTambro(options);
    EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0)) << s.ScreenText();
  }
}

TEST_F(TerminalTest, ATooSmallTerminalShowsItsSizeAndTakesNoKeyUntilItGrows) {
  const std::string message =
      "This program needs a terminal of at least 80 columns and 25 rows; this one has 70 "
      "columns and 20 rows.";
  PtySession& s = StartTambro();
  ASSERT_TRUE(BannerShown(s, kTimeout));
  {
    SCOPED_TRACE("banner");
    s.Resize(70, 20);
    // The emulated screen stays 80 wide: the message takes two of its rows.
    ASSERT_TRUE(s.WaitUntil([&] { return (s.Row(1) + s.Row(2)).starts_with(message); }, kTimeout))
        << s.ScreenText();
    // The message ends its line.
    EXPECT_EQ(s.CursorRow(), 3) << s.ScreenText();
    EXPECT_EQ(s.CursorCol(), 1) << s.ScreenText();
    s.Send("x");  // at a page that cannot be seen: dropped
    s.Pump(300ms);
    s.Resize(80, 25);
    ASSERT_TRUE(BannerShown(s, kTimeout));
    s.Pump(300ms);
    ASSERT_TRUE(e2e::BannerRowsShown(s)) << "a key typed while too small ended the banner";
    s.Send(" ");
    ASSERT_TRUE(MenuShown(s, kTimeout));
  }
  {
    SCOPED_TRACE("menu");
    s.Resize(79, 25);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Row(1).starts_with("This program needs"); }, kTimeout))
        << s.ScreenText();
    s.Send("6");  // would quit unseen
    s.Pump(300ms);
    ASSERT_FALSE(s.Exited()) << "a key acted on a menu that could not be seen";
    s.Resize(80, 25);
    ASSERT_TRUE(MenuShown(s, kTimeout));
    s.Pump(200ms);
    ASSERT_FALSE(s.Exited());
    s.Send("6");
    EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0)) << s.ScreenText();
  }
}

TEST_F(TerminalTest, AResizeRepaintsTheWholeScreen) {
  PtySession& s = StartTambro();
  ASSERT_TRUE(BannerShown(s, kTimeout));
  s.Send(" ");
  ASSERT_TRUE(MenuShown(s, kTimeout));
  s.Send("4");
  ASSERT_TRUE(ShownOn(s, 24, "Press any key to continue..")) << s.ScreenText();
  const Snapshot report = SnapshotOf(s);
  const std::size_t before = s.Output().size();
  s.Resize(100, 30);
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        return s.Output().find("\x1b[2J", before) != std::string::npos && SnapshotOf(s) == report;
      },
      kTimeout))
      << "no repaint after the resize; " << s.ScreenText();
}

TEST_F(TerminalTest, TheHeadingWrittenAtStartUpReachesTheTerminalBeforeTheMenuClearsIt) {
  PtySession& s = StartTambro();
  ASSERT_TRUE(BannerShown(s, kTimeout));
  const std::size_t after_banner = s.Output().size();
  s.Send(" ");
  ASSERT_TRUE(MenuShown(s, kTimeout));
  const std::string& out = s.Output();
  const std::size_t heading = out.find("===== PSYCHROMETRIC CHART =====", after_banner);
  ASSERT_NE(heading, std::string::npos) << "the heading never reached the terminal";
  const std::size_t moved = out.rfind("\x1b[1;6H", heading);
  EXPECT_TRUE(moved != std::string::npos && moved >= after_banner && heading - moved < 16)
      << "the heading is not at row 1, column 6";
  EXPECT_NE(out.find("\x1b[2J", heading), std::string::npos) << "the menu's clear came before it";
}

// Ending signals at random moments: while the banner starts or shows, while
// tambro starts, and while it repaints report after report. Each time the
// program ends by that signal, nothing it started outlives it, and the
// terminal's modes are as before.
TEST_F(TerminalTest, EndingSignalsAtRandomMomentsAlwaysLeaveTheTerminalAsBefore) {
  const char* rounds_setting = std::getenv("TAMBRO_STRESS_ROUNDS");
  const int rounds = rounds_setting != nullptr ? std::atoi(rounds_setting) : 300;
  std::mt19937 rng(20261224);
  struct Kind {
    const char* name;
    int sig;
    bool typed;  // Ctrl-C at the keyboard, to the whole foreground group
  };
  const Kind kinds[] = {
      {"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
  int at_banner = 0, in_reports = 0;
  for (int round = 0; round < rounds; ++round) {
    const Kind& kind = kinds[rng() % 3];
    const bool reports = rng() % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + kind.name +
                 (reports ? " during the reports" : " during start-up"));
    PtySession& s = StartTambro();
    if (reports) {
      ASSERT_TRUE(BannerShown(s, kTimeout));
      s.Send(" ");
      ASSERT_TRUE(MenuShown(s, kTimeout));
      std::string keys;
      for (int i = 0; i < 5; ++i) keys += "4      ";  // six reports, again and again
      s.Send(keys);
      ++in_reports;
    } else {
      ++at_banner;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    if (kind.typed) {
      s.Send("\x03");
    } else {
      s.Kill(kind.sig);
    }
    // A loaded machine running the sanitized build can be slow to end a
    // program; a hang shows here with where it waits.
    std::optional<int> status = s.TryWaitExit(10000ms);
    if (!status) {
      // Where it waits, for the failure message; then it is ended.
      std::string where;
      for (const char* file : {"stat", "wchan", "syscall"}) {
        std::ifstream in("/proc/" + std::to_string(s.Pid()) + "/" + file);
        std::string line;
        std::getline(in, line);
        where += std::string(file) + ": " + line + "\n";
      }
      ADD_FAILURE() << "still running 10 s after the signal:\n" << where;
      status = s.WaitExit(0ms);
    }
    ASSERT_TRUE(KilledBy(status, kind.sig)) << s.ScreenText();
    ASSERT_TRUE(ModesAsBeforeAtExit(s));
    ASSERT_TRUE(s.WaitUntil([&] { return s.OutputEnded(); }, 2000ms))
        << "the banner program outlived tambro";
    ASSERT_EQ(e2e::TermiosDifference(s.InitialTermios(), s.Termios()), "");
  }
  RecordProperty("rounds_at_start_up", at_banner);
  RecordProperty("rounds_in_reports", in_reports);
}

}  // namespace
