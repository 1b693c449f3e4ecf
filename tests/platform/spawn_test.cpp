// A helper program run with its streams fed and collected: pipes that fill
// up, programs that refuse their input, never end, leave children behind or
// cannot be started.
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace {

using namespace std::chrono_literals;
using platform::ProgramOutcome;
using platform::ProgramRequest;
using platform::RunProgram;

// Far more than any run here takes, far less than a program left running.
constexpr auto kHang = 20s;

ProgramRequest Shell(const std::string& script, std::chrono::milliseconds limit = 60s) {
  ProgramRequest request;
  request.argv = {"sh", "-c", script};
  request.time_limit = limit;
  return request;
}

struct Finished {
  ProgramOutcome outcome;
  // The thread that ran it has SIGPIPE neither blocked nor pending after.
  bool sigpipe_clear = false;
};

// RunProgram on a thread of its own, so that a hang fails the test: a run
// that has not come back by kHang ends the test program, the thread being
// stuck. `meanwhile` is called every few milliseconds with that thread.
Finished RunWithin(const ProgramRequest& request,
                   const std::function<void(pthread_t)>& meanwhile = nullptr) {
  std::promise<Finished> done;
  std::future<Finished> result = done.get_future();
  std::thread runner([&] {
    Finished run;
    run.outcome = RunProgram(request);
    sigset_t mask, pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    run.sigpipe_clear = sigismember(&mask, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 0;
    done.set_value(std::move(run));
  });
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (result.wait_for(10ms) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run of '" << request.argv.back() << "' has not come back";
      std::fflush(stdout);
      std::_Exit(1);
    }
    if (meanwhile) meanwhile(runner.native_handle());
  }
  runner.join();
  return result.get();
}

// Whether the process `pid` runs: a zombie left to a parent that does not
// reap does not.
bool Running(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren, 3, ") Z") != 0;
}

// Whether the process `pid` is gone, waiting a while for a kill to take effect.
bool Gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

pid_t PidIn(const std::string& text) {
  return static_cast<pid_t>(std::atol(text.c_str()));
}

std::size_t OpenFds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Every run leaves no descriptor open and no child unreaped.
class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { fds_ = OpenFds(); }
  void TearDown() override {
    EXPECT_EQ(OpenFds(), fds_);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
  }

 private:
  std::size_t fds_ = 0;
};

TEST_F(RunProgramTest, FeedsTheInputWhileTheOutputComesBack) {
  // 3 MB out before it reads a byte of 5 MB in: a deadlock for a writer
  // that blocks.
  std::string input(5'000'000, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 % 251);
  ProgramRequest request = Shell("head -c 3000000 /dev/zero; cat; echo done >&2");
  request.input = input;
  const Finished run = RunWithin(request);
  EXPECT_EQ(run.outcome.failure, "");
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_FALSE(run.outcome.input_refused);
  EXPECT_FALSE(run.outcome.timed_out);
  EXPECT_TRUE(run.outcome.out == std::string(3'000'000, '\0') + input)
      << run.outcome.out.size() << " bytes came back";
  EXPECT_EQ(run.outcome.err, "done\n");
}

TEST_F(RunProgramTest, AProgramThatEndsWithoutReadingRefusesTheInputWithoutSigpipe) {
  // SIGPIPE has its default action here: a write that raised it would end
  // the test program.
  signal(SIGPIPE, SIG_DFL);
  for (const char* script : {"exit 3", "exec 0<&-; sleep 0.2; exit 3"}) {
    SCOPED_TRACE(script);
    ProgramRequest request = Shell(script);
    request.input = std::string(4'000'000, 'x');
    const Finished run = RunWithin(request);
    EXPECT_TRUE(run.outcome.input_refused);
    EXPECT_EQ(run.outcome.exit_status, 3);
    EXPECT_TRUE(run.sigpipe_clear);
  }
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the disposition of the process was changed";
}

TEST_F(RunProgramTest, AProgramThatNeverEndsIsKilledWithItsChildrenAtTheTimeLimit) {
  const Finished run = RunWithin(Shell("sleep 100 & echo $!; wait", 300ms));
  EXPECT_TRUE(run.outcome.timed_out);
  EXPECT_EQ(run.outcome.end_signal, SIGKILL);
  EXPECT_EQ(run.outcome.exit_status, -1);
  const pid_t child = PidIn(run.outcome.out);
  ASSERT_GT(child, 0) << run.outcome.out;
  EXPECT_TRUE(Gone(child));
}

