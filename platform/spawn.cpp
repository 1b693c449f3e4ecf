#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process_signals.h"

namespace platform {

namespace {

// How long the program may take to end once an ending signal was passed on,
// and to stop once Ctrl-Z was.
constexpr int kEndTimeoutMs = 2000;
constexpr int kStopTimeoutMs = 1000;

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
    state = TakeChildChanges(pid, state);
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
    state = TakeChildChanges(pid, state, &stop_signal);
    if (state == ChildState::kEnded) return 0;

    if (const int sig = PendingEndSignal(); sig != 0) {
      // From the terminal it reached the child too; one sent to us alone is
      // passed on. The child puts the terminal back as it ends.
      kill(pid, sig);
      if (state == ChildState::kStopped) kill(pid, SIGCONT);
      if (WaitFor(pid, state, ChildState::kEnded, kEndTimeoutMs) != ChildState::kEnded) {
        kill(pid, SIGKILL);
        ReapChild(pid);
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
  // In this program's group and with its streams: the terminal is theirs.
  ChildSpec spec;
  spec.argv = {name};
  spec.executable = folder + "/" + name;
  const StartedChild child = StartChild(spec);
  if (child.error != 0) {
    return {name + ": " + std::strerror(child.error) + " (looked in " + folder + ")", 0};
  }
  return {"", WaitForChild(child.pid)};
}

namespace {

// The programs RunProgram is running, by the number of their process group
// (their own pid); 0 is a free slot. A program started while all are taken
// is not reached by EndRunningPrograms.
constexpr std::size_t kRunningSlots = 64;
std::atomic<pid_t> g_running[kRunningSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

// How long output is still read once the program has exited and its group
// was killed: what it wrote is in the pipes by then, and what stays open
// longer is held by a process outside its group.
constexpr long long kDrainMs = 200;
// How often to look whether the program has ended, where the kernel gives
// no descriptor to wait on.
constexpr long long kLookMs = 10;
constexpr std::size_t kReadSize = 65536;

// A descriptor of ours, closed at the end of its scope.
class OwnFd {
 public:
  OwnFd() = default;
  explicit OwnFd(int fd) : fd_(fd) {}
  OwnFd(const OwnFd&) = delete;
  OwnFd& operator=(const OwnFd&) = delete;
  ~OwnFd() { Close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);  // not retried: Linux frees the number even on EINTR
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  OwnFd read, write;
};

// A pipe whose ends are closed across exec; only the child's copies, put
// in the place of its standard streams, stay open in it.
bool MakePipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
  return true;
}

// Our end only: the child's end is a separate open file and stays blocking.
void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Blocks SIGPIPE in this thread while it lives, so that a write to a
// program that stopped reading fails with EPIPE instead of ending us. A
// SIGPIPE that such a write left pending is taken before the mask is put
// back; the disposition of the process is never touched.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    // One pending already (blocked by the caller) is the caller's, and
    // ours would merge with it.
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

// Holds the program's group in g_running while it lives.
class RunningSlot {
 public:
  explicit RunningSlot(pid_t group) {
    for (slot_ = 0; slot_ < kRunningSlots; ++slot_) {
      pid_t free = 0;
      if (g_running[slot_].compare_exchange_strong(free, group)) break;
    }
  }
  RunningSlot(const RunningSlot&) = delete;
  RunningSlot& operator=(const RunningSlot&) = delete;
  ~RunningSlot() { Release(); }
  // Before the program is reaped, so that its number is never killed once
  // it may have been given to another process.
  void Release() {
    if (slot_ < kRunningSlots) g_running[slot_].store(0);
    slot_ = kRunningSlots;
  }

 private:
  std::size_t slot_ = kRunningSlots;
};

void KillGroup(pid_t group) {
  kill(-group, SIGKILL);
}

// A descriptor that becomes readable when the program ends; -1 where the
// kernel has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Appends what `fd` has to `text`, up to `limit` bytes in all. Returns false
// once the stream is done: at its end, on an error, or over the limit
// (`over_limit` set).
bool ReadSome(int fd, std::string& text, std::size_t limit, bool& over_limit) {
  char buf[kReadSize];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const auto got = static_cast<std::size_t>(n);
  if (got > limit - std::min(limit, text.size())) {
    text.append(buf, limit - std::min(limit, text.size()));
    over_limit = true;
    return false;
  }
  text.append(buf, got);
  return true;
}

}  // namespace

ProgramOutcome RunProgram(const ProgramRequest& request) {
  ProgramOutcome outcome;
  if (request.argv.empty() || request.argv[0].empty()) {
    outcome.failure = "no program named";
    outcome.failure_errno = ENOENT;
    return outcome;
  }
  Pipe in, out, err;
  if (!MakePipe(in) || !MakePipe(out) || !MakePipe(err)) {
    outcome.failure_errno = errno;
    outcome.failure = std::strerror(errno);
    return outcome;
  }
  SetNonBlocking(in.write.get());
  SetNonBlocking(out.read.get());
  SetNonBlocking(err.read.get());

  // Nothing but the pipes reaches it, and it has a group of its own, so
  // that it and whatever it starts can be killed at once.
  ChildSpec spec;
  spec.argv = request.argv;
  spec.search_path = true;
  spec.in = ChildStream::Descriptor(in.read.get());
  spec.out = ChildStream::Descriptor(out.write.get());
  spec.err = ChildStream::Descriptor(err.write.get());
  spec.own_group = true;
  spec.close_other_descriptors = true;
  const StartedChild child = StartChild(spec);
  in.read.Close();
  out.write.Close();
  err.write.Close();
  if (child.error != 0) {
    outcome.failure_errno = child.error;
    outcome.failure = std::strerror(child.error);
    return outcome;
  }
  const pid_t pid = child.pid;

  RunningSlot running(pid);
  OwnFd ended_fd(OpenPidFd(pid));
  SigpipeBlock sigpipe_block;
  const std::string& input = request.input;
  std::size_t written = 0;
  if (input.empty()) in.write.Close();
  const long long deadline = NowMs() + request.time_limit.count();
  long long drain_until = 0;
  bool ended = false;
  for (;;) {
    if (!ended && ChildHasEnded(pid)) {
      ended = true;
      KillGroup(pid);
      drain_until = NowMs() + kDrainMs;
      if (in.write.open()) {
        outcome.input_refused = true;
        in.write.Close();
      }
    }
    if (ended && !out.read.open() && !err.read.open()) break;
    const long long now = NowMs();
    long long wait = (ended ? drain_until : deadline) - now;
    if (wait <= 0) {
      outcome.timed_out = !ended;
      break;
    }
    if (!ended && !ended_fd.open()) wait = std::min(wait, kLookMs);

    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](const OwnFd& fd, short events) -> pollfd* {
      if (!fd.open()) return nullptr;
      fds[count] = {fd.get(), events, 0};
      return &fds[count++];
    };
    const pollfd* to_in = watch(in.write, POLLOUT);
    const pollfd* from_out = watch(out.read, POLLIN);
    const pollfd* from_err = watch(err.read, POLLIN);
    if (!ended) watch(ended_fd, POLLIN);
    if (poll(fds, count, static_cast<int>(std::min<long long>(wait, 1000000))) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }

    if (to_in != nullptr && to_in->revents != 0) {
      const ssize_t n = write(in.write.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) in.write.Close();
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        if (errno == EPIPE) sigpipe_block.Raised();
        outcome.input_refused = true;
        in.write.Close();
      }
    }
    // A stream over the limit stays open until the group is killed: closed
    // first, the program would die of SIGPIPE, or its shell exit, instead.
    auto take = [&](const pollfd* from, OwnFd& fd, std::string& text) {
      if (from != nullptr && from->revents != 0 &&
          !ReadSome(fd.get(), text, request.output_limit, outcome.output_over_limit) &&
          !outcome.output_over_limit) {
        fd.Close();
      }
    };
    take(from_out, out.read, outcome.out);
    take(from_err, err.read, outcome.err);
    if (outcome.output_over_limit) break;
  }
  // Whatever ended the wait, the program and what it started go now.
  KillGroup(pid);
  running.Release();
  const ChildEnd end = ReapChild(pid);
  outcome.exit_status = end.exit_status;
  outcome.end_signal = end.end_signal;
  return outcome;
}

void EndRunningPrograms() {
  for (std::atomic<pid_t>& slot : g_running) {
    const pid_t group = slot.load();
    if (group > 0) kill(-group, SIGKILL);
  }
}

}  // namespace platform
