/*
 * Sets up a throwaway folder, runs program copies from it in a PtySession, and turns exit statuses
 * and screen contents into assertion results that carry their own explanation. A test's SetUp
 * makes the folder, Install and Start put a program there and run it, and the waiting checks then
 * poll the session until the expected page appears or the timeout passes. The fixture owns the
 * single current session, so a reference from Start is good only until the next Start or TearDown.
 */
#include "tests/e2e/e2e_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/expected_screens.h"

namespace e2e {

namespace fs = std::filesystem;

// ASSERT_TRUE returns from the function it stands in, so this must return void. A failure ends
// only this helper: the calling test is marked failed but runs on.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string Describe(int status) {
  std::ostringstream out;
  if (WIFEXITED(status)) out << "exit status " << WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out << "killed by signal " << WTERMSIG(status);
  return out.str();
}

::testing::AssertionResult ExitedWith(const std::optional<int>& status, int code) {
  // An empty status means the wait ran out; it has to be ruled out before the dereferences below.
  if (!status) return ::testing::AssertionFailure() << "did not end in time";
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(*status) << ", expected exit status " << code;
}

::testing::AssertionResult KilledBy(const std::optional<int>& status, int sig) {
  if (!status) return ::testing::AssertionFailure() << "did not end in time";
  if (WIFSIGNALED(*status) && WTERMSIG(*status) == sig) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(*status) << ", expected signal " << sig;
}

::testing::AssertionResult TerminalAsBefore(const PtySession& s) {
  const std::string diff = TermiosDifference(s.InitialTermios(), s.Termios());
  if (!diff.empty()) return ::testing::AssertionFailure() << "terminal modes changed: " << diff;
  if (!s.CursorVisible()) return ::testing::AssertionFailure() << "cursor left hidden";
  if (!s.PenIsDefault()) return ::testing::AssertionFailure() << "attributes left set";
  return ::testing::AssertionSuccess();
}

namespace {

// Takes a string, not a char, because a frame glyph such as ═ is several bytes in UTF-8.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A row of the page inside the frame: `text` from column `col`, blanks
// around it, the vertical frame line at columns 1 and 80.
std::string FramedRow(int col, std::string_view text) {
  // Blanks and text together fill columns 2 to 79: kWelcome, 55 characters at column 13, gets 11
  // blanks before and 12 after, 78 in all. Needs col >= 2 and col + text.size() <= 80, or the
  // counts wrap around; the text must be ASCII, as bytes are counted as columns.
  return "║" + std::string(col - 2, ' ') + std::string(text) +
         std::string(80 - col - text.size(), ' ') + "║";
}

struct PageRow {
  int row;
  std::string text;
};
std::vector<PageRow> PageRows() {
  constexpr std::string_view kAuthors = "[ The tambro developers ]";
  return {
      {1, "╔" + Repeat("═", 78) + "╗"},
      {17, FramedRow(13, kWelcome)},
      {18, FramedRow(2, "")},
      {19, FramedRow(27, "Part of the tambro project")},
      {20, FramedRow(2, "")},
      {21, FramedRow(24, "Maintained by the tambro project")},
      {22, FramedRow(26, "Source: the tambro repository")},
      {23, FramedRow(24, "Issues: the tambro issue tracker")},
      {24, FramedRow(2, "")},
      {25, "╚" + Repeat("═", 26) + std::string(kAuthors) + Repeat("═", 27) + "╝"},
  };
}

}  // namespace

bool BannerRowsShown(const PtySession& s) {
  for (const PageRow& r : PageRows()) {
    if (s.Row(r.row) != r.text) return false;
  }
  return true;
}

::testing::AssertionResult BannerShown(PtySession& s, Millis timeout) {
  if (s.WaitUntil([&] { return BannerRowsShown(s) && !s.CursorVisible(); }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "banner page not shown; " << s.ScreenText();
}

::testing::AssertionResult MenuShown(PtySession& s, Millis timeout) {
  const std::string expected(testing_support::kMainMenuScreen.substr(1));
  // The first menu of a tambro without its banner program says so on row 25.
  auto without_notice = [&] {
    std::string screen = s.TrimmedScreen() + "\n";
    // The search starts before the final newline, so it finds the one that ends the row above.
    // With a single row rfind gives npos, and adding 1 makes that 0, the start of the screen.
    const std::size_t last_row = screen.rfind('\n', screen.size() - 2) + 1;
    if (screen.compare(last_row, kBannerNotice.size(), kBannerNotice) == 0) {
      screen.replace(last_row, screen.size() - 1 - last_row, "");
    }
    return screen;
  };
  auto shown = [&] {
    return without_notice() == expected && s.CursorRow() == 23 && s.CursorCol() == 1;
  };
  if (s.WaitUntil(shown, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "main menu not shown; " << s.ScreenText();
}

void ProgramFolderTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "tambro-e2e-XXXXXX").string();
  // mkdtemp fills in the X's in place, so root_ can be set only after it.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  fs::create_directories(root_ / "bin");
  fs::create_directories(work());
}

void ProgramFolderTest::TearDown() {
  session_.reset();
  std::error_code ignored;
  // A test may have left the folder read-only, and its entries could then not be removed. The
  // error_code overloads keep a failed cleanup from throwing.
  fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void ProgramFolderTest::Install(const fs::path& from, const std::string& name) {
  fs::copy_file(from, bin(name));
  // Others need the execute bit because ChildOptions can run the program as another user.
  fs::permissions(bin(name), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

PtySession& ProgramFolderTest::Start(const std::string& name, ChildOptions options) {
  // Without this the new session would be built while the old one still lived, since assignment
  // drops the old one last.
  session_.reset();
  session_ = std::make_unique<PtySession>(std::vector<std::string>{bin(name).string()},
                                          work().string(), DefaultEnvironment(), options);
  return *session_;
}

}  // namespace e2e
