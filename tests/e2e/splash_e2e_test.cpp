// splash as a user meets it: the real banner program in a pseudo-terminal,
// alone and started by tambro, its page and colours read back through a
// terminal emulator, its exit status and the terminal modes it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/expected_screens.h"
#include "tests/support/source_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::ExitedWith;
using e2e::Millis;
using e2e::PtySession;
using namespace std::chrono_literals;

constexpr Millis kStartTimeout = 5000ms;
constexpr Millis kExitTimeout = 2000ms;

// PC colours as the renderer sends them and the emulator keeps them: the
// eight base colours are palette entries 0-7, their bright forms 8-15.
constexpr int kBlue = 4;        // PC 1
constexpr int kMagenta = 5;     // PC 5
constexpr int kWhite = 7;       // PC 7
constexpr int kYellow = 11;     // PC 14
constexpr int kLightCyan = 14;  // PC 11
constexpr int kBrightWhite = 15;

using e2e::kWelcome;

using e2e::BannerRowsShown;

::testing::AssertionResult PageShown(PtySession& s, Millis timeout = kStartTimeout) {
  return e2e::BannerShown(s, timeout);
}

std::string ColourName(const VTermColor& colour) {
  if (e2e::IsDefaultColor(colour)) return "default";
  if (auto index = e2e::PaletteIndex(colour)) return "palette " + std::to_string(*index);
  if (auto rgb = e2e::RgbOf(colour)) {
    return "rgb " + std::to_string((*rgb)[0]) + "," + std::to_string((*rgb)[1]) + "," +
           std::to_string((*rgb)[2]);
  }
  return "unknown";
}

::testing::AssertionResult CellIs(const PtySession& s, int row, int col, std::string_view text,
                                  int fg, int bg, bool blink) {
  const e2e::ScreenCell cell = s.Cell(row, col);
  const bool same = cell.text == text && e2e::PaletteIndex(cell.fg) == fg &&
                    e2e::PaletteIndex(cell.bg) == bg && cell.blink == blink && !cell.bold &&
                    !cell.reverse && !cell.underline;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "row " << row << " column " << col << ": \"" << cell.text << "\" fg "
         << ColourName(cell.fg) << " bg " << ColourName(cell.bg) << (cell.blink ? " blink" : "")
         << (cell.bold ? " bold" : "") << "; expected \"" << text << "\" fg palette " << fg
         << " bg palette " << bg << (blink ? " blink" : "");
}

// A few cells of each part of the page, in their colours.
void ExpectPageColours(const PtySession& s) {
  // The frame and the interior: yellow on blue.
  EXPECT_TRUE(CellIs(s, 1, 1, "╔", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 1, 80, "╗", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 12, 1, "║", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 25, 80, "╝", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 25, 27, "═", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 20, 40, " ", kYellow, kBlue, false));
  // The large letters: blinking light cyan light shades on magenta, only on
  // their set pixels. B's top row is six pixels wide from column 24; the
  // hyphen is row 5, columns 49 to 54; D starts row 9 at column 8.
  EXPECT_TRUE(CellIs(s, 2, 24, "░", kLightCyan, kMagenta, true));
  EXPECT_TRUE(CellIs(s, 2, 29, "░", kLightCyan, kMagenta, true));
  EXPECT_TRUE(CellIs(s, 2, 30, " ", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 5, 48, " ", kYellow, kBlue, false));
  EXPECT_TRUE(CellIs(s, 5, 49, "░", kLightCyan, kMagenta, true));
  EXPECT_TRUE(CellIs(s, 5, 54, "░", kLightCyan, kMagenta, true));
  EXPECT_TRUE(CellIs(s, 9, 8, "░", kLightCyan, kMagenta, true));
  EXPECT_TRUE(CellIs(s, 16, 8, " ", kYellow, kBlue, false));
  // The lines of text.
  EXPECT_TRUE(CellIs(s, 17, 13, "W", kWhite, kBlue, false));
  EXPECT_TRUE(CellIs(s, 17, 67, "m", kWhite, kBlue, false));
  EXPECT_TRUE(CellIs(s, 19, 27, "P", kLightCyan, kBlue, false));
  EXPECT_TRUE(CellIs(s, 21, 24, "M", kBrightWhite, kBlue, false));
  EXPECT_TRUE(CellIs(s, 22, 26, "S", kBrightWhite, kBlue, false));
  EXPECT_TRUE(CellIs(s, 23, 55, "r", kBrightWhite, kBlue, false));
  EXPECT_TRUE(CellIs(s, 25, 28, "[", kLightCyan, kBlue, false));
  EXPECT_TRUE(CellIs(s, 25, 52, "]", kLightCyan, kBlue, false));
}

