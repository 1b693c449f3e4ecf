#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/process_signals.h"

namespace platform {

namespace {

PosixTerminal* g_instance = nullptr;

constexpr char kResetOutput[] = "\x1b[0m\x1b[?25h";
constexpr char kResetColours[] = "\x1b[0m";
// How long the way out waits for a terminal that takes no output.
constexpr int kRestoreWriteTimeoutMs = 500;

void RestoreAtExit() {
  if (g_instance != nullptr) g_instance->Restore();
}

// Writes everything. With a time limit (on the way out) it gives up on a
// terminal that takes nothing for that long; without, only a failure stops
// it. A signal that interrupts the write calls `on_interrupt` first.
template <typename OnInterrupt>
bool WriteAll(int fd, const char* data, std::size_t size, int timeout_ms,
              OnInterrupt on_interrupt) {
  while (size > 0) {
    if (timeout_ms >= 0) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
    }
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        on_interrupt();
        continue;
      }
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

termios RawModes(const termios& saved) {
  termios raw = saved;
  // Keys one at a time without echo; Ctrl-C and Ctrl-Z stay signals.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  // A read never waits: keys are waited for in poll, which a signal wakes.
  // Ctrl-C and Ctrl-Z also empty the terminal's input queue, so a read
  // after poll found a key may find none; it returns 0 then, not blocking
  // with the signal already handled.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

PosixTerminal::PosixTerminal() {
  OpenClosedStandardStreams();
  InstallProcessSignals();
  in_is_tty_ = isatty(in_fd_) == 1;
  out_is_tty_ = isatty(out_fd_) == 1;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }
  if (in_is_tty_) {
    int rc;
    do {
      rc = tcgetattr(in_fd_, &saved_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      throw std::runtime_error(std::string("cannot read the terminal's modes: ") +
                               std::strerror(errno));
    }
  }
  g_instance = this;  // restored at exit from here on
}

PosixTerminal::~PosixTerminal() {
  Restore();
  if (g_instance == this) g_instance = nullptr;
  RestoreProcessSignals();
}

bool PosixTerminal::SetRaw() {
  SetCrashRestore(in_fd_, out_fd_, saved_);
  if (SetTerminalModes(in_fd_, RawModes(saved_))) {
    raw_ = true;
    return true;
  }
  SetTerminalModes(in_fd_, saved_);
  ClearCrashRestore();
  raw_ = false;
  return false;
}

void PosixTerminal::EnterRawMode() {
  if (!in_is_tty_ || raw_) return;
  HandleSignals();  // a signal that came before ends the program here
  if (!SetRaw()) throw std::runtime_error("cannot set the terminal to read single keys");
}

void PosixTerminal::ResetOutput(bool show_cursor) {
  if (out_is_tty_ && dirty_) {
    const char* bytes = show_cursor ? kResetOutput : kResetColours;
    const std::size_t size = show_cursor ? sizeof kResetOutput - 1 : sizeof kResetColours - 1;
    WriteAll(out_fd_, bytes, size, kRestoreWriteTimeoutMs, [] {});
    dirty_ = false;
  }
}

void PosixTerminal::Restore() {
  ResetOutput(show_cursor_on_exit_);
  if (raw_) {
    ClearCrashRestore();
    SetTerminalModes(in_fd_, saved_);
    raw_ = false;
  }
}

void PosixTerminal::EndBySignal(int sig) {
  dirty_ = true;  // whoever wrote last, the cursor is shown again
  ResetOutput(true);
  ClearCrashRestore();
  // Only a program in the foreground may set the modes; one in the
  // background would be stopped for trying.
  if (in_is_tty_ && tcgetpgrp(in_fd_) == getpgrp()) SetTerminalModes(in_fd_, saved_);
  raw_ = false;
  platform::EndBySignal(sig);
}

void PosixTerminal::StopForCtrlZ() {
  const bool was_raw = raw_;
  dirty_ = true;
  ResetOutput(true);  // the shell gets a visible cursor
  if (raw_) {
    ClearCrashRestore();
    SetTerminalModes(in_fd_, saved_);
    raw_ = false;
  }
  StopProcess();  // until continued
  TakeContinued();
  if (was_raw) {
    // The shell may have changed the modes meanwhile: those are the ones
    // to go back to.
    termios now{};
    if (tcgetattr(in_fd_, &now) == 0) saved_ = now;
    SetRaw();
  }
  events_ |= kResumed;
}

void PosixTerminal::HandleSignals() {
  DrainSignalWake();
  if (const int sig = PendingEndSignal(); sig != 0) EndBySignal(sig);
  if (TakeStopRequest()) StopForCtrlZ();
  if (TakeContinued()) {
    // Continued after a stop we did not see coming (SIGSTOP): the shell may
    // have reset the modes; set them up again.
    if (raw_) SetRaw();
    events_ |= kResumed;
  }
  if (TakeResized()) events_ |= kResized;
}

std::size_t PosixTerminal::Read(uint8_t* buf, std::size_t n, int timeout_ms) {
  const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  const int wake_fd = SignalWakeFd();
  for (;;) {
    HandleSignals();
    if (events_ != 0) return 0;
    int wait = -1;
    if (deadline >= 0) {
      const long long left = deadline - NowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, wake_fd >= 0 ? 2 : 1, wait);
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
    // On the terminal in single-key modes 0 bytes is a queue emptied since
    // poll; the end of its input is a hang-up.
    if (got == 0 && raw_ && (fds[0].revents & (POLLHUP | POLLERR)) == 0) continue;
    throw InputClosed("Input ended");
  }
}

void PosixTerminal::Write(std::string_view bytes) {
  dirty_ = true;
  // An ending signal is not kept waiting behind a terminal slow to take output.
  auto end_if_asked = [this] {
    if (const int sig = PendingEndSignal(); sig != 0) EndBySignal(sig);
  };
  if (!WriteAll(out_fd_, bytes.data(), bytes.size(), -1, end_if_asked)) {
    throw InputClosed("Output closed");
  }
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
  const int wake_fd = SignalWakeFd();
  for (;;) {
    HandleSignals();
    const long long left = deadline - NowMs();
    if (left <= 0) return;
    pollfd fd{wake_fd, POLLIN, 0};
    poll(&fd, wake_fd >= 0 ? 1 : 0, static_cast<int>(left));
  }
}

}  // namespace platform
