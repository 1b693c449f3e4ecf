// The real terminal: raw mode on stdin, ANSI output on stdout, signals.
#pragma once

#include <termios.h>

#include <string>

#include "platform/terminal.h"

namespace platform {

// Saves the terminal's modes and sets up the process's signals on
// construction (throws std::runtime_error when the modes of a terminal
// cannot be read); EnterRawMode then sets the terminal to read single keys.
// The modes are put back on every way out: destruction, exit, an ending
// signal, a crash, Ctrl-Z (set up again on resume).
//
// Key reads wait in poll(), never spin. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// are recorded by their handler; the next wait restores the terminal and
// re-raises the signal with its default action, so the program ends by it.
// A stdin that is not a terminal is read as it comes, as a stream of keys.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Keys one at a time, without echo; Ctrl-C and Ctrl-Z stay signals. Keys
  // typed before stay to be read. Throws std::runtime_error when the
  // terminal refuses. Nothing to do when stdin is not a terminal.
  void EnterRawMode();

  std::size_t Read(uint8_t* buf, std::size_t n, int timeout_ms) override;
  void Write(std::string_view bytes) override;
  TerminalSize Size() override;
  unsigned TakeEvents() override;
  void Sleep(int ms) override;
  bool Interactive() const override { return in_is_tty_; }

  // Terminal modes as before, cursor visible, colours reset. Harmless when
  // called twice.
  void Restore();

  // Puts the terminal back as it was found (whoever changed it since, such
  // as a program run meanwhile), cursor visible, and ends the program by
  // `sig`.
  [[noreturn]] void EndBySignal(int sig);

  // Whether the restore makes the cursor visible (on by default). A program
  // that leaves its page with the cursor hidden turns it off.
  void set_show_cursor_on_exit(bool show) { show_cursor_on_exit_ = show; }

 private:
  bool SetRaw();
  void HandleSignals();
  void StopForCtrlZ();
  void ResetOutput(bool show_cursor);

  const int in_fd_ = 0;   // stdin
  const int out_fd_ = 1;  // stdout
  bool in_is_tty_ = false;
  bool out_is_tty_ = false;
  bool raw_ = false;
  bool dirty_ = false;  // output written since the last restore
  bool show_cursor_on_exit_ = true;
  termios saved_{};
  unsigned events_ = 0;
};

}  // namespace platform
