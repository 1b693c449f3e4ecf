// tambro under faults and hostile input, end to end: failed saves, saves
// where the file or its folder is write-protected, links in shared folders,
// a kill in the middle of saving and what it leaves, signals and closed
// input at every kind of wait, hostile defaults files, and the order of the
// system calls of a save.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/source_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::ChildOptions;
using e2e::ExitedWith;
using e2e::KilledBy;
using e2e::MenuShown;
using e2e::Millis;
using e2e::PtySession;
using e2e::ReadFile;
using e2e::TerminalAsBefore;
using e2e::WriteFile;
using namespace std::chrono_literals;

constexpr Millis kStartTimeout = 5000ms;

std::string Example() {
  return ReadFile(testing_support::ExampleDefaultsPath());
}

// The example's values one per line: a valid file that a save rewrites.
std::string ExampleOtherLayout() {
  std::istringstream in(Example());
  std::string out;
  for (std::string v; in >> v;) out += v + "\n";
  return out;
}

// The user and group "nobody", to meet permissions that root would pass.
std::optional<ChildOptions> Nobody() {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return std::nullopt;
  ChildOptions options;
  options.uid = pw->pw_uid;
  options.gid = pw->pw_gid;
  return options;
}

class HardeningTest : public e2e::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Install(TAMBRO_BIN, "tambro");
  }
  fs::path defaults() const { return work() / "DIGESTER.DEF"; }
  PtySession& Start(ChildOptions options = {}) {
    return ProgramFolderTest::Start("tambro", options);
  }

  // Names in the working folder other than the defaults file.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work())) {
      if (entry.path().filename() != "DIGESTER.DEF") names.push_back(entry.path().filename());
    }
    return names;
  }

  bool ShownOn(PtySession& s, int row, std::string_view text, Millis timeout = 3000ms) {
    return s.WaitUntil([&] { return s.Row(row).find(text) != std::string::npos; }, timeout);
  }

  // Root passes every permission check: where a test needs one to bite, the
  // program runs as nobody, who may reach the folders. Nothing when run as
  // root and there is no user nobody.
  std::optional<ChildOptions> AsNobodyWhenRoot() {
    if (geteuid() != 0) return ChildOptions{};
    const auto nobody = Nobody();
    if (!nobody) return std::nullopt;
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(bin("tambro").parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    return nobody;
  }

  // Option 5 fails with `message`: the old file stays, nothing is left in the
  // folder, and a key brings the menu back.
  void ExpectFailedSave(PtySession& s, std::string_view message, const std::string& old_file) {
    s.Send("5");
    ASSERT_TRUE(ShownOn(s, 24, "Press any key to continue..")) << s.ScreenText();
    EXPECT_EQ(s.Row(23).rfind(message, 0), 0u) << s.ScreenText();
    EXPECT_EQ(ReadFile(defaults()), old_file);
    EXPECT_TRUE(Strays().empty());
    s.Send("k");
    ASSERT_TRUE(MenuShown(s, kStartTimeout));
  }
};

TEST_F(HardeningTest, AWriteProtectedFileIsNotReplacedUntilItMayBeWritten) {
  WriteFile(defaults(), ExampleOtherLayout());
  const std::optional<ChildOptions> options = AsNobodyWhenRoot();
  if (!options) GTEST_SKIP() << "no user nobody";
  // A folder where anybody may make files, and a file its owner may only read.
  fs::permissions(work(), fs::perms::all);
  if (options->uid != static_cast<uid_t>(-1)) {
    ASSERT_EQ(chown(defaults().c_str(), options->uid, options->gid), 0);
  }
  fs::permissions(defaults(), fs::perms::owner_read | fs::perms::others_read);
  PtySession& s = Start(*options);
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  ExpectFailedSave(s, "Permission denied", ExampleOtherLayout());

  fs::permissions(defaults(), fs::perms::owner_write, fs::perm_options::add);
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == Example(); }, 3000ms))
      << s.ScreenText();
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  EXPECT_TRUE(Strays().empty());
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0));
}

// A save where no new file may take the old one's place.
struct InPlaceSave {
  const char* what;
  fs::perms folder;
  fs::perms file;  // none: the file is removed once the program has read it
  rlim_t file_size_limit;
  const char* message;  // the start of row 23; none for a save that succeeds
};

