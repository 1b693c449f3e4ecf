/*
 * Starts a program on the slave side of a pseudo-terminal and feeds what it writes to the master
 * side into a libvterm emulator, whose screen and pen the query methods read. Nothing runs in the
 * background: output is taken in only while Send or one of the waiting methods runs, so the screen
 * stands still between those calls. WaitUntil is the loop under Pump, TryWaitExit and WaitExit; it
 * calls ReadOutput, which drains the master into Feed. Reap collects the child once and records
 * its status. The master descriptor, the emulator and the child belong to the session until the
 * destructor or CloseMaster lets go of them.
 */
#include "tests/e2e/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "format/utf8.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound of one wait for output, so that predicates about things other
// than the screen (files, the process) are looked at again soon.
constexpr Millis kPollSlice{10};
// How long Send may wait for the program to take its input.
constexpr Millis kSendTimeout{2000};

std::runtime_error SystemError(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

using format::AppendUtf8;

std::string RTrim(std::string s) {
  // For a string of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // everything is erased. "ab  " gives 1 + 1 = 2 and keeps "ab".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int ToPollTimeout(Millis ms) {
  // poll takes a negative timeout as "wait for ever", so a time already past becomes 0.
  return static_cast<int>(std::max<Millis::rep>(0, ms.count()));
}

void CheckPosition(int row, int col) {
  if (row < 1 || row > PtySession::kRows || col < 1 || col > PtySession::kCols) {
    throw std::out_of_range("screen position " + std::to_string(row) + "," + std::to_string(col) +
                            " is outside 25x80");
  }
}

}  // namespace

bool IsDefaultColor(const VTermColor& color) {
  return VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color);
}

std::optional<int> PaletteIndex(const VTermColor& color) {
  // The default flag is looked at first because a default colour also carries an ordinary colour
  // value, which would otherwise be reported as if the program had chosen it.
  if (IsDefaultColor(color) || !VTERM_COLOR_IS_INDEXED(&color)) return std::nullopt;
  return color.indexed.idx;
}

std::optional<std::array<uint8_t, 3>> RgbOf(const VTermColor& color) {
  if (IsDefaultColor(color) || !VTERM_COLOR_IS_RGB(&color)) return std::nullopt;
  return std::array<uint8_t, 3>{color.rgb.red, color.rgb.green, color.rgb.blue};
}

std::vector<std::string> DefaultEnvironment() {
  return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
}

std::string TermiosDifference(const termios& expected, const termios& actual) {
  std::ostringstream out;
  auto flag = [&](const char* name, tcflag_t e, tcflag_t a) {
    // Flag words are printed in hex; the switch back to decimal keeps the c_cc values below
    // readable.
    if (e != a)
      out << name << ": expected 0x" << std::hex << e << " got 0x" << a << std::dec << "; ";
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i]) {
      // cc_t is a character type: without the conversion to int the stream would print raw control
      // characters.
      out << "c_cc[" << i << "]: expected " << int{expected.c_cc[i]} << " got "
          << int{actual.c_cc[i]} << "; ";
    }
  }
  if (cfgetispeed(&expected) != cfgetispeed(&actual) ||
      cfgetospeed(&expected) != cfgetospeed(&actual)) {
    out << "line speed differs; ";
  }
  return out.str();
}

