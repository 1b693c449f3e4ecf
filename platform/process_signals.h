// The set-up of the whole process, in one place: its signals and its
// standard streams. Handlers only
// record what came and wake the main loop through a pipe; the loop acts on
// it (restores the terminal, stops, repaints, ends).
#pragma once

#include <termios.h>

#include <csignal>

namespace platform {

// The signals that end the program after the terminal is put back.
inline constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The signals of a crash: the terminal is put back, then the program dies by it.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Installs the handlers of the ending signals, Ctrl-Z (SIGTSTP), SIGCONT,
// SIGWINCH, SIGCHLD and the crash signals, and ignores SIGPIPE and SIGXFSZ
// (a closed output or a file size limit shows as a failed write). An ending
// signal or Ctrl-Z that the program was started with ignored (nohup, a shell
// without job control) stays ignored. Harmless when called again.
void InstallProcessSignals();
// Puts back the dispositions that InstallProcessSignals found.
void RestoreProcessSignals();

// Opens /dev/null in the place of a standard stream that was closed: closed
// input then reads as its end, and no file opened later takes its number.
void OpenClosedStandardStreams();

// The read end of the wake-up pipe: readable once a signal was recorded;
// -1 when there is no pipe. DrainSignalWake empties it.
int SignalWakeFd();
void DrainSignalWake();

// The ending signal that came, 0 if none. It stays pending.
int PendingEndSignal();
// Whether Ctrl-Z (SIGTSTP), a continue (SIGCONT), a resize (SIGWINCH) or a
// change of a child (SIGCHLD) came since the last call; each clears its own.
bool TakeStopRequest();
bool TakeContinued();
bool TakeResized();
bool TakeChildChanged();

// Ends the process by `sig` with its default action; exits with 128 + sig
// should that action not end it.
[[noreturn]] void EndBySignal(int sig);

// Stops the process by `sig` (Ctrl-Z's SIGTSTP, or SIGTTIN / SIGTTOU of a
// program in the background at its terminal) with its default action, so
// the shell sees it stopped, and returns once it is continued. A stop asked
// for meanwhile is taken as done.
void StopProcess(int sig = SIGTSTP);

// Sets the modes of the terminal `fd`: retried when a signal interrupts it,
// and read back, since tcsetattr succeeds when any one change took effect.
// Returns whether the terminal has the modes asked for.
bool SetTerminalModes(int fd, const termios& modes);

// What a crash puts back: the modes `modes` on `in_fd`, and a visible
// cursor in the terminal's own colours on `out_fd`.
void SetCrashRestore(int in_fd, int out_fd, const termios& modes);
void ClearCrashRestore();

}  // namespace platform
