// The real terminal: raw mode on stdin, ANSI output on stdout, signals.
#pragma once

#include <termios.h>

#include <string>

#include "platform/terminal.h"

namespace platform {

// Sets the terminal up on construction (throws std::runtime_error when a
// terminal cannot be put into raw mode) and restores it on every way out:
// destruction, exit, a fatal signal, Ctrl-Z (set up again on resume).
//
// Key reads wait in poll(), never spin. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// are recorded by their handler; the next wait restores the terminal and
// re-raises the signal with its default action, so the program ends by it.
// A stdin that is not a terminal is read as it comes, as a stream of keys.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int in_fd = 0, int out_fd = 1);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  std::size_t Read(uint8_t* buf, std::size_t n, int timeout_ms) override;
  void Write(std::string_view bytes) override;
  TerminalSize Size() override;
  unsigned TakeEvents() override;
  void Sleep(int ms) override;
  bool Interactive() const override { return in_is_tty_; }

  // Terminal modes as before, cursor visible, colours reset. Harmless when
  // called twice.
  void Restore();

  // Whether the restore makes the cursor visible (on by default). A program
  // that leaves its page with the cursor hidden turns it off.
  void set_show_cursor_on_exit(bool show) { show_cursor_on_exit_ = show; }

 private:
  void EnterRawMode();
  void HandleSignals();
  void StopForCtrlZ();

  int in_fd_, out_fd_;
  bool in_is_tty_ = false;
  bool out_is_tty_ = false;
  bool raw_ = false;
  bool dirty_ = false;  // output written since the last restore
  bool show_cursor_on_exit_ = true;
  termios saved_{};
  unsigned events_ = 0;
};

}  // namespace platform
