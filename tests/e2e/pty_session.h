// A program run in a pseudo-terminal of 80x25, its output read into a
// terminal emulator (libvterm), so a test can type keys and read back the
// screen, the cursor and the terminal modes as a user's terminal has them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using Millis = std::chrono::milliseconds;

// One cell of the emulated screen.
struct ScreenCell {
  std::string text;  // the character as UTF-8; " " for an empty cell
  VTermColor fg{};
  VTermColor bg{};
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// The colour helpers tell apart what the program asked for: the terminal's
// default, an entry of the indexed palette (0-255), or a direct RGB colour.
bool IsDefaultColor(const VTermColor& color);
std::optional<int> PaletteIndex(const VTermColor& color);
std::optional<std::array<uint8_t, 3>> RgbOf(const VTermColor& color);

// The environment a session gets unless told otherwise.
std::vector<std::string> DefaultEnvironment();

// How the program's process is set up before it starts.
struct ChildOptions {
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE, in bytes
  uid_t uid = static_cast<uid_t>(-1);      // run as this user and group when set
  gid_t gid = static_cast<gid_t>(-1);
  std::string typed_ahead;  // keys already typed when the program starts
};

// User plus system CPU time that process `pid` has used so far.
Millis CpuTimeOf(pid_t pid);

// The termios fields a program may change, compared one by one; "" when
// equal, otherwise the names of the fields that differ with both values.
std::string TermiosDifference(const termios& expected, const termios& actual);

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Starts argv[0] (a path; no PATH search, no shell) with the given
  // arguments in `cwd`, its stdin, stdout and stderr the slave of a new
  // pty that is its controlling terminal. Throws std::runtime_error when
  // the pty cannot be made or the program cannot be started.
  PtySession(std::vector<std::string> argv, std::string cwd,
             std::vector<std::string> env = DefaultEnvironment(), ChildOptions options = {});
  // Kills the program (and its process group) if it still runs and reaps it.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }

  // Types `bytes` at the terminal.
  void Send(std::string_view bytes);

  // Reads the program's output into the emulator until `done` holds or
  // `timeout` has passed; returns the final value of `done`.
  bool WaitUntil(const std::function<bool()>& done, Millis timeout);
  // Reads the program's output for `duration` (for checks that something
  // does not happen).
  void Pump(Millis duration);

  // The screen, rows and columns from 1.
  std::string Row(int row) const;  // all 80 cells as UTF-8, empty ones blank
  ScreenCell Cell(int row, int col) const;
  // All rows with trailing blanks removed, joined by '\n' (no final '\n').
  std::string TrimmedScreen() const;
  // The screen with row numbers and the cursor, for failure messages.
  std::string ScreenText() const;
  // The first row (1-25) whose text contains `text`, if any.
  std::optional<int> FindRow(std::string_view text) const;

  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return alt_screen_; }
  // True when the pen for new text has no attributes and default colours.
  bool PenIsDefault() const;

  // The modes of the pty now, and as they were before the program started.
  termios Termios() const;
  const termios& InitialTermios() const { return initial_termios_; }
  // The modes at the moment the program's end was seen: what the shell that
  // started it would find, before anything it left running could change them.
  const termios& TermiosAtExit() const { return termios_at_exit_; }

  // Every byte the program has written so far, as it came.
  const std::string& Output() const { return output_; }
  // Whether every holder of the terminal has closed it (the program and
  // whatever it started have ended).
  bool OutputEnded() const { return master_eof_; }

  // Gives the terminal a new size, as a user resizing the window does: the
  // program is told by SIGWINCH. The emulated screen stays 80x25.
  void Resize(int cols, int rows);

  void Kill(int sig);
  // Closes the master side: the program's terminal hangs up.
  void CloseMaster();

  // Waits up to `timeout` for the program to end while reading its output,
  // and returns its raw wait status; nullopt if it still runs (it is left
  // running).
  std::optional<int> TryWaitExit(Millis timeout);
  // Like TryWaitExit, but a program that has not ended in time is killed
  // with SIGKILL and reaped, and nullopt is returned.
  std::optional<int> WaitExit(Millis timeout);
  bool Exited();

  // User plus system CPU time the program has used so far.
  Millis CpuTime() const;

 private:
  // Reads what is available within `timeout` into the emulator. Returns
  // false once the master side has reached its end.
  bool ReadOutput(Millis timeout);
  void Feed(const char* bytes, std::size_t n);
  void Reap(bool block);

  static int OnSetTermProp(VTermProp prop, VTermValue* val, void* user);
  static void OnOutput(const char* bytes, std::size_t len, void* user);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int master_ = -1;
  bool master_eof_ = false;
  termios initial_termios_{};
  termios termios_at_exit_{};

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  std::string replies_;  // answers of the emulator to queries, not yet sent
  std::string output_;
};

}  // namespace e2e