TEST_F(HardeningTest, ASaveWhereNoNewFileMayReplaceTheOldWritesAWritableFileInPlace) {
  const std::optional<ChildOptions> nobody = AsNobodyWhenRoot();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const bool as_other_user = nobody->uid != static_cast<uid_t>(-1);
  const fs::perms all_read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms all_read_write =
      all_read | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
  const InPlaceSave cases[] = {
      {"a writable file in a read-only folder", read_only, all_read_write, RLIM_INFINITY, nullptr},
      // The file is about 290 bytes: space for it is taken before any byte
      // changes, so the old file stays whole.
      {"the same beyond the file size limit", read_only, all_read_write, 100, "File too large"},
      {"a write-protected file in a read-only folder", read_only, all_read, RLIM_INFINITY,
       "Permission denied"},
      {"no file in a read-only folder", read_only, fs::perms::none, RLIM_INFINITY,
       "cannot create a file in "},
      // Only the owner of a file may replace it in a sticky folder.
      {"another user's writable file in a shared folder", shared, all_read_write, RLIM_INFINITY,
       nullptr},
  };
  for (const InPlaceSave& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder == shared && !as_other_user) continue;  // the file would be the user's own
    fs::permissions(work(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    WriteFile(defaults(), ExampleOtherLayout());
    fs::permissions(defaults(), c.file == fs::perms::none ? all_read : c.file);
    ChildOptions options = *nobody;
    options.file_size_limit = c.file_size_limit;
    PtySession& s = Start(options);
    ASSERT_TRUE(MenuShown(s, kStartTimeout));
    if (c.file == fs::perms::none) fs::remove(defaults());
    fs::permissions(work(), c.folder);
    struct stat before {};
    lstat(defaults().c_str(), &before);

    s.Send("5");
    if (c.message == nullptr) {
      ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == Example(); }, 3000ms))
          << s.ScreenText();
      ASSERT_TRUE(MenuShown(s, kStartTimeout));
      struct stat after {};
      ASSERT_EQ(lstat(defaults().c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
      EXPECT_EQ(after.st_uid, before.st_uid);
    } else {
      ASSERT_TRUE(ShownOn(s, 24, "Press any key to continue..")) << s.ScreenText();
      EXPECT_EQ(s.Row(23).rfind(c.message, 0), 0u) << s.ScreenText();
      EXPECT_EQ(ReadFile(defaults()), c.file == fs::perms::none ? "" : ExampleOtherLayout());
    }
    EXPECT_TRUE(Strays().empty());
    if (c.file == fs::perms::none) {
      // The message names the folder, and says why on the same row.
      EXPECT_NE(s.Row(23).find("work: Permission denied"), std::string::npos) << s.ScreenText();
      EXPECT_FALSE(fs::exists(defaults()));
    }
  }
}

TEST_F(HardeningTest, ASaveFollowsNoLinkThatAnotherUserPutInASharedFolder) {
  const std::optional<ChildOptions> other = Nobody();
  if (geteuid() != 0 || !other) GTEST_SKIP() << "needs root and a user nobody";
  WriteFile(defaults(), ExampleOtherLayout());
  const fs::path mine = root_ / "mine";
  WriteFile(mine, "the user's own file\n");
  // A folder like /tmp: anybody may make files there, and remove only their own.
  fs::permissions(work(), fs::perms::all | fs::perms::sticky_bit);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  // The other user swaps the file for a link to a file of the user's.
  fs::remove(defaults());
  fs::create_symlink(mine, defaults());
  ASSERT_EQ(lchown(defaults().c_str(), other->uid, other->gid), 0);

  s.Send("5");
  ASSERT_TRUE(ShownOn(s, 24, "Press any key to continue..")) << s.ScreenText();
  EXPECT_EQ(s.Row(23).rfind(
                "DIGESTER.DEF: not following a link owned by another user in a shared folder", 0),
            0u)
      << s.ScreenText();
  EXPECT_EQ(ReadFile(mine), "the user's own file\n");
  EXPECT_EQ(fs::read_symlink(defaults()), mine);
  EXPECT_TRUE(Strays().empty());
  s.Send("k");
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0));
}

TEST_F(HardeningTest, ASaveBeyondTheFileSizeLimitFailsAndLeavesTheOldFile) {
  WriteFile(defaults(), ExampleOtherLayout());
  ChildOptions options;
  options.file_size_limit = 100;  // the file is about 290 bytes
  PtySession& s = Start(options);
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  ExpectFailedSave(s, "File too large", ExampleOtherLayout());
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0));
}

