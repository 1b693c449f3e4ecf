// The output files of the real tambro-report program (--samples, --plot):
// never the case file or each other, found unwritable before anything runs,
// and the old file left as it was by a signal, a full disk or a size limit.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "casedata/replacement_file.h"
#include "platform/spawn.h"
#include "tambro-report/output_file.h"
#include "tests/support/program_run.h"
#include "tests/support/reachable_copy.h"
#include "tests/support/source_dir.h"

// Runs the built tambro-report in a temporary folder and compares its exit status, printed text
// and the files left behind with what was there before. The fixture makes the folders and keeps
// the bytes of the case; its Run serves the plain tests, while those that need a signal, a size
// limit, another user or a private mount start a child of their own. Two tests fork and call the
// output code inside the child, because the signal must kill that process and not the test runner.
// The expected status is 2 for a request that is refused and 1 for an output that cannot be
// written.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Outcome = testing_support::ProgramOutcome;
using Names = std::vector<std::string>;
using testing_support::ReadFile;

// The samples have a column for each input varied, so this key also turns up in the header line
// that the tests look for.
const std::string kVary = "waste.3=uniform(53,63)";
// No real run writes these bytes: the program's header goes on with a comma after waste.3, so even
// a file cut off after its first line differs from this one.
const std::string kOldSamples = "run,waste.3\n1,58\n";

// No case file is named here, so the program takes DIGESTER.DEF of its working folder. The options
// in `more` come last.
std::vector<std::string> MonteCarlo(const std::string& runs, std::vector<std::string> more) {
  std::vector<std::string> args = {"--monte-carlo", runs, "--vary", kVary};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The argument vector of exec for `argv`, which it points into.
std::vector<char*> Pointers(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  // The pointers go into the strings of `argv`, which must neither change nor go away before the
  // exec or spawn that uses them.
  pointers.reserve(argv.size() + 1);
  for (std::string& a : argv) pointers.push_back(a.data());
  // exec and posix_spawn find the end of the arguments by this null pointer.
  pointers.push_back(nullptr);
  return pointers;
}

// Each test in a folder of its own holding a copy of the example case as
// DIGESTER.DEF; what the program prints goes to a second folder, so that the
// first holds only what the test and the program put there.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeFolder("tambro-report-outputs.XXXXXX");
    scratch_ = MakeFolder("tambro-report-outputs-printed.XXXXXX");
    fs::copy_file(testing_support::ExampleDefaultsPath(), dir_ / "DIGESTER.DEF");
    // Kept from the copy before any program runs, so that later comparisons show whether the case
    // was touched.
    case_ = ReadFile(dir_ / "DIGESTER.DEF");
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing, so a folder that
    // cannot be removed does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(scratch_, ignored);
  }

  static fs::path MakeFolder(const std::string& pattern) {
    std::string name = (fs::temp_directory_path() / pattern).string();
    // mkdtemp writes the name it chose over the X's, in place, which is why `name` is a string of
    // its own and is returned afterwards. EXPECT is used because the ASSERT macros work only in
    // functions returning void.
    EXPECT_NE(::mkdtemp(name.data()), nullptr);
    return name;
  }

  Outcome Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TAMBRO_REPORT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // The program works in dir_, so relative names in `args` are files of that folder, and its
    // printed output lands in scratch_.
    return testing_support::RunProgram(argv, dir_, scratch_);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static Names Entries(const fs::path& dir) {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorted names can be compared with a fixed
    // list. Hidden files are included, so a temporary file left behind shows up.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, scratch_;
  std::string case_;
};

