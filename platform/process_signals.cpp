#include "platform/process_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// What the handlers may touch: plain flags, the wake-up pipe, and the
// terminal state that a crash puts back.
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_child_changed = 0;
volatile sig_atomic_t g_crash_restore = 0;  // the three below are valid
int g_crash_in_fd = -1;
int g_crash_out_fd = -1;
termios g_crash_modes{};
int g_wake_pipe[2] = {-1, -1};
bool g_installed = false;

constexpr char kVisibleCursorDefaultColours[] = "\x1b[0m\x1b[?25h";

void Wake() {
  const int saved_errno = errno;
  const char byte = 0;
  if (g_wake_pipe[1] >= 0) (void)!write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void OnEndSignal(int sig) {
  // The first one decides how the program ends.
  if (g_end_signal == 0) g_end_signal = sig;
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
void OnChild(int) {
  g_child_changed = 1;
  Wake();
}

// A crash: put the terminal back, then die by the same signal (the handler
// was reset on entry).
void OnCrash(int sig) {
  if (g_crash_restore) {
    (void)!write(g_crash_out_fd, kVisibleCursorDefaultColours,
                 sizeof kVisibleCursorDefaultColours - 1);
    tcsetattr(g_crash_in_fd, TCSANOW, &g_crash_modes);
  }
  raise(sig);
}

// The dispositions found before ours, to put back.
struct Saved {
  int sig;
  struct sigaction action;
};
std::array<Saved, 16> g_saved{};
std::size_t g_saved_count = 0;

void Save(int sig) {
  if (g_saved_count < g_saved.size() &&
      sigaction(sig, nullptr, &g_saved[g_saved_count].action) == 0) {
    g_saved[g_saved_count++].sig = sig;
  }
}

void Install(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // While one handler runs, the others wait: none can see a half-set flag.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = flags;
  Save(sig);
  sigaction(sig, &sa, nullptr);
}

void Ignore(int sig) {
  Save(sig);
  signal(sig, SIG_IGN);
}

bool IgnoredAtStart(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void SetDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         (a.c_cflag & (CSIZE | PARENB)) == (b.c_cflag & (CSIZE | PARENB)) &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

void InstallProcessSignals() {
  if (g_installed) return;
  g_installed = true;
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
  for (int sig : kEndSignals) {
    if (!IgnoredAtStart(sig)) Install(sig, OnEndSignal);
  }
  if (!IgnoredAtStart(SIGTSTP)) Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  Install(SIGCHLD, OnChild);
  for (int sig : kCrashSignals) Install(sig, OnCrash, SA_RESETHAND);
}

void RestoreProcessSignals() {
  if (!g_installed) return;
  while (g_saved_count > 0) {
    const Saved& saved = g_saved[--g_saved_count];
    sigaction(saved.sig, &saved.action, nullptr);
  }
  g_installed = false;
}

void OpenClosedStandardStreams() {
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
}

int SignalWakeFd() {
  return g_wake_pipe[0];
}

void DrainSignalWake() {
  if (g_wake_pipe[0] < 0) return;
  char buf[64];
  while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

int PendingEndSignal() {
  return g_end_signal;
}

namespace {
bool Take(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}
}  // namespace

bool TakeStopRequest() {
  return Take(g_stop_requested);
}
bool TakeContinued() {
  return Take(g_continued);
}
bool TakeResized() {
  return Take(g_resized);
}
bool TakeChildChanged() {
  return Take(g_child_changed);
}

void EndBySignal(int sig) {
  SetDefault(sig);
  Unblock(sig);
  raise(sig);
  _exit(128 + sig);  // only if the signal did not end the program
}

void StopProcess(int sig) {
  struct sigaction dfl {};
  struct sigaction old {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &old);
  Unblock(sig);
  raise(sig);  // stopped here until continued
  // The stop asked for has happened. A Ctrl-Z from here until the handler
  // is back stops the program at once, by the default action.
  g_stop_requested = 0;
  sigaction(sig, &old, nullptr);
}

bool SetTerminalModes(int fd, const termios& modes) {
  // A signal can interrupt the change; a second try settles what the first
  // did not.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int rc;
    do {
      rc = tcsetattr(fd, TCSANOW, &modes);
    } while (rc != 0 && errno == EINTR);
    termios now{};
    int got;
    do {
      got = tcgetattr(fd, &now);
    } while (got != 0 && errno == EINTR);
    if (got == 0 && SameModes(now, modes)) return true;
    if (rc != 0) return false;
  }
  return false;
}

void SetCrashRestore(int in_fd, int out_fd, const termios& modes) {
  g_crash_restore = 0;
  g_crash_in_fd = in_fd;
  g_crash_out_fd = out_fd;
  g_crash_modes = modes;
  g_crash_restore = 1;
}

void ClearCrashRestore() {
  g_crash_restore = 0;
}

}  // namespace platform