PtySession::PtySession(std::vector<std::string> argv, std::string cwd, std::vector<std::string> env,
                       ChildOptions options) {
  if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");

  // Everything the child needs is made before fork: after it, the child
  // only calls async-signal-safe functions.
  std::vector<char*> child_argv;
  // These pointers refer to the strings in `argv` and `env`, so neither vector may change before
  // execve.
  for (auto& a : argv) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  std::vector<char*> child_env;
  for (auto& e : env) child_env.push_back(e.data());
  child_env.push_back(nullptr);

  vt_ = vterm_new(kRows, kCols);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtySession::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  // Set before the reset below, so that property changes the reset reports already reach
  // OnSetTermProp. The table is a member because libvterm keeps a pointer to it.
  callbacks_.settermprop = &PtySession::OnSetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  // A program that switches to the alternate screen and back must be seen
  // to do so, as on a real terminal.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    const int err = errno;
    // A constructor that throws gets no destructor call, so each failure path here releases by
    // hand what has been acquired so far.
    vterm_free(vt_);
    throw SystemError("openpty", err);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The flag is not copied by dup2, so the started program keeps only descriptors 0, 1 and 2 of
  // the terminal.
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // ReadOutput reads until EAGAIN and Send counts on short writes; with a blocking master both
  // could hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Taken before the fork, while the program cannot have changed the modes yet.
  tcgetattr(slave, &initial_termios_);
  if (!options.typed_ahead.empty()) {
    (void)!write(master_, options.typed_ahead.data(), options.typed_ahead.size());
  }

  // The child reports a failed chdir or exec through this pipe; a
  // successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    close(slave);
    close(master_);
    vterm_free(vt_);
    throw SystemError("pipe2", err);
  }

  pid_ = fork();
  if (pid_ < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    close(slave);
    close(master_);
    vterm_free(vt_);
    throw SystemError("fork", err);
  }
  if (pid_ == 0) {
    close(master_);
    close(report[0]);
    // A new session has no controlling terminal, which TIOCSCTTY requires. It also makes the child
    // the leader of its own process group, so that kill(-pid_) reaches what it starts in that
    // group.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // A test runner may have blocked or ignored signals; the program starts
    // with the defaults a shell would give it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // The calls for SIGKILL and SIGSTOP fail, as their action cannot be changed; the result is
    // ignored for that reason.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    bool ready = true;
    if (options.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Groups go before the user: once setuid has given up root, setgroups and setgid would be
    // refused.
    if (ready && options.gid != static_cast<gid_t>(-1)) {
      ready = setgroups(0, nullptr) == 0 && setgid(options.gid) == 0;
    }
    if (ready && options.uid != static_cast<uid_t>(-1)) ready = setuid(options.uid) == 0;
    if (ready && chdir(cwd.c_str()) == 0) {
      execve(child_argv[0], child_argv.data(), child_env.data());
    }
    // Reached only when a step failed. The `ready` chain stops at the first failure, so errno
    // still belongs to that step.
    err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    // _exit, not exit: the child must not run the test runner's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
  }

  // While the parent held these open, the master would never report its end and the read below
  // would never see the pipe close.
  close(slave);
  close(report[1]);
  int child_err = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // No bytes means that execve succeeded and closed the pipe; otherwise child_err holds the
  // child's errno.
  if (n > 0) {
    Reap(true);
    close(master_);
    vterm_free(vt_);
    throw SystemError("cannot start " + argv[0] + " in " + cwd, child_err);
  }
}

PtySession::~PtySession() {
  if (!reaped_ && pid_ > 0) {
    kill(-pid_, SIGKILL);  // the program's whole process group
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void PtySession::Reap(bool block) {
  // After a successful waitpid the kernel may give the pid to another process, so it is not waited
  // for again.
  if (reaped_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = st;
    // Works after the program has gone because the session still holds the master; after
    // CloseMaster termios_at_exit_ stays zeroed.
    if (master_ >= 0) tcgetattr(master_, &termios_at_exit_);
  }
}

bool PtySession::Exited() {
  Reap(false);
  return reaped_;
}

void PtySession::Send(std::string_view bytes) {
  if (master_ < 0) throw std::logic_error("Send after CloseMaster");
  // One deadline for the whole call: partial progress does not extend it, but it is checked only
  // when a write makes no progress.
  const auto deadline = Clock::now() + kSendTimeout;
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw SystemError("write to pty", errno);
    // The input queue is full: keep reading output so the program can go
    // on and take its input.
    if (Clock::now() >= deadline) throw std::runtime_error("the program takes no input");
    pollfd p{master_, POLLIN | POLLOUT, 0};
    poll(&p, 1, ToPollTimeout(kPollSlice));
    if ((p.revents & POLLIN) != 0) ReadOutput(Millis{0});
  }
}

bool PtySession::ReadOutput(Millis timeout) {
  if (master_ < 0 || master_eof_) return false;
  pollfd p{master_, POLLIN, 0};
  const int r = poll(&p, 1, ToPollTimeout(timeout));
  // True means "not at the end", whether or not anything was read; a timeout and an interrupted
  // poll both land here.
  if (r <= 0) return true;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      Feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // 0 or EIO: every slave descriptor has been closed.
    master_eof_ = true;
    return false;
  }
}

void PtySession::Feed(const char* bytes, std::size_t n) {
  output_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
  // Answers to queries (cursor position, device attributes) go back to the
  // program as a terminal's would.
  if (!replies_.empty() && master_ >= 0) {
    const ssize_t w = write(master_, replies_.data(), replies_.size());
    // A short or refused write leaves the rest queued; it is tried again when the next output
    // arrives.
    if (w > 0) replies_.erase(0, static_cast<std::size_t>(w));
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& done, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto now = Clock::now();
    // One last look, since the condition may have come true between the check above and the
    // deadline.
    if (now >= deadline) return done();
    const auto slice =
        std::min(kPollSlice, std::chrono::duration_cast<Millis>(deadline - now) + Millis{1});
    if (!ReadOutput(slice)) {
      // No more output can come; wait for whatever else `done` looks at.
      poll(nullptr, 0, ToPollTimeout(slice));
    }
  }
}

