/*
 * Puts a program where another user can reach it and asks the system whether that user may run it.
 * The constructor makes the folder and the copy, and the destructor removes both. The question is
 * put by a forked child that takes on the user's identity, and its exit status carries the answer
 * back to the parent.
 */
#include "tests/support/reachable_copy.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

ReachableCopy::ReachableCopy(const fs::path& program) {
  std::string name = (fs::temp_directory_path() / "tambro-program.XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  }
  folder_ = name;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  // mkdtemp makes the folder with mode 0700, which would shut other users out.
  fs::permissions(folder_, open);
  const fs::path copy = folder_ / program.filename();
  fs::copy_file(program, copy);
  fs::permissions(copy, open);
  path_ = copy.string();
}

ReachableCopy::~ReachableCopy() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string ReachableCopy::WhyNotRunnableBy(uid_t uid, gid_t gid) const {
  // A child takes the user's identity and asks; its exit status is the errno.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups go before setuid, which gives up the privilege they need. Status 255 marks this
    // failure.
    if (::getuid() != uid &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(255);
    }
    ::_exit(::access(path_.c_str(), X_OK) == 0 ? 0 : (errno & 0xff));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return "cannot start a process to ask whether user " + std::to_string(uid) + " may run " +
           path_;
  }
  const int code = WEXITSTATUS(status);
  if (code == 0) return "";
  if (code == 255) return "cannot become user " + std::to_string(uid);
  return "user " + std::to_string(uid) + " may not run " + path_ + ": " + std::strerror(code);
}

}  // namespace testing_support
