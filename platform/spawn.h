// Starting other programs: the one that sits beside the running one, and a
// helper whose input is fed and whose output is collected. Both are started
// and reaped through child_process.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct SiblingRun {
  // Why the program could not be started; "" when it ran, whatever its
  // exit status.
  std::string failure;
  // An ending signal (Ctrl-C, SIGTERM, ...) that came while it ran: it was
  // passed on to the program, which has ended. 0 when none came.
  int end_signal = 0;
};

// Runs the executable `name` from the running program's own folder, directly
// (no shell, no search of PATH or the current folder), with no arguments, and
// waits until it has ended. Meanwhile job control works as for one program:
// on Ctrl-Z it stops first (putting its terminal back), then this program;
// after `fg` both go on, and it is never left stopped. Process signals must
// be set up (InstallProcessSignals).
SiblingRun RunSibling(const std::string& name);

// A helper program to run, and what it is given.
struct ProgramRequest {
  // The program and its arguments, run directly (no shell). argv[0] is
  // looked up on PATH unless it holds a '/'.
  std::vector<std::string> argv;
  // Written to its standard input, which is then closed.
  std::string input;
  // Once this has passed, its whole process group is killed.
  std::chrono::milliseconds time_limit{60000};
  // The bytes kept of its standard output, and as many of its error
  // output; a program that writes more is killed.
  std::size_t output_limit = std::size_t{64} << 20;
};

struct ProgramOutcome {
  // Why it could not be started (the system's text, and its errno); ""
  // and 0 when it was.
  std::string failure;
  int failure_errno = 0;
  bool timed_out = false;
  // It closed its input, or ended, before all of it was written (what it
  // left unread in the pipe counts as taken).
  bool input_refused = false;
  // It wrote more than the output limit and was killed.
  bool output_over_limit = false;
  int exit_status = -1;  // when it exited
  int end_signal = 0;    // when a signal ended it (SIGKILL after a time out)
  std::string out, err;
};

// Runs the program with its standard streams on pipes, in a process group
// of its own, and returns once it has ended and been reaped. Its input and
// its outputs are moved at once, so that no pipe that fills up can block
// either side. Once it has exited (or timed out, or written too much), the
// rest of its group is killed too; output still held open by a process
// outside the group is read a short while longer, then left. A write to a
// program that has stopped reading never raises SIGPIPE in the caller: it
// shows as `input_refused`. Safe to call from several threads at once.
ProgramOutcome RunProgram(const ProgramRequest& request);

// Kills the process group of each program that RunProgram is running now.
// Async-signal-safe: an ending signal's handler calls it so that a helper
// program goes down with this one, its group being out of reach of the
// terminal's Ctrl-C.
void EndRunningPrograms();

}  // namespace platform
