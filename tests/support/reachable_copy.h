// A copy of a built program that another user may run. The tests that drop
// to another user (root passes every permission check) cannot run the build
// tree's programs when a folder above them is closed to that user, as a
// clone in root's home folder or in a folder made by mktemp -d is.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

class ReachableCopy {
 public:
  // Copies `program` into a fresh folder of mode 0755 under the temporary
  // folder; the folder goes with this object.
  explicit ReachableCopy(const std::filesystem::path& program);
  ~ReachableCopy();
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  // The copy, as a string for an argument vector.
  const std::string& path() const { return path_; }

  // "" when the user `uid` of the group `gid` may run the copy; otherwise
  // why not, for a test to skip with (a temporary folder closed to them).
  std::string WhyNotRunnableBy(uid_t uid, gid_t gid) const;

 private:
  std::filesystem::path folder_;
  std::string path_;
};

}  // namespace testing_support
