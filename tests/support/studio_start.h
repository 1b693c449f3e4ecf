// tambro-studio started for a test or a benchmark, with what its first line
// says.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct StartedStudio {
  pid_t pid = -1;     // in a process group of its own; -1 when it did not start
  std::string line;   // the line it printed, with its line end
  int port = 0;       // of the line; 0 when the line is not the expected one
  std::string token;  // of the line
};

// Starts `argv` (the program and its arguments) in `folder`, with no input
// and its standard error into `err_path`, and waits up to 10 s for the
// line it prints once it listens.
StartedStudio StartStudio(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::string& err_path);

// Sends `sig` to the studio `pid` and waits up to 10 s for its end: its
// exit status, or -1 when a signal ended it or it has not ended. Once it has
// ended it is reaped, and `reaped` says so.
int EndStudioBy(pid_t pid, int sig, bool& reaped);

}  // namespace testing_support