// Each test runs its own copies of the programs from <tmp>/bin in <tmp>/work.
class SplashTest : public e2e::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Install(SPLASH_BIN, "splash");
  }
};

TEST_F(SplashTest, ShowsThePageDropsAKeyTypedMeanwhileAndEndsOnTheNextLeavingThePage) {
  // A key already typed when the banner starts: gone by the time it waits.
  e2e::ChildOptions typed;
  typed.typed_ahead = "x";
  PtySession& s = Start("splash", typed);
  ASSERT_TRUE(PageShown(s));
  ExpectPageColours(s);
  EXPECT_EQ(s.Termios().c_lflag & (ICANON | ECHO), 0u) << "raw mode while it waits";

  s.Pump(300ms);
  ASSERT_FALSE(s.Exited()) << "the key typed while the page was drawn ended the banner";
  s.Send("y");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();

  // The page and the hidden cursor stay; modes and colours are the terminal's own.
  EXPECT_TRUE(BannerRowsShown(s)) << s.ScreenText();
  ExpectPageColours(s);
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(e2e::TermiosDifference(s.InitialTermios(), s.Termios()), "");
  EXPECT_TRUE(s.PenIsDefault()) << "colours left set";
}

TEST_F(SplashTest, EndsWithStatusOneAndNoMessageWhenTheInputEndsBeforeAKey) {
  // stdin at its end, stdout and stderr captured.
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  const std::string path = bin("splash").string();
  std::string arg0 = "splash";
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  ASSERT_EQ(rc, 0) << "cannot start " << path;

  // Both pipes read to their end (the program's end), within a time limit.
  std::string stdout_text, stderr_text;
  const auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&stdout_text, &stderr_text};
  int open_pipes = 2;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  if (open_pipes > 0) kill(pid, SIGKILL);
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(open_pipes, 0) << "still running with its input at its end";

  EXPECT_TRUE(ExitedWith(status, 1));
  EXPECT_EQ(stderr_text, "");
  EXPECT_NE(stdout_text.find(kWelcome), std::string::npos) << "the page was drawn";
  for (const std::string_view word : {"nput", "nded", "rror", "losed"}) {
    EXPECT_EQ(stdout_text.find(word), std::string::npos) << "a message on the page: " << word;
  }
}

TEST_F(SplashTest, TambroShowsTheBannerFirstAndItsMenuAfterAKey) {
  Install(TAMBRO_BIN, "tambro");
  fs::copy_file(testing_support::ExampleDefaultsPath(), work() / "DIGESTER.DEF");
  PtySession& s = Start("tambro");
  ASSERT_TRUE(PageShown(s));
  ExpectPageColours(s);
  s.Pump(300ms);
  EXPECT_TRUE(BannerRowsShown(s)) << "tambro went on before a key; " << s.ScreenText();

  s.Send(" ");
  const std::string menu(testing_support::kMainMenuScreen.substr(1));
  ASSERT_TRUE(s.WaitUntil(
      [&] { return s.TrimmedScreen() + "\n" == menu && s.CursorRow() == 23 && s.CursorCol() == 1; },
      kStartTimeout))
      << "main menu not shown after the banner; " << s.ScreenText();
  // Nothing of the banner's colours is left on the menu.
  for (int r = 1; r <= PtySession::kRows; ++r) {
    for (int c = 1; c <= PtySession::kCols; ++c) {
      const e2e::ScreenCell cell = s.Cell(r, c);
      ASSERT_TRUE(e2e::IsDefaultColor(cell.fg) && e2e::IsDefaultColor(cell.bg) && !cell.blink)
          << "row " << r << " column " << c << " keeps a colour of the banner";
    }
  }
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(kExitTimeout), 0)) << s.ScreenText();
}

}  // namespace