// One command line and the whole of what the program must then print on stderr, its newline
// included.
struct Refused {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(OutputFiles, AnOutputThatIsTheCaseFileIsRefusedAndTheCaseKept) {
  // Three ways to reach a case under another name: a symbolic link, a second name of the same
  // file, and a copy that the last row below names as its case.
  fs::create_symlink("DIGESTER.DEF", dir_ / "link.csv");
  fs::create_hard_link(dir_ / "DIGESTER.DEF", dir_ / "hard.csv");
  fs::copy_file(dir_ / "DIGESTER.DEF", dir_ / "case.svg");
  const Names before = Entries(dir_);
  // In the last row the case is case.svg and the output ./case.svg: the spellings differ, so
  // comparing the names as text would not find the clash.
  const Refused cases[] = {
      {MonteCarlo("100", {"--samples", "DIGESTER.DEF"}),
       "tambro-report: --samples DIGESTER.DEF: that is the case file, which the samples would "
       "overwrite\n"},
      {MonteCarlo("100", {"--samples", "link.csv"}),
       "tambro-report: --samples link.csv: that is the case file, which the samples would "
       "overwrite\n"},
      {MonteCarlo("100", {"--samples", "hard.csv"}),
       "tambro-report: --samples hard.csv: that is the case file, which the samples would "
       "overwrite\n"},
      {{"case.svg", "--sweep", "A1=30:40:5", "--plot", "./case.svg"},
       "tambro-report: --plot ./case.svg: that is the case file, which the plot would "
       "overwrite\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile(dir_ / "DIGESTER.DEF"), case_);
    EXPECT_EQ(ReadFile(dir_ / "case.svg"), case_);
    // The listing is checked too, since a refused run must leave no new file even when the old
    // ones keep their bytes.
    EXPECT_EQ(Entries(dir_), before);
  }
  // Standard input names no file.
  const Outcome piped = testing_support::RunProgram(
      {TAMBRO_REPORT_BIN, "-", "--monte-carlo", "10", "--vary", kVary, "--samples", "hard.csv"},
      dir_, scratch_, "", (dir_ / "DIGESTER.DEF").string());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(ReadFile(dir_ / "hard.csv").starts_with("run,waste.3,"));
  // hard.csv and DIGESTER.DEF were one file until this run. That the case is unchanged shows that
  // the samples went into a new file that took over the name hard.csv, and not into the shared
  // one.
  EXPECT_EQ(ReadFile(dir_ / "DIGESTER.DEF"), case_);
}

TEST_F(OutputFiles, TwoOutputsNamingOneFileAreRefused) {
  Write(dir_ / "both.svg", "old");
  fs::create_symlink("x.svg", dir_ / "link.svg");  // to a file not made yet
  const Names before = Entries(dir_);
  // In the last two rows x.svg does not exist, so there is no file on disk whose identity could be
  // compared: the program has to work out where the names lead, through link.svg in the third.
  const Refused cases[] = {
      {MonteCarlo("100", {"--samples", "both.svg", "--plot", "both.svg"}),
       "tambro-report: --plot both.svg: the same file as --samples both.svg\n"},
      {MonteCarlo("100", {"--samples", "./x.svg", "--plot", "x.svg"}),
       "tambro-report: --plot x.svg: the same file as --samples ./x.svg\n"},
      {MonteCarlo("100", {"--samples", "link.svg", "--plot", "x.svg"}),
       "tambro-report: --plot x.svg: the same file as --samples link.svg\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile(dir_ / "both.svg"), "old");
    EXPECT_EQ(Entries(dir_), before);
  }
}

TEST_F(OutputFiles, AnOutputThatIsNoRegularFileIsWrittenIntoDirectly) {
  // A plain file first, as the reference: the same request must give the same samples each time
  // for the comparison with the fifo to hold.
  const std::vector<std::string> args = MonteCarlo("200", {"--samples", "s.csv"});
  ASSERT_EQ(Run(args).status, 0);
  const std::string samples = ReadFile(dir_ / "s.csv");
  // Guards the comparison below from passing on two empty strings.
  ASSERT_GT(samples.size(), 1000u);

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::string through_fifo;
  // Opening a fifo blocks until the other end is opened as well, so the reader needs a thread that
  // is started before the program. It reads until the program closes its end, and only then can
  // the join return.
  std::thread reader([&] { through_fifo = ReadFile(dir_ / "fifo"); });
  const Outcome fifo = Run(MonteCarlo("200", {"--samples", "fifo"}));
  reader.join();
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(through_fifo, samples);
  // Replacing by rename would have left a regular file under this name.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));

  const Outcome null = Run(MonteCarlo("200", {"--samples", "/dev/null"}));
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The descriptor of `pid` open on a file in `dir` other than the case, and
// its size; nothing when there is none.
std::optional<off_t> OutputBeingWritten(pid_t pid, const fs::path& dir) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // When the process has gone, the error code takes the failure and the loop has nothing to visit.
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // The slash after the folder's name keeps out a folder whose name only begins the same. A file
    // without a name still has a link target inside its folder, so it is found here as well.
    if (error || !target.starts_with(dir.string() + "/") || target.ends_with("/DIGESTER.DEF")) {
      continue;
    }
    struct stat st {};
    // stat follows the link in /proc to the open file itself, which works even if no name in the
    // folder leads to it.
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  }
  return std::nullopt;
}

TEST_F(OutputFiles, CtrlCWhileTheSamplesAreWrittenLeavesTheOldFile) {
  Write(dir_ / "s.csv", kOldSamples);
  const std::string out = (scratch_ / "out").string();
  std::vector<std::string> argv = {TAMBRO_REPORT_BIN};
  for (const std::string& a : MonteCarlo("2000000", {"--samples", "s.csv"})) argv.push_back(a);
  // Built only once argv is complete, since adding to argv could move the strings that the
  // pointers go into.
  std::vector<char*> pointers = Pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Ctrl-C ends it as it would at a terminal, even where this test was
  // started with it ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without this flag the set of signals given above has no effect. An ignored signal stays
  // ignored across exec, and SIGINT would then not end the program.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, pointers[0], &actions, &attr, pointers.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  // Once its file holds some of the samples, and long before all (about
  // 90 MB), Ctrl-C.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<off_t> size;
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    size = OutputBeingWritten(pid, dir_);
    // 1 << 20 is 1048576 bytes, a little over one percent of the whole, so the signal arrives in
    // the middle of the writing.
    if (size && *size > (1 << 20)) break;
    // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended. The child
    // is then reaped, and `ended` keeps the code below from signalling a pid that may belong to
    // another process.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(200us);
  }
  if (!ended) {
    ::kill(pid, SIGINT);
    // Ten more seconds than the loop above had, so a slow start still leaves time for the signal
    // to work.
    while (std::chrono::steady_clock::now() < deadline + 10s && !ended) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(1ms);
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end on Ctrl-C";
    }
  }
  // Fails when the program finished early or the deadline passed: either way the signal did not
  // meet a half-written file, and the checks below would prove nothing.
  ASSERT_TRUE(size && *size > (1 << 20)) << "the program ended before it was seen writing";
  // The program must die of the signal itself. An ordinary exit, even with a status such as 130,
  // does not count.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_EQ(ReadFile(dir_ / "s.csv"), kOldSamples);
  EXPECT_EQ(Entries(dir_), (Names{"DIGESTER.DEF", "s.csv"}));
}

