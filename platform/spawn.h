// Starting the program that sits beside the running one.
#pragma once

#include <string>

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

}  // namespace platform