TEST_F(HardeningTest, AKillInTheMiddleOfSavingLeavesTheOldOrTheNewFileWhole) {
  const std::string old_file = ExampleOtherLayout();
  const std::string new_file = Example();
  std::mt19937 rng(2026);
  int old_seen = 0, new_seen = 0;
  std::set<std::string> temporaries;  // the new files killed saves left
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(defaults(), old_file);
    PtySession& s = Start();
    ASSERT_TRUE(MenuShown(s, kStartTimeout));
    s.Send(std::string(40, '5'));  // save again and again
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    s.Kill(SIGKILL);
    ASSERT_TRUE(KilledBy(s.WaitExit(2000ms), SIGKILL));
    const std::string now = ReadFile(defaults());
    ASSERT_TRUE(now == old_file || now == new_file) << "partial file:\n" << now;
    (now == old_file ? old_seen : new_seen)++;
    const std::vector<std::string> strays = Strays();
    temporaries.insert(strays.begin(), strays.end());
  }
  // Saves did run before the kills (a partial file of any of them would
  // have shown above); how many rounds ended before the first is recorded.
  EXPECT_GT(new_seen, 0);
  RecordProperty("old", old_seen);
  RecordProperty("new", new_seen);
  // A killed process cannot remove its new file: count them. The saves of
  // each round removed those of the rounds before.
  RecordProperty("temporaries_left", static_cast<int>(temporaries.size()));

  // The next save removes what killed saves left, and nothing else of that
  // name: not a live save's file (this process holds it locked, as a save
  // does), not another user's file, not a link.
  WriteFile(work() / ".DIGESTER.DEF.Kil1ed", new_file);  // one leftover at least
  const fs::path live = work() / ".DIGESTER.DEF.Live00";
  WriteFile(live, new_file);
  const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  std::vector<std::string> kept = {live.filename()};
  const fs::path mine = root_ / "mine";
  WriteFile(mine, "the user's own file\n");
  fs::create_symlink(mine, work() / ".DIGESTER.DEF.Link00");
  kept.push_back(".DIGESTER.DEF.Link00");
  if (const auto other = Nobody(); geteuid() == 0 && other) {
    WriteFile(work() / ".DIGESTER.DEF.Other0", new_file);
    ASSERT_EQ(chown((work() / ".DIGESTER.DEF.Other0").c_str(), other->uid, other->gid), 0);
    kept.push_back(".DIGESTER.DEF.Other0");
  }
  std::sort(kept.begin(), kept.end());
  WriteFile(defaults(), old_file);
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == new_file; }, 3000ms));
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  s.Send("6");
  EXPECT_TRUE(ExitedWith(s.WaitExit(2000ms), 0));
  close(held);
  std::vector<std::string> left = Strays();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(ReadFile(mine), "the user's own file\n");
}

// Brings a running tambro to one kind of wait.
struct Wait {
  const char* name;
  const char* keys;
  int row;
  const char* shown;
};
const Wait kWaits[] = {
    {"menu key", "", 22, "What's your option"},
    {"line prompt", "1", 22, "Select # to change"},
    {"report key", "4", 24, "Press any key to continue.."},
    {"one-key question", "3", 22, "E)dit or press <Enter> to continue"},
};

TEST_F(HardeningTest, EndSignalsAtEachWaitRestoreTheTerminalAndEndByThatSignal) {
  WriteFile(defaults(), Example());
  for (const Wait& wait : kWaits) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(wait.name) + ", signal " + std::to_string(sig));
      PtySession& s = Start();
      ASSERT_TRUE(MenuShown(s, kStartTimeout));
      s.Send(wait.keys);
      ASSERT_TRUE(ShownOn(s, wait.row, wait.shown)) << s.ScreenText();
      s.Kill(sig);
      EXPECT_TRUE(KilledBy(s.WaitExit(2000ms), sig));
      EXPECT_TRUE(TerminalAsBefore(s));
    }
  }
}

TEST_F(HardeningTest, AClosedTerminalAtEachWaitEndsTheProgramWithinASecond) {
  for (const Wait& wait : kWaits) {
    SCOPED_TRACE(wait.name);
    WriteFile(defaults(), Example());
    PtySession& s = Start();
    ASSERT_TRUE(MenuShown(s, kStartTimeout));
    s.Send(wait.keys);
    ASSERT_TRUE(ShownOn(s, wait.row, wait.shown)) << s.ScreenText();
    s.CloseMaster();
    const std::optional<int> status = s.WaitExit(1000ms);
    ASSERT_TRUE(status) << "still running a second after its terminal closed";
    EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) != 0) ||
                (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP))
        << e2e::Describe(*status);
  }
  // The key of the orderly stop: no defaults file.
  fs::remove(defaults());
  PtySession& s = Start();
  ASSERT_TRUE(ShownOn(s, 2, "Hit any key to return to system")) << s.ScreenText();
  s.CloseMaster();
  const std::optional<int> status = s.WaitExit(2000ms);  // the pause, then the key read
  ASSERT_TRUE(status);
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << e2e::Describe(*status);
}