TEST_F(OutputFiles, AnEndingSignalRemovesANewFileThatHasItsNameFromTheStart) {
  // Where the system makes no unnamed file, the new one has a name while it
  // is written: the signal's handler removes it before the program dies.
  Write(dir_ / "s.csv", kOldSamples);
  const std::string path = (dir_ / "s.csv").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Set in the child only, so the other tests of this process keep the usual way of making
    // files, and before the OutputFile is made, which is when it matters.
    casedata::test_hooks::SetReplacementHooks({true, nullptr});
    tambro_report::InstallOutputSignals();
    // An exception must not leave the child, which would otherwise go on as a second test runner.
    // It ends in _exit(1), which the parent sees as not killed by a signal.
    try {
      tambro_report::OutputFile samples({"--samples", path, "the samples"});
      samples.stream() << "run,waste.3\n" << std::flush;
      // Three entries are the case, the old samples and the new file. Any other count means the
      // new file has no name, and the child's exit makes the parent's check fail.
      if (Entries(dir_).size() != 3) ::_exit(2);  // the new file, named
      ::raise(SIGTERM);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(ReadFile(dir_ / "s.csv"), kOldSamples);
  EXPECT_EQ(Entries(dir_), (Names{"DIGESTER.DEF", "s.csv"}));
}

// Whether the process `pid` is still there and not yet a zombie.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No such file means that the process has ended and been reaped.
  if (!std::getline(stat, line)) return false;
  // The line reads like "123 (sleep) S 1", the name in parentheses and then the state. The name
  // may hold a parenthesis itself, so the last one counts: here it is at 10 and the state at 12.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(OutputFiles, AnEndingSignalEndsTheGnuplotThatIsDrawing) {
  // The helper runs in a process group of its own, which Ctrl-C at the
  // terminal does not reach: the handler must end it.
  const fs::path pid_file = scratch_ / "helper.pid";
  const pid_t pid = ::fork();
  if (pid == 0) {
    tambro_report::InstallOutputSignals();
    // RunProgram waits for the program it runs, so it needs a thread of its own while the main
    // thread raises the signal.
    std::thread helper([&] {
      platform::ProgramRequest request;
      // $$ is the shell's pid, and exec keeps it, so the number in the file is that of the sleep.
      request.argv = {"/bin/sh", "-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 60"};
      platform::RunProgram(request);
    });
    for (int i = 0; i < 5000 && ReadFile(pid_file).empty(); ++i) std::this_thread::sleep_for(1ms);
    // The helper can write its file before RunProgram, on the other thread,
    // has noted its group: give it that moment on a loaded machine.
    std::this_thread::sleep_for(200ms);
    ::raise(SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  const pid_t helper = std::atoi(ReadFile(pid_file).c_str());
  // atoi gives 0 for an empty file, and kill with pid 0 would signal the whole process group of
  // the test.
  ASSERT_GT(helper, 0) << "the helper never started";
  bool running = true;
  // The helper is a grandchild, which this process cannot wait for, so /proc is asked for up to
  // about five seconds.
  for (int i = 0; i < 5000 && running; ++i) {
    running = Running(helper);
    if (running) std::this_thread::sleep_for(1ms);
  }
  if (running) ::kill(helper, SIGKILL);
  EXPECT_FALSE(running) << "the helper outlived the program";
}

TEST_F(OutputFiles, AFileSizeLimitFailsTheWriteAndLeavesTheOldFile) {
  Write(dir_ / "s.csv", kOldSamples);
  Write(dir_ / "p.svg", "old picture");
  // 100 blocks of 512 bytes: the samples of 3000 runs and their histogram
  // are larger.
  const Refused cases[] = {
      {MonteCarlo("3000", {"--samples", "s.csv"}),
       "tambro-report: --samples s.csv: cannot write the samples: File too large\n"},
      {MonteCarlo("3000", {"--plot", "p.svg"}),
       "tambro-report: --plot p.svg: cannot write the plot: File too large\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    // After -c and its script the next argument becomes $0, here the program, and the rest become
    // "$@". exec keeps the limit of 51200 bytes on the program itself.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 100; exec \"$0\" \"$@\"",
                                     TAMBRO_REPORT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome o = testing_support::RunProgram(argv, dir_, scratch_);
    // Going past the limit also raises SIGXFSZ, whose default action kills. A normal exit with
    // status 1 therefore needs the program not to die of that signal.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(ReadFile(dir_ / "s.csv"), kOldSamples);
    EXPECT_EQ(ReadFile(dir_ / "p.svg"), "old picture");
    EXPECT_EQ(Entries(dir_), (Names{"DIGESTER.DEF", "p.svg", "s.csv"}));
  }
}

TEST_F(OutputFiles, ADirectoryIsFoundBeforeAnyRun) {
  // Each folder holds something, so the listings below show that neither it nor its contents were
  // replaced.
  fs::create_directories(dir_ / "runs" / "in");
  fs::create_directories(dir_ / "p.svg" / "in");
  const Refused cases[] = {
      {MonteCarlo("100", {"--samples", "runs"}),
       "tambro-report: --samples runs: cannot write the samples: Is a directory\n"},
      {MonteCarlo("100", {"--plot", "p.svg"}),
       "tambro-report: --plot p.svg: cannot write the plot: Is a directory\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Entries(dir_ / "runs"), Names{"in"});
    EXPECT_EQ(Entries(dir_ / "p.svg"), Names{"in"});
  }
}

// The program `program` run as the user `uid`, its group `gid` and no other:
// root passes every permission check. The files it prints to are made first;
// what stops it from starting is said on its stderr.
Outcome RunAs(const std::string& program, uid_t uid, gid_t gid,
              const std::vector<std::string>& args, const fs::path& folder,
              const fs::path& scratch) {
  const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers = Pointers(argv);
  // Opened before the fork, with the test's own rights, because the other user may have no access
  // to the scratch folder. The originals close on exec; the copies made by dup2 stay open.
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto fail = [](const std::string& what, int status) {
      const std::string line = what + ": " + std::strerror(errno) + "\n";
      (void)!::write(2, line.data(), line.size());
      ::_exit(status);
    };
    if (::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
    if (::chdir(folder.c_str()) != 0) fail("cannot change to " + folder.string(), 126);
    // The order matters: groups, then group, then user, because after setuid the process no longer
    // has the right to change the other two.
    if (::getuid() != uid &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      fail("cannot become user " + std::to_string(uid), 126);
    }
    ::execv(pointers[0], pointers.data());
    // Reached only if execv failed. 127 for a program that cannot be run and 126 for a failure
    // before it follow the shell's convention.
    fail("cannot run " + program, 127);
  }
  ::close(out_fd);
  ::close(err_fd);
  Outcome outcome;
  int status = 0;
  // A child that was killed or could not be forked leaves the status at its initial value.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

TEST_F(OutputFiles, AFolderOrFileThatMayNotBeWrittenIsFoundBeforeAnyRun) {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (uid == 0) {
    uid = 65534;  // a user that owns nothing here
    gid = 65534;
  }
  // The program's user may read and search every folder, and write none
  // but the sticky one, where the file is root's.
  fs::create_directory(dir_ / "out");
  fs::create_directory(dir_ / "shared");
  Write(dir_ / "s.csv", kOldSamples);
  Write(dir_ / "shared" / "s.csv", kOldSamples);
  const bool root = ::getuid() == 0;
  // mkdtemp makes a folder that only its owner may enter; the other user must get in to read the
  // case.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0555), 0);
  // Putting a new file in place needs only a writable folder. When the test's own user owns the
  // folder, the refusal must come from the mode of the old file.
  ASSERT_EQ(::chmod((dir_ / "s.csv").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 01777), 0);
  ASSERT_EQ(::chmod((dir_ / "shared" / "s.csv").c_str(), 0666), 0);
  if (!root && ::access((dir_ / "out").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "the permission bits do not apply to this user";
  }
  // The build tree may be closed to the other user: it runs a copy.
  const testing_support::ReachableCopy program(TAMBRO_REPORT_BIN);
  if (const std::string why = program.WhyNotRunnableBy(uid, gid); !why.empty()) {
    GTEST_SKIP() << why;
  }

  std::vector<Refused> cases = {
      {MonteCarlo("100", {"--samples", "out/s.csv"}),
       "tambro-report: --samples out/s.csv: cannot write the samples: Permission denied\n"},
      {MonteCarlo("100", {"--samples", "s.csv"}),
       "tambro-report: --samples s.csv: cannot write the samples: Permission denied\n"},
      {MonteCarlo("100", {"--plot", "out/p.svg"}),
       "tambro-report: --plot out/p.svg: cannot write the plot: Permission denied\n"},
  };
  // Another user's file in a sticky folder cannot be replaced, however
  // writable.
  if (root) {
    // Only root can set this up: for an ordinary user the file in the sticky folder would be the
    // user's own, and replacing it allowed.
    cases.push_back({MonteCarlo("100", {"--samples", "shared/s.csv"}),
                     "tambro-report: --samples shared/s.csv: cannot write the samples: Operation "
                     "not permitted\n"});
  }
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = RunAs(program.path(), uid, gid, c.args, dir_, scratch_);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile(dir_ / "s.csv"), kOldSamples);
    EXPECT_EQ(ReadFile(dir_ / "shared" / "s.csv"), kOldSamples);
    EXPECT_TRUE(Entries(dir_ / "out").empty());
    EXPECT_EQ(Entries(dir_ / "shared"), Names{"s.csv"});
  }
  ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0755), 0);
}

// What a child process reports: strings, each after its length.
void Send(int fd, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    // The length allows a part to hold newlines, as printed text and files do: "ran" is sent as
    // "3", a newline and "ran".
    const std::string record = std::to_string(part.size()) + "\n" + part;
    if (!casedata::WriteAll(fd, record)) return;
  }
}
std::vector<std::string> Receive(int fd) {
  std::string all;
  char buffer[4096];
  // Reads until every copy of the pipe's writing end is closed, so the caller must close its own
  // first.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    all.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t line = all.find('\n', at);
    if (line == std::string::npos) break;
    const std::size_t size = std::stoul(all.substr(at, line - at));
    parts.push_back(all.substr(line + 1, size));
    // For "ran" and then "1" the first length ends at 1 and the text starts at 2, so the next
    // record begins at 1 + 1 + 3 = 5.
    at = line + 1 + size;
  }
  return parts;
}

