/*
 * Starts child processes with posix_spawn and follows them by pid. The ChildStream makers describe
 * where a standard stream leads; StartChild turns them and the rest of the spec into file actions
 * and attributes, which the child applies in the order they were added before it runs the program.
 * The pid then goes to one of the waiting functions: ReapChild blocks until the end and collects
 * it, ChildHasEnded looks without collecting, and TakeChildChanges polls for stops and continues
 * as well. An end can be collected only once, so the order of these calls matters.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <utility>

extern char** environ;

namespace platform {

ChildStream ChildStream::Descriptor(int fd) {
  ChildStream s;
  s.kind = Kind::kDescriptor;
  s.fd = fd;
  return s;
}

ChildStream ChildStream::ReadFrom(std::string path) {
  ChildStream s;
  s.kind = Kind::kFile;
  s.path = std::move(path);
  s.open_flags = O_RDONLY;
  return s;
}

ChildStream ChildStream::WriteTo(std::string path) {
  ChildStream s;
  s.kind = Kind::kFile;
  s.path = std::move(path);
  s.open_flags = O_WRONLY | O_CREAT | O_TRUNC;
  // Only the owner may read or write a file created here; an existing file is emptied but keeps
  // its mode.
  s.mode = 0600;
  return s;
}

ChildStream ChildStream::Closed() {
  ChildStream s;
  s.kind = Kind::kClosed;
  return s;
}

namespace {

// The spawn's file actions and attributes, destroyed at the end of their
// scope. `error` keeps the first failure of the set-up.
class SpawnSetup {
 public:
  SpawnSetup() {
    Note(posix_spawn_file_actions_init(&actions_));
    Note(posix_spawnattr_init(&attr_));
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }

  void Stream(int target, const ChildStream& s) {
    switch (s.kind) {
      case ChildStream::Kind::kInherited:
        break;
      case ChildStream::Kind::kDescriptor:
        // dup2 clears close-on-exec on the copy, even when it is the same
        // number.
        Note(posix_spawn_file_actions_adddup2(&actions_, s.fd, target));
        break;
      case ChildStream::Kind::kFile:
        Note(posix_spawn_file_actions_addopen(&actions_, target, s.path.c_str(), s.open_flags,
                                              s.mode));
        break;
      case ChildStream::Kind::kClosed:
        Note(posix_spawn_file_actions_addclose(&actions_, target));
        break;
    }
  }
  void Folder(const std::string& folder) {
    Note(posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()));
  }
  // Closes descriptors from 3 up. It has to be added after the streams, whose source descriptors
  // must still be open when they are duplicated.
  void CloseOthers() { Note(posix_spawn_file_actions_addclosefrom_np(&actions_, 3)); }

  // Default actions for what the programs here ignore, no signal blocked,
  // and the group if asked for.
  void Attributes(bool own_group) {
    // An ignored signal stays ignored across exec and the signal mask is inherited, so both are
    // set explicitly for the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
    Note(posix_spawnattr_setsigdefault(&attr_, &defaults));
    sigset_t none;
    sigemptyset(&none);
    Note(posix_spawnattr_setsigmask(&attr_, &none));
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      // Group 0 makes the child the leader of a new group whose number is its own pid.
      Note(posix_spawnattr_setpgroup(&attr_, 0));
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    // The values set above take effect only through their flags.
    Note(posix_spawnattr_setflags(&attr_, static_cast<short>(flags)));
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }
  int error() const { return error_; }

 private:
  void Note(int rc) {
    // The posix_spawn functions return the error number itself and do not set errno.
    if (error_ == 0) error_ = rc;
  }

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  int error_ = 0;
};

}  // namespace

StartedChild StartChild(const ChildSpec& spec) {
  StartedChild started;
  if (spec.argv.empty()) {
    started.error = ENOENT;
    return started;
  }
  const std::string& executable = spec.executable.empty() ? spec.argv[0] : spec.executable;
  if (executable.empty()) {
    started.error = ENOENT;
    return started;
  }

  // The folder first: the stream files are opened from it.
  SpawnSetup setup;
  if (!spec.folder.empty()) setup.Folder(spec.folder);
  // The order counts: with Descriptor(1) as spec.err, errors go where spec.out has just led
  // descriptor 1, not to the parent's own output.
  setup.Stream(0, spec.in);
  setup.Stream(1, spec.out);
  setup.Stream(2, spec.err);
  if (spec.close_other_descriptors) setup.CloseOthers();
  setup.Attributes(spec.own_group);
  if (setup.error() != 0) {
    started.error = setup.error();
    return started;
  }

  // posix_spawn takes the arguments as char*: a copy of them.
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks through PATH only for a name without a slash; posix_spawn takes the name as
  // a path.
  const int rc = spec.search_path ? posix_spawnp(&pid, executable.c_str(), setup.actions(),
                                                 setup.attr(), argv.data(), environ)
                                  : posix_spawn(&pid, executable.c_str(), setup.actions(),
                                                setup.attr(), argv.data(), environ);
  if (rc != 0) {
    started.error = rc;
    return started;
  }
  started.pid = pid;
  return started;
}

ChildEnd ReapChild(pid_t pid) {
  ChildEnd end;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // The wait failed, for example because the child was already collected, so there is no status to
  // decode.
  if (r != pid) return end;
  end.known = true;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.end_signal = WTERMSIG(status);
  return end;
}

bool ChildHasEnded(pid_t pid) {
  for (;;) {
    // Zeroed, because with WNOHANG a child still running gives success too, and si_pid must then
    // differ from `pid`. WNOWAIT leaves an ended child to be collected later by ReapChild.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) return true;  // reaped already (SIGCHLD ignored)
  }
}

// Takes the waiting changes one after another until none is left, so the latest decides: a stop
// followed by a continue gives kRunning, with the stop's signal still in `stop_signal`. Without
// changes the caller's `state` comes back as it was. An end is collected here and its status
// dropped, so a later ReapChild finds no child.
ChildState TakeChildChanges(pid_t pid, ChildState state, int* stop_signal) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
    if (r == 0) return state;
    if (r < 0) {
      if (errno == EINTR) continue;
      return ChildState::kEnded;  // nothing left to wait for
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return ChildState::kEnded;
    if (WIFSTOPPED(status)) {
      state = ChildState::kStopped;
      if (stop_signal != nullptr) *stop_signal = WSTOPSIG(status);
    }
    if (WIFCONTINUED(status)) state = ChildState::kRunning;
  }
}

}  // namespace platform
