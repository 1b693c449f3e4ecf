#include "platform/spawn.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/process_signals.h"

extern char** environ;

namespace platform {

namespace {

// How long the program may take to end once an ending signal was passed on,
// and to stop once Ctrl-Z was.
constexpr int kEndTimeoutMs = 2000;
constexpr int kStopTimeoutMs = 1000;

enum class ChildState { kRunning, kStopped, kEnded };

// Takes in what the child did since the last look; `stop_signal` is set to
// the signal of its latest stop. Once it has ended it is reaped, and its
// number must not be used again.
ChildState Look(pid_t pid, ChildState state, int* stop_signal = nullptr) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
    if (r == 0) return state;
    if (r < 0) {
      if (errno == EINTR) continue;
      return ChildState::kEnded;  // nothing left to wait for
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return ChildState::kEnded;
    if (WIFSTOPPED(status)) {
      state = ChildState::kStopped;
      if (stop_signal != nullptr) *stop_signal = WSTOPSIG(status);
    }
    if (WIFCONTINUED(status)) state = ChildState::kRunning;
  }
}

// Sleeps until a signal comes (SIGCHLD among them) or `timeout_ms` passes.
void WaitForSignal(int timeout_ms) {
  pollfd p{SignalWakeFd(), POLLIN, 0};
  // Without a wake-up pipe, look again every so often.
  if (p.fd < 0) timeout_ms = timeout_ms < 0 ? 50 : std::min(timeout_ms, 50);
  poll(&p, p.fd >= 0 ? 1 : 0, timeout_ms);
  DrainSignalWake();
}

// Waits up to `timeout_ms` for the child to reach `wanted` or to end.
ChildState WaitFor(pid_t pid, ChildState state, ChildState wanted, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    state = Look(pid, state);
    if (state == wanted || state == ChildState::kEnded) return state;
    const long long left = deadline - NowMs();
    if (left <= 0) return state;
    WaitForSignal(static_cast<int>(left));
  }
}

int WaitForChild(pid_t pid) {
  ChildState state = ChildState::kRunning;
  int stop_signal = 0;
  for (;;) {
    TakeChildChanged();
    state = Look(pid, state, &stop_signal);
    if (state == ChildState::kEnded) return 0;

    if (const int sig = PendingEndSignal(); sig != 0) {
      // From the terminal it reached the child too; one sent to us alone is
      // passed on. The child puts the terminal back as it ends.
      kill(pid, sig);
      if (state == ChildState::kStopped) kill(pid, SIGCONT);
      if (WaitFor(pid, state, ChildState::kEnded, kEndTimeoutMs) != ChildState::kEnded) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      return sig;
    }

    if (TakeStopRequest()) {
      // Ctrl-Z: the child stops first, so that it has put the terminal back
      // before the shell, which sees only this program, takes it over.
      if (state == ChildState::kRunning) {
        kill(pid, SIGTSTP);  // a no-op when the terminal sent it one too
        state = WaitFor(pid, state, ChildState::kStopped, kStopTimeoutMs);
      }
      StopProcess();
      TakeContinued();
      if (state == ChildState::kEnded) return 0;
      kill(pid, SIGCONT);
      continue;
    }

    if (state == ChildState::kStopped) {
      if (stop_signal == SIGTTIN || stop_signal == SIGTTOU) {
        // It met the terminal from the background (started with `&`, or
        // put there with `bg`): this program stops the same way, so that
        // the shell says so, and both go on with `fg`.
        StopProcess(stop_signal);
        TakeContinued();
      }
      // Otherwise it stopped while this program runs: its own stop came
      // after the shell had continued us both. Go on, as the user asked
      // with `fg`.
      kill(pid, SIGCONT);
    }
    TakeContinued();
    TakeResized();
    WaitForSignal(-1);
  }
}

// The folder of the running executable, from /proc/self/exe.
std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

SiblingRun RunSibling(const std::string& name) {
  if (const int sig = PendingEndSignal(); sig != 0) return {"", sig};
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {name + ": cannot find the folder of this program", 0};
  const std::string path = folder + "/" + name;

  // The child starts with the default action for what this program ignores
  // (handlers are reset by exec anyway), and no signal blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string arg0 = name;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {name + ": " + std::strerror(rc) + " (looked in " + folder + ")", 0};
  return {"", WaitForChild(pid)};
}

}  // namespace platform