// tambro with a pipe for its keys (or no standard input at all) and its
// screen thrown away.
int RunWithPipedKeys(const fs::path& binary, const fs::path& folder, const std::string& keys,
                     Millis& took, bool close_stdin = false) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (close_stdin) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string arg0 = binary.string();
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, arg0.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  if (rc != 0) {
    close(pipe_fds[1]);
    return -1;
  }
  if (!keys.empty()) (void)!write(pipe_fds[1], keys.data(), keys.size());
  std::this_thread::sleep_for(300ms);  // let it reach its wait
  const auto start = std::chrono::steady_clock::now();
  close(pipe_fds[1]);  // end of input
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    if (done == pid) return status;
    if (took > 3000ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

TEST_F(HardeningTest, TheEndOfPipedInputAtEachWaitEndsTheProgramWithStatusTwo) {
  WriteFile(defaults(), Example());
  for (const Wait& wait : kWaits) {
    SCOPED_TRACE(wait.name);
    Millis took{};
    const int status = RunWithPipedKeys(bin("tambro"), work(), wait.keys, took);
    EXPECT_TRUE(ExitedWith(status < 0 ? std::nullopt : std::optional<int>(status), 2));
    EXPECT_LT(took.count(), 1000);
  }
}

TEST_F(HardeningTest, AClosedStandardInputEndsBothProgramsAtOnce) {
  WriteFile(defaults(), Example());
  Install(SPLASH_BIN, "splash");
  Millis took{};
  const int status = RunWithPipedKeys(bin("tambro"), work(), "", took, true);
  EXPECT_TRUE(ExitedWith(status < 0 ? std::nullopt : std::optional<int>(status), 2));
  EXPECT_LT(took.count(), 1000);
}

TEST_F(HardeningTest, APipedScriptDrivesTheBannerAndThenTambro) {
  // The banner takes the first key; tambro gets the rest: save, then quit.
  WriteFile(defaults(), ExampleOtherLayout());
  Install(SPLASH_BIN, "splash");
  Millis took{};
  const int status = RunWithPipedKeys(bin("tambro"), work(), "x56", took);
  EXPECT_TRUE(ExitedWith(status < 0 ? std::nullopt : std::optional<int>(status), 0));
  EXPECT_EQ(ReadFile(defaults()), Example());
}

TEST_F(HardeningTest, WaitsAtTheMenuWithoutUsingCpu) {
  WriteFile(defaults(), Example());
  PtySession& s = Start();
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  // A wait that spins would use all of the 1.5 s; a blocking one a few
  // clock ticks at most.
  const Millis before = s.CpuTime();
  s.Pump(1500ms);
  ASSERT_FALSE(s.Exited());
  EXPECT_LT((s.CpuTime() - before).count(), 50);
}

struct HostileFile {
  const char* name;
  std::string bytes;
  const char* message;
};

TEST_F(HardeningTest, HostileDefaultsFilesStopTheStartUpWithAMessage) {
  std::string noise;
  std::mt19937 rng(99);
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(rng() % 256);
  std::string thirty_one;
  for (int i = 0; i < 31; ++i) thirty_one += "1 ";
  const HostileFile cases[] = {
      {"empty", "", "Input past end of file"},
      {"binary noise", noise, "is not a number"},
      {"a line of 1 MB", std::string(1 << 20, '7'),
       "DIGESTER.DEF: value 1 \"77777777777777777777...\" is out of range"},
      {"NUL bytes", std::string("1 2 \0\0\0 4", 9),
       "DIGESTER.DEF: value 3 \"\\x00\\x00\\x00\" is not a number"},
      {"1E+39", "1E+39", "DIGESTER.DEF: value 1 \"1E+39\" is out of range"},
      {"-1E+39", "5 -1E+39", "DIGESTER.DEF: value 2 \"-1E+39\" is out of range"},
      {"nan", "nan", "DIGESTER.DEF: value 1 \"nan\" is not a number"},
      {"inf", "1 inf", "DIGESTER.DEF: value 2 \"inf\" is not a number"},
      {"a lone sign", "1 2 -", "DIGESTER.DEF: value 3 \"-\" is not a number"},
      {"letters", "abc", "DIGESTER.DEF: value 1 \"abc\" is not a number"},
      {"31 values", thirty_one, "Input past end of file"},
  };
  for (const HostileFile& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(defaults(), c.bytes);
    PtySession& s = Start();
    ASSERT_TRUE(s.WaitUntil(
        [&] { return s.FindRow("Hit any key to return to system").has_value(); }, kStartTimeout))
        << s.ScreenText();
    const int prompt = *s.FindRow("Hit any key to return to system");
    EXPECT_NE(s.Row(prompt - 1).find(c.message), std::string::npos) << s.ScreenText();
    EXPECT_FALSE(s.FindRow("What's your option")) << "the menu was shown";
    // The stop's key and exit status are tested elsewhere; end it here.
    s.Kill(SIGTERM);
    EXPECT_TRUE(KilledBy(s.WaitExit(2000ms), SIGTERM));
    EXPECT_TRUE(TerminalAsBefore(s));
  }
}

TEST_F(HardeningTest, ADefaultsFileThatIsAFolderOrUnreadableStopsTheStartUp) {
  fs::create_directory(defaults());
  {
    PtySession& s = Start();
    ASSERT_TRUE(ShownOn(s, 2, "Hit any key to return to system", kStartTimeout)) << s.ScreenText();
    EXPECT_EQ(s.Row(1).rfind("DIGESTER.DEF: Is a directory", 0), 0u) << s.ScreenText();
  }
  fs::remove(defaults());
  WriteFile(defaults(), Example());
  fs::permissions(defaults(), fs::perms::none);
  const std::optional<ChildOptions> options = AsNobodyWhenRoot();
  if (!options) GTEST_SKIP() << "no user nobody";
  fs::permissions(work(), fs::perms::owner_all | fs::perms::others_exec);
  PtySession& s = Start(*options);
  ASSERT_TRUE(ShownOn(s, 2, "Hit any key to return to system", kStartTimeout)) << s.ScreenText();
  EXPECT_EQ(s.Row(1).rfind("Permission denied", 0), 0u) << s.ScreenText();
}

TEST_F(HardeningTest, SavingRunsItsSystemCallsInTheSafeOrder) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteFile(defaults(), ExampleOtherLayout());
  const fs::path log = root_ / "strace.log";
  session_ = std::make_unique<PtySession>(
      std::vector<std::string>{"/usr/bin/strace", "-o", log.string(), "-e",
                               "trace=openat,flock,write,fsync,linkat,close,rename",
                               bin("tambro").string()},
      work().string());
  PtySession& s = *session_;
  ASSERT_TRUE(MenuShown(s, kStartTimeout));
  s.Send("5");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(defaults()) == Example(); }, 3000ms));
  s.Send("6");
  ASSERT_TRUE(s.WaitExit(3000ms));

  // The calls that touch the new file and the folder, in the order made: the
  // file created without a name (or exclusively under a temporary one),
  // locked, written, flushed, named, renamed over the old one, closed (which
  // ends the lock), and the folder flushed.
  const std::string trace = ReadFile(log);
  std::size_t at = 0;
  std::vector<std::string> m;
  // The next line after `at` matching `pattern`; its groups land in `m`.
  auto next = [&](const std::string& pattern) {
    const std::regex re(pattern);
    std::istringstream lines(trace.substr(at));
    std::size_t offset = at;
    for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
      std::smatch found;
      if (std::regex_search(line, found, re)) {
        m.assign(found.begin(), found.end());
        at = offset + line.size() + 1;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(
      next(R"(^openat\(AT_FDCWD, "[^"]*"(, O_[A-Z_|]*(O_TMPFILE|O_EXCL)[A-Z_|]*).* = (\d+)$)"))
      << trace;
  const bool unnamed = m[2] == "O_TMPFILE";
  const std::string fd = m[3];
  ASSERT_TRUE(next("^flock\\(" + fd + ", LOCK_EX\\|LOCK_NB\\) += 0$")) << trace;
  ASSERT_TRUE(next("^write\\(" + fd + ", \" 7000")) << trace;
  ASSERT_TRUE(next("^fsync\\(" + fd + "\\) += 0$")) << trace;
  if (unnamed) {
    ASSERT_TRUE(next("^linkat\\(AT_FDCWD, \"/proc/self/fd/" + fd +
                     "\", AT_FDCWD, \"([^\"]*\\.DIGESTER\\.DEF\\.[^\"]+)\".* = 0$"))
        << trace;
  }
  ASSERT_TRUE(next(R"(^rename\("[^"]*\.DIGESTER\.DEF\.[^"]+", "DIGESTER\.DEF"\) += 0$)")) << trace;
  ASSERT_TRUE(next("^close\\(" + fd + "\\) += 0$")) << trace;
  ASSERT_TRUE(next(R"(^openat\(.*O_DIRECTORY.* = (\d+)$)")) << trace;
  const std::string folder = m[1];
  EXPECT_TRUE(next("^fsync\\(" + folder + "\\) += 0$")) << trace;
}

}  // namespace