TEST_F(RunProgramTest, ReturnsSoonAfterTheExitThoughAChildHoldsTheOutput) {
  // In its group the child is killed; one in a session of its own is out of
  // reach, and only no longer waited for.
  for (const bool own_session : {false, true}) {
    SCOPED_TRACE(own_session ? "own session" : "same group");
    // The session's number (field 6 of its stat) is its own once setsid has run.
    const std::string child =
        own_session ? "setsid sleep 100 & until [ \"$(cut -d' ' -f6 /proc/$!/stat)\" = $! ]; "
                      "do sleep 0.01; done; "
                    : "sleep 100 & ";
    const Finished run = RunWithin(Shell(child + "echo $!; exit 5"));
    EXPECT_FALSE(run.outcome.timed_out);
    EXPECT_EQ(run.outcome.exit_status, 5);
    const pid_t pid = PidIn(run.outcome.out);
    ASSERT_GT(pid, 0) << run.outcome.out;
    if (own_session) {
      EXPECT_TRUE(Running(pid));
      kill(pid, SIGKILL);
    } else {
      EXPECT_TRUE(Gone(pid));
    }
  }
}

TEST_F(RunProgramTest, ReportsHowTheProgramEnded) {
  struct Case {
    const char* script;
    int exit_status, end_signal;
  };
  for (const Case& c :
       {Case{"echo out; echo err >&2", 0, 0}, Case{"echo out; echo err >&2; exit 7", 7, 0},
        Case{"echo out; echo err >&2; kill -TERM $$", -1, SIGTERM}}) {
    SCOPED_TRACE(c.script);
    const Finished run = RunWithin(Shell(c.script));
    EXPECT_EQ(run.outcome.failure, "");
    EXPECT_EQ(run.outcome.exit_status, c.exit_status);
    EXPECT_EQ(run.outcome.end_signal, c.end_signal);
    EXPECT_FALSE(run.outcome.timed_out);
    EXPECT_FALSE(run.outcome.input_refused);
    EXPECT_EQ(run.outcome.out, "out\n");
    EXPECT_EQ(run.outcome.err, "err\n");
  }
}

TEST_F(RunProgramTest, KeepsTheOutputLimitAndKillsAProgramThatWritesMore) {
  for (const bool to_err : {false, true}) {
    SCOPED_TRACE(to_err ? "stderr" : "stdout");
    ProgramRequest request = Shell(to_err ? "yes >&2" : "yes");
    request.output_limit = 1001;
    const Finished run = RunWithin(request);
    std::string expected;
    while (expected.size() < 1001) expected += "y\n";
    expected.resize(1001);
    EXPECT_EQ(to_err ? run.outcome.err : run.outcome.out, expected);
    EXPECT_EQ(to_err ? run.outcome.out : run.outcome.err, "");
    EXPECT_TRUE(run.outcome.output_over_limit);
    EXPECT_EQ(run.outcome.end_signal, SIGKILL);
  }
}

TEST_F(RunProgramTest, SaysWhyAProgramCannotBeStarted) {
  struct Case {
    std::vector<std::string> argv;
    int failure_errno;
    std::string failure;
  };
  for (const Case& c : {Case{{"/nonexistent/h1-program"}, ENOENT, std::strerror(ENOENT)},
                        Case{{"no-such-program-on-the-path"}, ENOENT, std::strerror(ENOENT)},
                        Case{{"/etc/passwd"}, EACCES, std::strerror(EACCES)},
                        Case{{}, ENOENT, "no program named"}}) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    ProgramRequest request;
    request.argv = c.argv;
    request.input = "ignored";
    const Finished run = RunWithin(request);
    EXPECT_EQ(run.outcome.failure, c.failure);
    EXPECT_EQ(run.outcome.failure_errno, c.failure_errno);
    EXPECT_EQ(run.outcome.exit_status, -1);
  }
}

TEST_F(RunProgramTest, EndRunningProgramsFromASignalHandlerKillsTheProgramAndItsChildren) {
  struct sigaction end {};
  struct sigaction old {};
  end.sa_handler = [](int) { platform::EndRunningPrograms(); };
  sigemptyset(&end.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &end, &old), 0);
  // Once the program has said its child's number, the signal goes to the
  // running thread again and again, into its waits.
  const std::string started =
      ::testing::TempDir() + "spawn_test_started_" + std::to_string(getpid());
  std::remove(started.c_str());
  const Finished run =
      RunWithin(Shell("sleep 100 & echo $! > '" + started + "'; wait"), [&](pthread_t runner) {
        std::error_code error;
        const auto size = std::filesystem::file_size(started, error);
        if (!error && size > 0) pthread_kill(runner, SIGUSR1);
      });
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_FALSE(run.outcome.timed_out);
  EXPECT_EQ(run.outcome.end_signal, SIGKILL);
  std::ifstream file(started);
  pid_t child = 0;
  file >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Gone(child));
  std::remove(started.c_str());
}

