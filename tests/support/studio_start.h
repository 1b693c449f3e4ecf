// tambro-studio started for a test or a benchmark, with what its first line
// says, and a studio that runs as long as its owner.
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
// The same with its standard error into the descriptor `err_fd` of ours (a
// pipe's end, say).
StartedStudio StartStudio(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          int err_fd);

// Sends `sig` to the studio `pid` and waits up to 10 s for its end: its
// exit status, or -1 when a signal ended it or it has not ended. Once it has
// ended it is reaped, and `reaped` says so.
int EndStudioBy(pid_t pid, int sig, bool& reaped);

// A tambro-studio program that a benchmark measures, by the name its
// figures are shown with.
struct StudioBuild {
  std::string name;
  std::string path;
};
// The builds to measure: "built" (`built`, or the program $TAMBRO_STUDIO
// names instead), then each NAME=PATH of $TAMBRO_STUDIO_BESIDE (separated by
// commas), measured in the same run to compare with.
std::vector<StudioBuild> StudioBuilds(const std::string& built);

// A folder of its own for a studio, under the temporary folder, named after
// `name`, holding a copy of `case_path` as DIGESTER.DEF.
struct OwnFolder {
  std::string name;
  std::filesystem::path case_path;
};

// A tambro-studio that runs as long as this object: started by `argv` (the
// program and its arguments), killed and reaped at the end if it still runs.
class StudioProcess {
 public:
  // In a folder of its own, with its standard error in stderr.txt there;
  // the folder is removed at the end.
  StudioProcess(const std::vector<std::string>& argv, const OwnFolder& own);
  // In `folder`, which stays; its standard error into `err_path`.
  StudioProcess(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                const std::string& err_path);
  // In a folder of its own, with its standard error into the descriptor
  // `err_fd` of ours.
  StudioProcess(const std::vector<std::string>& argv, const OwnFolder& own, int err_fd);
  ~StudioProcess();
  StudioProcess(const StudioProcess&) = delete;
  StudioProcess& operator=(const StudioProcess&) = delete;

  const StartedStudio& started() const { return started_; }
  const std::filesystem::path& folder() const { return folder_; }
  // What it wrote on standard error, in a folder of its own.
  std::string Log() const;
  // Sends `sig` and waits up to 10 s for the end: the exit status, or -1.
  int EndBy(int sig);
  // SIGKILL, and the end reaped; nothing once it has ended.
  void Kill();

 private:
  std::filesystem::path folder_;
  bool own_folder_ = false;
  StartedStudio started_;
  bool ended_ = false;
};

}  // namespace testing_support
