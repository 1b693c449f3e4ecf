#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// What the signal handlers may touch: plain flags, the wake-up pipe, and the
// saved terminal state for the restore on a crash.
volatile sig_atomic_t g_fatal_signal = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_crash_restore = 0;  // the fields below are valid
int g_wake_pipe[2] = {-1, -1};
int g_in_fd = -1, g_out_fd = -1;
termios g_saved{};
PosixTerminal* g_instance = nullptr;

constexpr char kResetOutput[] = "\x1b[0m\x1b[?25h";
constexpr char kResetColours[] = "\x1b[0m";

void Wake() {
  const int saved_errno = errno;
  const char byte = 0;
  if (g_wake_pipe[1] >= 0) (void)!write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void OnEndSignal(int sig) {
  g_fatal_signal = sig;
  Wake();
}
void OnStop(int) {
  g_stop_requested = 1;
  Wake();
}
void OnContinue(int) {
  g_continued = 1;
  Wake();
}
void OnResize(int) {
  g_resized = 1;
  Wake();
}

// A crash: put the terminal back, then die by the same signal.
void OnCrash(int sig) {
  if (g_crash_restore) {
    (void)!write(g_out_fd, kResetOutput, sizeof kResetOutput - 1);
    tcsetattr(g_in_fd, TCSANOW, &g_saved);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void InstallStopHandler() {
  Install(SIGTSTP, OnStop);
}

void RestoreAtExit() {
  if (g_instance != nullptr) g_instance->Restore();
}

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void DrainWakePipe() {
  char buf[64];
  while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

// Writes everything, without throwing: used on the way out.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PosixTerminal::PosixTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  // A standard stream that was closed becomes /dev/null: closed input then
  // reads as its end, and no descriptor opened later takes its number.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
  in_is_tty_ = isatty(in_fd_) == 1;
  out_is_tty_ = isatty(out_fd_) == 1;
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  g_in_fd = in_fd_;
  g_out_fd = out_fd_;
  signal(SIGPIPE, SIG_IGN);  // a closed output shows as a failed write
  Install(SIGINT, OnEndSignal);
  Install(SIGTERM, OnEndSignal);
  Install(SIGHUP, OnEndSignal);
  Install(SIGQUIT, OnEndSignal);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  InstallStopHandler();
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }
  if (in_is_tty_) {
    if (tcgetattr(in_fd_, &saved_) != 0) {
      throw std::runtime_error(std::string("cannot read the terminal's modes: ") +
                               std::strerror(errno));
    }
    g_saved = saved_;
    EnterRawMode();
    if (!raw_) throw std::runtime_error("cannot set the terminal to read single keys");
  }
  g_instance = this;  // restored at exit from here on
}

PosixTerminal::~PosixTerminal() {
  Restore();
  if (g_instance == this) g_instance = nullptr;
}

void PosixTerminal::EnterRawMode() {
  termios raw = saved_;
  // Keys one at a time without echo; Ctrl-C and Ctrl-Z stay signals.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // tcsetattr succeeds when any one change took effect: check them all.
  g_crash_restore = 1;
  termios now{};
  if (tcsetattr(in_fd_, TCSAFLUSH, &raw) == 0 && tcgetattr(in_fd_, &now) == 0 &&
      (now.c_lflag & (ECHO | ICANON)) == 0 && (now.c_iflag & ICRNL) == 0 && now.c_cc[VMIN] == 1) {
    raw_ = true;
  } else {
    tcsetattr(in_fd_, TCSANOW, &saved_);
    g_crash_restore = 0;
  }
}

void PosixTerminal::Restore() {
  if (out_is_tty_ && dirty_) {
    if (show_cursor_on_exit_) {
      WriteAll(out_fd_, kResetOutput, sizeof kResetOutput - 1);
    } else {
      WriteAll(out_fd_, kResetColours, sizeof kResetColours - 1);
    }
    dirty_ = false;
  }
  if (raw_) {
    g_crash_restore = 0;
    tcsetattr(in_fd_, TCSADRAIN, &saved_);
    raw_ = false;
  }
}

void PosixTerminal::StopForCtrlZ() {
  const bool was_raw = raw_;
  const bool show_cursor = show_cursor_on_exit_;
  dirty_ = true;
  show_cursor_on_exit_ = true;  // the shell gets a visible cursor
  Restore();
  show_cursor_on_exit_ = show_cursor;
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stops here until continued
  InstallStopHandler();
  if (was_raw) {
    tcgetattr(in_fd_, &saved_);  // the shell may have changed the modes meanwhile
    g_saved = saved_;
    EnterRawMode();
  }
  g_continued = 0;
  events_ |= kResumed;
}

void PosixTerminal::HandleSignals() {
  if (g_wake_pipe[0] >= 0) DrainWakePipe();
  if (const int sig = g_fatal_signal; sig != 0) {
    dirty_ = true;
    show_cursor_on_exit_ = true;
    Restore();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);  // only if the signal did not end the program
  }
  if (g_stop_requested) {
    g_stop_requested = 0;
    StopForCtrlZ();
  }
  if (g_continued) {
    // Continued after a stop we did not see coming (SIGSTOP): set up again.
    g_continued = 0;
    if (raw_) EnterRawMode();
    events_ |= kResumed;
  }
  if (g_resized) {
    g_resized = 0;
    events_ |= kResized;
  }
}

std::size_t PosixTerminal::Read(uint8_t* buf, std::size_t n, int timeout_ms) {
  const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    HandleSignals();
    if (events_ != 0) return 0;
    int wait = -1;
    if (deadline >= 0) {
      const long long left = deadline - NowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw InputClosed("Input failed");
    }
    if (ready == 0) return 0;
    if (fds[1].revents != 0) continue;  // a signal: handled at the top
    if (fds[0].revents == 0) continue;
    const ssize_t got = read(in_fd_, buf, n);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw InputClosed("Input ended");
  }
}

void PosixTerminal::Write(std::string_view bytes) {
  dirty_ = true;
  if (!WriteAll(out_fd_, bytes.data(), bytes.size())) throw InputClosed("Output closed");
}

TerminalSize PosixTerminal::Size() {
  winsize ws{};
  if ((ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd_, TIOCGWINSZ, &ws) == 0) &&
      ws.ws_col > 0 && ws.ws_row > 0) {
    return TerminalSize{ws.ws_col, ws.ws_row};
  }
  return TerminalSize{};
}

unsigned PosixTerminal::TakeEvents() {
  HandleSignals();
  const unsigned events = events_;
  events_ = 0;
  return events;
}

void PosixTerminal::Sleep(int ms) {
  const long long deadline = NowMs() + ms;
  for (;;) {
    HandleSignals();
    const long long left = deadline - NowMs();
    if (left <= 0) return;
    pollfd fd{g_wake_pipe[0], POLLIN, 0};
    poll(&fd, g_wake_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left));
  }
}

}  // namespace platform
