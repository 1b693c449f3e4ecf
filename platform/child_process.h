// Starting a program as a child process, and waiting for it: the one place
// that builds a posix_spawn and reaps what it started. The helper programs,
// the program beside the running one and the tests' runs of the built
// programs all start theirs here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Where one standard stream of the child comes from.
struct ChildStream {
  enum class Kind { kInherited, kDescriptor, kFile, kClosed };
  Kind kind = Kind::kInherited;  // ours, as it is
  int fd = -1;                   // kDescriptor: ours, put in the stream's place
  std::string path;              // kFile: opened in the child
  int open_flags = 0;            // kFile
  mode_t mode = 0;               // kFile, when it is created

  // A descriptor of ours (a pipe's end, say); it may be close-on-exec.
  static ChildStream Descriptor(int fd);
  // A file opened for reading, or written afresh (created 0600, emptied).
  static ChildStream ReadFrom(std::string path);
  static ChildStream WriteTo(std::string path);
  // The child starts with the stream closed.
  static ChildStream Closed();
};

// A program to start, and how.
struct ChildSpec {
  // Its arguments, argv[0] first, and the executable: argv[0] when
  // `executable` is "". Run directly, with no shell; with `search_path` one
  // that holds no '/' is looked up on PATH.
  std::vector<std::string> argv;
  std::string executable;
  bool search_path = false;
  // Its working folder; "" keeps ours. Files of its streams are opened
  // there, so a relative path is taken from it.
  std::string folder;
  ChildStream in, out, err;
  // A process group of its own (the group's number is its pid), so that it
  // and whatever it starts can be signalled at once, out of reach of the
  // terminal's Ctrl-C.
  bool own_group = false;
  // Close every descriptor above the standard streams, even one another
  // thread opened without close-on-exec.
  bool close_other_descriptors = false;
};

struct StartedChild {
  pid_t pid = -1;
  // Why it could not be started (an errno: the program's, its folder's or
  // a stream file's); 0 when it was.
  int error = 0;
};

// Starts the program. Whatever this process ignores or blocks, it starts as
// any program started afresh: SIGPIPE and SIGXFSZ (which the programs here
// ignore) at their default action, and no signal blocked. Other signal
// dispositions are inherited, so that one ignored by the user's shell (nohup)
// stays ignored. Safe to call from several threads at once.
StartedChild StartChild(const ChildSpec& spec);

// How a child ended.
struct ChildEnd {
  // False when it had been reaped already (by the system, when SIGCHLD is
  // ignored): how it ended is lost.
  bool known = false;
  int exit_status = -1;  // when it exited
  int end_signal = 0;    // when a signal ended it
};

// Waits until the child has ended and reaps it; a signal that interrupts
// the wait does not end it. Its number must not be used afterwards.
ChildEnd ReapChild(pid_t pid);

// Whether the child has ended, without reaping it: while it is a zombie its
// number, and its group's, cannot be given to another process. True as well
// when there is nothing left to wait for.
bool ChildHasEnded(pid_t pid);

enum class ChildState { kRunning, kStopped, kEnded };

// Takes in what the child did since the last look, without blocking: its
// stops, continues and end, from `state` as last seen. `stop_signal` is set
// to the signal of its latest stop. Once it has ended it is reaped, and its
// number must not be used again.
ChildState TakeChildChanges(pid_t pid, ChildState state, int* stop_signal = nullptr);

}  // namespace platform
