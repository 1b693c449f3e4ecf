// The command lines of the programs: --help and --version print on stdout
// and end, anything else is a usage error on stderr, and none of them starts
// the screen, the banner or raw mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/program_run.h"

namespace {

using e2e::ExitedWith;
using e2e::PtySession;
using namespace std::chrono_literals;

using Outcome = testing_support::ProgramOutcome;

// The bytes of `text` that are neither printable ASCII nor `allowed`, as
// "\xNN" each; "" when there are none.
std::string OddBytes(const std::string& text, const std::string& allowed) {
  std::ostringstream odd;
  for (const char byte : text) {
    const auto ch = static_cast<unsigned char>(byte);
    if ((ch < 0x20 || ch >= 0x7f) && allowed.find(byte) == std::string::npos) {
      odd << "\\x" << std::hex << static_cast<int>(ch);
    }
  }
  return odd.str();
}

// Every line of `text` fits the 80 columns of the terminal.
::testing::AssertionResult LinesFit(const std::string& text) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.size() > 80) {
      return ::testing::AssertionFailure()
             << "line " << number << " is " << line.size() << " columns: " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

class CommandLineTest : public e2e::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Install(TAMBRO_BIN, "tambro");
    Install(SPLASH_BIN, "splash");
    Install(TAMBRO_REPORT_BIN, "tambro-report");
  }

  static constexpr const char* kClosed = testing_support::kClosedStdout;

  // Runs <tmp>/bin/`program` with `args` in <tmp>/work, stdin at its end,
  // stdout to a file (or to `stdout_path` when given), stderr to a file.
  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& stdout_path = "") {
    std::vector<std::string> argv{bin(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(argv, work(), root_, stdout_path);
  }
};

TEST_F(CommandLineTest, VersionAndHelpAreWrittenToStdout) {
  // The one version of the build, in each program.
  for (const std::string program : {"tambro", "splash", "tambro-report"}) {
    SCOPED_TRACE(program);
    const Outcome o = Run(program, {"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, program + " " TAMBRO_EXPECTED_VERSION "\n");
    EXPECT_EQ(o.err, "");
  }
  const struct {
    std::string program;
    std::string usage;               // the first line
    std::vector<std::string> holds;  // texts somewhere after it
  } helps[] = {
      {"tambro",
       "Usage: tambro [--help | --version]\n",
       {"DIGESTER.DEF in the current folder", "  1  the inlet air", "  2  the inlet solid waste",
        "  3  the conditions in the three compartments", "  4  run the simulation",
        "  5  update DIGESTER.DEF", "  6  quit", "cp " TAMBRO_EXPECTED_EXAMPLES "/DIGESTER.DEF .\n",
        "man tambro"}},
      {"splash",
       "Usage: splash [--help | --version]\n",
       {"title page of tambro", "tambro starts it"}},
  };
  for (const auto& h : helps) {
    SCOPED_TRACE(h.program);
    const Outcome o = Run(h.program, {"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.substr(0, h.usage.size()), h.usage);
    for (const std::string& text : h.holds) {
      EXPECT_NE(o.out.find(text, h.usage.size()), std::string::npos) << text << "\n" << o.out;
    }
    EXPECT_TRUE(LinesFit(o.out));
    EXPECT_TRUE(!o.out.empty() && o.out.back() == '\n');
    EXPECT_EQ(OddBytes(o.out, "\n"), "");
  }
}

TEST_F(CommandLineTest, AnyOtherArgumentIsOneLineOnStderrAndStatusTwo) {
  const std::string long_argument(30, 'a');
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string why;  // the message between the program's name and "; try ..."
  } cases[] = {
      {"tambro", {"x"}, "unknown argument 'x'"},
      {"tambro", {"-h"}, "unknown argument '-h'"},
      {"tambro", {"--help=1"}, "unknown argument '--help=1'"},
      {"tambro", {""}, "unknown argument ''"},
      {"tambro", {"--help", "DIGESTER.DEF"}, "unknown argument 'DIGESTER.DEF'"},
      {"tambro", {"--version", "--help"}, "too many arguments"},
      {"splash", {"--quiet"}, "unknown argument '--quiet'"},
      {"splash", {"--help", "--help"}, "too many arguments"},
      // What was typed is shown in printable ASCII, a long argument cut.
      {"tambro", {"\x1b[2J\x9b"}, R"(unknown argument '\x1B[2J\x9B')"},
      {"splash", {"\x1b]0;t\a"}, R"(unknown argument '\x1B]0;t\x07')"},
      {"tambro", {long_argument}, "unknown argument '" + std::string(20, 'a') + "...'"},
      {"splash", {long_argument}, "unknown argument '" + std::string(20, 'a') + "...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args[0]);
    const Outcome o = Run(c.program, c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.program + ": " + c.why + "; try '" + c.program + " --help'\n");
    EXPECT_EQ(OddBytes(o.err, "\n"), "");
  }
}

// What stdout cannot take is a failure: status 1 and one line on stderr.
TEST_F(CommandLineTest, AStdoutThatCannotBeWrittenIsStatusOne) {
  for (const std::string program : {"tambro", "splash"}) {
    for (const char* arg : {"--help", "--version"}) {
      for (const char* to : {"/dev/full", kClosed}) {
        SCOPED_TRACE(program + " " + arg + " to " + to);
        const Outcome o = Run(program, {arg}, to);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, program + ": cannot write to standard output\n");
      }
    }
  }
}

// On a terminal: the text, and nothing else, written as it is, with the
// terminal's modes as they were. A banner, a screen or raw mode would show
// in escape sequences, and tambro would wait at them for a key.
TEST_F(CommandLineTest, OnATerminalNothingButTheTextIsWrittenAndTheModesStay) {
  const struct {
    std::string program;
    std::string arg;
    int status;
    std::string first_row;
  } cases[] = {
      {"tambro", "--help", 0, "Usage: tambro [--help | --version]"},
      {"tambro", "--version", 0, "tambro " TAMBRO_EXPECTED_VERSION},
      {"tambro", "--menu", 2, "tambro: unknown argument '--menu'; try 'tambro --help'"},
      {"splash", "--help", 0, "Usage: splash [--help | --version]"},
      {"splash", "--version", 0, "splash " TAMBRO_EXPECTED_VERSION},
      {"splash", "-", 2, "splash: unknown argument '-'; try 'splash --help'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arg);
    PtySession s({bin(c.program).string(), c.arg}, work().string());
    EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), c.status)) << s.ScreenText();
    s.WaitUntil([&] { return s.OutputEnded(); }, 1000ms);
    EXPECT_EQ(OddBytes(s.Output(), "\r\n"), "") << s.Output();
    EXPECT_EQ(s.Row(1).substr(0, c.first_row.size() + 1), c.first_row + " ");
    EXPECT_EQ(e2e::TermiosDifference(s.InitialTermios(), s.TermiosAtExit()), "");
    EXPECT_TRUE(s.CursorVisible());
    EXPECT_FALSE(s.AltScreen());
  }
}

}  // namespace