TEST_F(OutputFiles, AFullDiskIsFoundBeforeAnyRun) {
  // A disk of 16 KiB in a mount namespace of a child process, filled up.
  fs::create_directory(dir_ / "full");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string full = (dir_ / "full").string();
    // The mounts are made private before the tmpfs is mounted, so that it stays in the child's
    // namespace and does not appear in the rest of the system. A user without the right to do so
    // gets a skip.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0) {
      Send(fds[1], {"skip", std::string("no tmpfs may be mounted here: ") + std::strerror(errno)});
      ::_exit(0);
    }
    // Written before the filler, which leaves no room for it.
    Write(dir_ / "full" / "s.csv", kOldSamples);
    const int filler = ::open((full + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    // Whole blocks are written until one fails, which is the sign that the disk is full.
    while (casedata::WriteAll(filler, block)) {
    }
    ::close(filler);
    // The program inherits the child's mount namespace and so sees the full disk, which the parent
    // does not: what it left must be read here and sent back.
    const Outcome o = Run(MonteCarlo("100", {"--samples", "full/s.csv"}));
    std::string entries;
    for (const std::string& name : Entries(dir_ / "full")) entries += name + " ";
    Send(fds[1], {"ran", std::to_string(o.status), o.out, o.err, ReadFile(dir_ / "full" / "s.csv"),
                  entries});
    ::umount(full.c_str());
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::vector<std::string> report = Receive(fds[0]);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(report.empty());
  if (report[0] == "skip") GTEST_SKIP() << report.at(1);
  // "ran", the status, stdout, stderr, the bytes of s.csv and the names in the folder, in the
  // order the child sent them.
  ASSERT_EQ(report.size(), 6u);
  EXPECT_EQ(report[1], "1");
  EXPECT_EQ(report[2], "");  // nothing ran
  EXPECT_EQ(report[3],
            "tambro-report: --samples full/s.csv: cannot write the samples: No space left on "
            "device\n");
  EXPECT_EQ(report[4], kOldSamples);
  EXPECT_EQ(report[5], "filler s.csv ");
}

}  // namespace
