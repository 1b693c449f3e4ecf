// The version of the case file for a page that asks every second whether
// it changed: answered from the file's status alone (one stat) while the
// file is as it was when it was last read, else from a read of it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace studio {

// What stat tells of a file that changes when its bytes do: its identity,
// its size, its times of change.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const FileStamp& other) const;
};

// The stamp of the file at `path` (links followed); nothing when it has none.
std::optional<FileStamp> StampOf(const std::string& path);

class FileWatch {
 public:
  // The version of the file from its bytes, read anew; may throw.
  using Reader = std::function<std::string()>;
  // The time now, on the clock the file system stamps files with.
  using Clock = std::function<timespec()>;

  // A file's status changes within the file system's tick only once its
  // last change is this long past: until then it is read at every call.
  static constexpr long kSettledSeconds = 1;

  FileWatch(std::string path, Reader read, Clock now = RealTime);

  // The file's version now. The version last read, without reading, while
  // the file's stamp is the one it had then and its last change (its
  // status change time, which no program can set) came kSettledSeconds
  // before that read began: a write since would have given another stamp.
  // Else read anew. Throws what the reader throws.
  std::string Version();

  static timespec RealTime();

 private:
  std::string path_;
  Reader read_;
  Clock now_;
  std::mutex mutex_;  // guards what follows
  std::optional<FileStamp> stamp_;
  std::string version_;
  timespec read_at_{};
};

}  // namespace studio