// The start that RunProgram, the program beside the running one and the
// tests' runs share, with what they do not use: a working folder, streams
// from and to files, a closed stream.
class StartChildTest : public RunProgramTest {};

TEST_F(StartChildTest, RunsInItsFolderWithStreamsFromFilesAndSigpipeAtItsDefault) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("start_child_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Removed {
    std::filesystem::path folder;
    ~Removed() { std::filesystem::remove_all(folder); }
  } removed{folder};
  std::ofstream(folder / "in.txt") << "the input\n";
  // What the programs here ignore is at its default in the program; what
  // the user's shell ignored (nohup) stays ignored.
  struct sigaction ignore {};
  struct sigaction old_pipe {};
  struct sigaction old_hup {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGHUP, &ignore, &old_hup);
  platform::ChildSpec spec;
  spec.argv = {"sh", "-c",
               "pwd; cat; grep SigIgn /proc/self/status | cut -f2; "
               "if [ -e /proc/$$/fd/2 ]; then echo stderr open; else echo stderr closed; fi; "
               "exit 4"};
  spec.search_path = true;
  spec.folder = folder.string();
  // Relative: taken from its folder, not ours.
  spec.in = platform::ChildStream::ReadFrom("in.txt");
  spec.out = platform::ChildStream::WriteTo("out.txt");
  spec.err = platform::ChildStream::Closed();
  const platform::StartedChild child = platform::StartChild(spec);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  ASSERT_EQ(child.error, 0) << std::strerror(child.error);
  const platform::ChildEnd end = platform::ReapChild(child.pid);
  EXPECT_TRUE(end.known);
  EXPECT_EQ(end.exit_status, 4);
  EXPECT_EQ(end.end_signal, 0);

  std::ifstream out(folder / "out.txt");
  std::string where, input, ignored, stderr_state;
  std::getline(out, where);
  std::getline(out, input);
  std::getline(out, ignored);
  std::getline(out, stderr_state);
  EXPECT_EQ(where, std::filesystem::canonical(folder).string());
  EXPECT_EQ(input, "the input");
  EXPECT_EQ(stderr_state, "stderr closed");
  const unsigned long long ignored_set = std::strtoull(ignored.c_str(), nullptr, 16);
  EXPECT_EQ((ignored_set >> (SIGPIPE - 1)) & 1, 0u) << ignored;
  EXPECT_EQ((ignored_set >> (SIGHUP - 1)) & 1, 1u) << ignored;
}

TEST_F(StartChildTest, SaysWhyAProgramCannotBeStartedAndLeavesNoChild) {
  struct Case {
    const char* what;
    platform::ChildSpec spec;
    int error;
  };
  platform::ChildSpec no_folder;
  no_folder.argv = {"/bin/true"};
  no_folder.folder = "/nonexistent/start-child-folder";
  platform::ChildSpec no_input;
  no_input.argv = {"/bin/true"};
  no_input.in = platform::ChildStream::ReadFrom("/nonexistent/start-child-input");
  platform::ChildSpec bad_descriptor;
  bad_descriptor.argv = {"/bin/true"};
  bad_descriptor.out = platform::ChildStream::Descriptor(-1);
  platform::ChildSpec not_on_path;
  not_on_path.argv = {"no-such-program-on-the-path"};
  not_on_path.search_path = true;
  platform::ChildSpec nothing;
  for (const Case& c :
       {Case{"no folder", no_folder, ENOENT}, Case{"no input", no_input, ENOENT},
        Case{"bad descriptor", bad_descriptor, EBADF}, Case{"not on PATH", not_on_path, ENOENT},
        Case{"no argv", nothing, ENOENT}}) {
    SCOPED_TRACE(c.what);
    const platform::StartedChild child = platform::StartChild(c.spec);
    EXPECT_EQ(child.error, c.error) << std::strerror(child.error);
    EXPECT_EQ(child.pid, -1);
  }
}

}  // namespace
