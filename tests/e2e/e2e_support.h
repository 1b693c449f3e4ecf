// What the end-to-end tests share: files, exit statuses, the terminal left
// behind, and a fixture that runs copies of the programs from a folder of
// their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/program_run.h"

namespace e2e {

using testing_support::ReadFile;
void WriteFile(const std::filesystem::path& path, std::string_view text);

// "exit status 1", "killed by signal 15".
std::string Describe(int status);
::testing::AssertionResult ExitedWith(const std::optional<int>& status, int code);
::testing::AssertionResult KilledBy(const std::optional<int>& status, int sig);

// Terminal modes as before the start, cursor visible, attributes reset.
::testing::AssertionResult TerminalAsBefore(const PtySession& s);

// The banner page: its first line of text, and whether the rows of the page
// that hold no large letters are on the screen.
inline constexpr std::string_view kWelcome =
    "Welcome to TAMBRO three COMPARTMENTs SIMULATION program";
bool BannerRowsShown(const PtySession& s);
// Waits until the whole page is there: its last row, and the cursor, hidden
// last, gone.
::testing::AssertionResult BannerShown(PtySession& s, Millis timeout);

// How the first menu of a tambro without its banner program begins row 25.
inline constexpr std::string_view kBannerNotice = "Banner not shown: splash: ";

// Waits until the main menu is on the screen, the cursor below it; row 25
// may hold the notice of a missing banner.
::testing::AssertionResult MenuShown(PtySession& s, Millis timeout);

// Each test gets <tmp>/bin for copies of the programs and <tmp>/work as the
// working folder, removed afterwards.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies the program at `from` into <tmp>/bin/`name`.
  void Install(const std::filesystem::path& from, const std::string& name);
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path bin(const std::string& name) const { return root_ / "bin" / name; }

  // Starts <tmp>/bin/`name` in <tmp>/work; the session lives until the next
  // Start or the end of the test.
  PtySession& Start(const std::string& name, ChildOptions options = {});

  std::filesystem::path root_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace e2e