void PtySession::Pump(Millis duration) {
  WaitUntil([] { return false; }, duration);
}

std::optional<int> PtySession::TryWaitExit(Millis timeout) {
  if (!WaitUntil([this] { return Exited(); }, timeout)) return std::nullopt;
  // Take in what the program wrote last (until the pty reports its end).
  WaitUntil([this] { return master_ < 0 || master_eof_; }, Millis{200});
  return status_;
}

std::optional<int> PtySession::WaitExit(Millis timeout) {
  auto status = TryWaitExit(timeout);
  if (!status) {
    // The status of the killed program is stored by Reap but not returned, so callers can tell a
    // timeout from an exit.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  return status;
}

void PtySession::Resize(int cols, int rows) {
  if (master_ < 0) throw std::logic_error("Resize after CloseMaster");
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) throw SystemError("TIOCSWINSZ", errno);
}

void PtySession::Kill(int sig) {
  // A reaped pid may already belong to another process.
  if (!reaped_) kill(pid_, sig);
}

void PtySession::CloseMaster() {
  if (master_ >= 0) close(master_);
  // -1 marks the terminal as gone: Send, Resize and Termios throw, ReadOutput reports the end, and
  // the destructor does not close it twice.
  master_ = -1;
}

termios PtySession::Termios() const {
  if (master_ < 0) throw std::logic_error("Termios after CloseMaster");
  termios t{};
  if (tcgetattr(master_, &t) != 0) throw SystemError("tcgetattr", errno);
  return t;
}

Millis PtySession::CpuTime() const {
  return CpuTimeOf(pid_);
}

Millis CpuTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error("no /proc entry for the program");
  // Fields after the command name, which is in parentheses and may hold
  // blanks: state is field 3, utime 14, stime 15.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) throw std::runtime_error("short /proc stat line: " + line);
  const long long ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
  const long hz = sysconf(_SC_CLK_TCK);
  // Multiplying first keeps fractions of a second: 7 ticks at 100 per second give 70 ms, not 0.
  return Millis{ticks * 1000 / hz};
}

std::string PtySession::Row(int row) const {
  CheckPosition(row, 1);
  std::string out;
  for (int c = 0; c < kCols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    // 0 is an empty cell; -1 marks the right half of a wide character. Since a wide character adds
    // one character for two cells, and UTF-8 may take several bytes, an offset into the result is
    // not a column.
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(out, cell.chars[i]);
    }
    if (cell.width == 2) ++c;  // the cell right of a wide character is its half
  }
  return out;
}

ScreenCell PtySession::Cell(int row, int col) const {
  CheckPosition(row, col);
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  ScreenCell out;
  // Asked for directly, the right half of a wide character reads as a blank too.
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) {
    out.text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(out.text, cell.chars[i]);
    }
  }
  out.fg = cell.fg;
  out.bg = cell.bg;
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  out.reverse = cell.attrs.reverse != 0;
  out.underline = cell.attrs.underline != 0;
  return out;
}

std::string PtySession::TrimmedScreen() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    if (r > 1) out += '\n';
    out += RTrim(Row(r));
  }
  return out;
}

std::string PtySession::ScreenText() const {
  std::ostringstream out;
  out << "screen (cursor at row " << CursorRow() << ", column " << CursorCol()
      << (cursor_visible_ ? ", visible" : ", hidden") << "):\n";
  for (int r = 1; r <= kRows; ++r) {
    char num[8];
    std::snprintf(num, sizeof num, "%02d|", r);
    out << num << RTrim(Row(r)) << '\n';
  }
  return out.str();
}

std::optional<int> PtySession::FindRow(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    // Rows are searched one at a time and untrimmed: text that wraps onto the next row is not
    // found, and an empty `text` matches row 1.
    if (Row(r).find(text) != std::string::npos) return r;
  }
  return std::nullopt;
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  // libvterm counts from 0, the session from 1.
  return pos.row + 1;
}

int PtySession::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

bool PtySession::PenIsDefault() const {
  VTermValue v{};
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE,
                         VTERM_ATTR_STRIKE}) {
    // VTermValue is a union, so the member read must fit the attribute: boolean for these, number
    // for the underline style, color for the two colours.
    vterm_state_get_penattr(state_, attr, &v);
    if (v.boolean != 0) return false;
  }
  vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v);
  if (v.number != 0) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
  return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

int PtySession::OnSetTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = val->boolean != 0;
  // Nonzero tells libvterm that the property was handled.
  return 1;
}

void PtySession::OnOutput(const char* bytes, std::size_t len, void* user) {
  // Called from inside vterm_input_write, so the answer is only queued here; Feed sends it once
  // the emulator has returned.
  static_cast<PtySession*>(user)->replies_.append(bytes, len);
}

}  // namespace e2e
