/*
 * Starts the studio as a child process, reads the address and token from the first line it prints,
 * and ends it again by a signal. The free functions do the work on a plain pid, and the process
 * class adds ownership of the child and, in two of its three constructors, of the folder it runs
 * in. A flag shared by the ending methods records that the child has been reaped, so that its pid
 * is not signalled afterwards by the destructor.
 */
#include "tests/support/studio_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "tests/support/program_run.h"

namespace testing_support {

namespace {

StartedStudio Start(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                    platform::ChildStream err) {
  StartedStudio started;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return started;
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.folder = folder.string();
  spec.in = platform::ChildStream::ReadFrom("/dev/null");
  spec.out = platform::ChildStream::Descriptor(out[1]);
  spec.err = std::move(err);
  spec.own_group = true;
  started.pid = platform::StartChild(spec).pid;
  ::close(out[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char c = 0;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    // One byte at a time, so reading stops right at the line end. When the stream ends first, c
    // keeps the last character read, no line end is added below and the pattern cannot match,
    // which leaves the port at 0.
    if (::read(out[0], &c, 1) != 1 || c == '\n') break;
    started.line += c;
  }
  if (c == '\n') started.line += c;
  ::close(out[0]);
  std::smatch m;
  // The line has to match as a whole, its line end included, so a line cut short by the deadline
  // gives no port.
  static const std::regex kLine(
      R"(tambro-studio: serving .* at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
  if (std::regex_match(started.line, m, kLine)) {
    started.port = std::stoi(m[1]);
    started.token = m[2];
  }
  return started;
}

}  // namespace

StartedStudio StartStudio(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::string& err_path) {
  return Start(argv, folder, platform::ChildStream::WriteTo(err_path));
}

StartedStudio StartStudio(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          int err_fd) {
  return Start(argv, folder, platform::ChildStream::Descriptor(err_fd));
}

int EndStudioBy(pid_t pid, int sig, bool& reaped) {
  ::kill(pid, sig);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!platform::ChildHasEnded(pid) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reaped = platform::ChildHasEnded(pid);
  if (!reaped) return -1;
  const platform::ChildEnd e = platform::ReapChild(pid);
  return e.end_signal == 0 ? e.exit_status : -1;
}

std::vector<StudioBuild> StudioBuilds(const std::string& built) {
  const char* instead = std::getenv("TAMBRO_STUDIO");
  std::vector<StudioBuild> builds{
      {"built", instead != nullptr && *instead != '\0' ? std::string(instead) : built}};
  const char* beside = std::getenv("TAMBRO_STUDIO_BESIDE");
  std::string_view rest = beside != nullptr ? beside : "";
  while (!rest.empty()) {
    const std::string_view one = rest.substr(0, rest.find(','));
    // Drops the entry and its comma; min covers the last entry, which has none. From
    // "old=/a,=x,new=/b" come old and new, and "=x" is skipped for its empty name.
    rest.remove_prefix(std::min(rest.size(), one.size() + 1));
    const std::size_t equals = one.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == one.size()) continue;
    builds.push_back({std::string(one.substr(0, equals)), std::string(one.substr(equals + 1))});
  }
  return builds;
}

namespace {

std::filesystem::path NewFolder(const std::string& name) {
  static std::atomic<int> count{0};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (name + "." + std::to_string(::getpid()) + "." + std::to_string(++count));
  // A folder left by an earlier process with the same pid would have the same name.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

StudioProcess::StudioProcess(const std::vector<std::string>& argv, const OwnFolder& own)
    : folder_(NewFolder(own.name)), own_folder_(true) {
  std::filesystem::copy_file(own.case_path, folder_ / "DIGESTER.DEF");
  started_ = StartStudio(argv, folder_, (folder_ / "stderr.txt").string());
}

StudioProcess::StudioProcess(const std::vector<std::string>& argv, const OwnFolder& own, int err_fd)
    : folder_(NewFolder(own.name)), own_folder_(true) {
  std::filesystem::copy_file(own.case_path, folder_ / "DIGESTER.DEF");
  started_ = StartStudio(argv, folder_, err_fd);
}

StudioProcess::StudioProcess(const std::vector<std::string>& argv,
                             const std::filesystem::path& folder, const std::string& err_path)
    : folder_(folder), started_(StartStudio(argv, folder, err_path)) {}

StudioProcess::~StudioProcess() {
  // The studio has to be gone before its folder is removed under it.
  Kill();
  if (own_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string StudioProcess::Log() const {
  return own_folder_ ? ReadFile(folder_ / "stderr.txt") : std::string();
}

int StudioProcess::EndBy(int sig) {
  return EndStudioBy(started_.pid, sig, ended_);
}

void StudioProcess::Kill() {
  // Given -1, kill would signal every process it may reach, and a reaped pid may belong to another
  // process by now.
  if (started_.pid <= 0 || ended_) return;
  ::kill(started_.pid, SIGKILL);
  platform::ReapChild(started_.pid);
  ended_ = true;
}

}  // namespace testing_support
