/*
 * Answers for a file's version from its stamp alone where that proves the last read still holds,
 * and otherwise calls the reader between two stats. Stamp, version and read time belong together
 * and change only under the mutex, which is not held during the read, so several callers may read
 * at once.
 */
#include "studio/file_watch.h"

#include <sys/stat.h>

#include <utility>

namespace studio {

namespace {

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether `change` came at least `seconds` before `at`.
bool LongBefore(const timespec& change, const timespec& at, long seconds) {
  // A change at 10 s 500 ns with `seconds` 1 counts as long before 11 s 500 ns, but not before 11
  // s 400 ns.
  const time_t settled = change.tv_sec + seconds;
  return settled < at.tv_sec || (settled == at.tv_sec && change.tv_nsec <= at.tv_nsec);
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return dev == other.dev && ino == other.ino && size == other.size && Same(mtime, other.mtime) &&
         Same(ctime, other.ctime);
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  return stamp;
}

timespec FileWatch::RealTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

FileWatch::FileWatch(std::string path, Reader read, Clock now)
    : path_(std::move(path)), read_(std::move(read)), now_(std::move(now)) {}

std::string FileWatch::Version() {
  const std::optional<FileStamp> before = StampOf(path_);
  {
    const std::lock_guard lock(mutex_);
    if (before && stamp_ && *before == *stamp_ &&
        LongBefore(stamp_->ctime, read_at_, kSettledSeconds)) {
      return version_;
    }
  }
  // Taken before the read starts: a later time could make a change that came during the read look
  // settled.
  const timespec at = now_();
  std::string version = read_();
  const std::optional<FileStamp> after = StampOf(path_);
  const std::lock_guard lock(mutex_);
  // A file that changed while it was read is read again next time.
  if (before && after && *before == *after) {
    stamp_ = after;
    version_ = version;
    read_at_ = at;
  } else {
    // With no stamp the next call cannot take the short way, whatever version_ still holds.
    stamp_.reset();
  }
  return version;
}

}  // namespace studio
