// A descriptor of the case file's code, closed when it goes out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace casedata {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and returns close's result; on Linux the descriptor is gone
  // even when close fails, so it is never closed twice.
  int Close() { return ::close(std::exchange(fd_, -1)); }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace casedata
