#include "casedata/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "casedata/file_descriptor.h"

namespace casedata {
namespace {

using Kind = ReplacementFileError::Kind;

constexpr int kMaxLinkHops = 40;

constexpr std::string_view kTempChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

test_hooks::ReplacementHooks g_hooks;

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// A failure with `error` before the target is known.
[[noreturn]] void Fail(int error, const std::string& path) {
  throw ReplacementFileError(Kind::kFailed, error, path, false, std::strerror(error));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the unnamed file `fd` can be given a name later (through /proc).
bool CanBeNamed(int fd) {
  return ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0;
}

// Gives the unnamed file `fd` a name made from `pattern` (its XXXXXX replaced
// by random characters), one that no file has yet; "" with `error` set when
// it cannot.
std::string LinkUnderUniqueName(int fd, const std::string& pattern, int& error) {
  std::random_device random;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = pattern;
    for (std::size_t i = candidate.size() - 6; i < candidate.size(); ++i) {
      candidate[i] = kTempChars[random() % kTempChars.size()];
    }
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return candidate;
    }
    if (errno != EEXIST) {
      error = errno;
      return "";
    }
  }
  error = EEXIST;
  return "";
}

// Marks the new file as a live replacement's until it is renamed (the lock
// goes with the last descriptor), so that the leftover sweep of another
// leaves it. False when another process holds the file already; a file
// system without locks leaves the file unguarded, as it would be anyway.
bool LockNewFile(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// A new file under a temporary name from the start, for systems that cannot
// make an unnamed one: made, locked and checked to be still there, since the
// sweep of another replacement may take a file for a leftover in the moment
// before it is locked (and remove it). -1 with errno set when no file can be
// made.
int OpenNamedNewFile(const std::string& pattern, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = pattern;
    FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0) {
      temp.clear();
      return -1;
    }
    struct stat opened, named;
    if (LockNewFile(file.get()) && ::fstat(file.get(), &opened) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && SameFile(opened, named)) {
      return file.Release();
    }
    // The sweep that holds this name removes it; another name is tried.
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

std::string ReadLinkAt(int fd, const std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
  if (n < 0) Fail(errno, path);
  if (static_cast<std::size_t>(n) >= buffer.size()) Fail(ENAMETOOLONG, path);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The rule of the kernel's fs.protected_symlinks: in a sticky folder that
// others may write, anyone may have put the link there, so it is followed
// only when it belongs to the user or to the folder's owner.
void CheckLinkMayBeFollowed(const struct stat& link, const std::string& link_path) {
  struct stat folder;
  if (::stat(FolderOf(link_path).c_str(), &folder) != 0) Fail(errno, link_path);
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
    throw ReplacementFileError(
        Kind::kLinkRefused, 0, link_path, false,
        std::filesystem::path(link_path).filename().string() +
            ": not following a link owned by another user in a shared folder");
  }
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether `entry` is a name a replacement of `base` gives its new file: a
// dot, the name, a dot and six characters of the random set.
bool IsTempName(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + 8 || entry[0] != '.' || entry.substr(1, base.size()) != base ||
      entry[base.size() + 1] != '.') {
    return false;
  }
  return std::all_of(entry.end() - 6, entry.end(),
                     [](char ch) { return kTempChars.find(ch) != std::string_view::npos; });
}

bool IsOwnLeftover(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Removes the new files that earlier replacements of `base` left in `dir`
// when they were killed before renaming them: regular files of the user's
// own, with one name, that no live replacement holds locked. Each is locked
// before it is removed, and removed only if its name still leads to the
// file locked. Removing them is tidying: a leftover that cannot be removed
// stays for a later replacement.
void RemoveLeftovers(const std::string& dir, const std::string& base) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
  if (!folder) return;
  const int dir_fd = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    const char* file = entry->d_name;
    if (!IsTempName(file, base)) continue;
    struct stat before, locked, now;
    if (::fstatat(dir_fd, file, &before, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnLeftover(before)) {
      continue;
    }
    FileDescriptor leftover(
        ::openat(dir_fd, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (leftover.get() < 0 || ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstat(leftover.get(), &locked) != 0 || !IsOwnLeftover(locked) ||
        ::fstatat(dir_fd, file, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(locked, now)) {
      continue;
    }
    ::unlinkat(dir_fd, file, 0);
  }
}

// Makes the rename durable. The new file is in place by now, so a folder
// that cannot be opened for reading, or a file system that cannot sync a
// folder, is no failure.
int SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  FileDescriptor folder(fd);
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

ReplacementFileError::ReplacementFileError(Kind kind, int error, std::string target,
                                           bool target_exists, const std::string& what)
    : std::runtime_error(what),
      kind_(kind),
      error_(error),
      target_(std::move(target)),
      target_exists_(target_exists) {}

std::string ReplacementFileError::folder() const {
  return FolderOf(target_);
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string ReplacementTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    FileDescriptor node(::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (node.get() < 0) {
      if (errno == ENOENT) return current;  // a new file, or where a dangling link points
      Fail(errno, current);
    }
    struct stat st;
    if (::fstat(node.get(), &st) != 0) Fail(errno, current);
    if (!S_ISLNK(st.st_mode)) return current;
    CheckLinkMayBeFollowed(st, current);
    const std::string link = ReadLinkAt(node.get(), current);
    current = link.starts_with('/') ? link : JoinPath(FolderOf(current), link);
  }
  Fail(ELOOP, path);
}

ReplacementFile::ReplacementFile(const std::string& path) : target_(ReplacementTarget(path)) {
  const std::string dir = FolderOf(target_);
  const std::string base = std::filesystem::path(target_).filename().string();

  // Of an existing file's mode only the permission bits carry over: a
  // replacement makes no set-user-ID or set-group-ID file.
  struct stat st;
  mode_t mode = 0666 & ~CurrentUmask();
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
    target_exists_ = true;
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    Fail(errno);
  }

  RemoveLeftovers(dir, base);

  // Unnamed where the system can make one and name it later, else named
  // from the start. A folder that refuses the one refuses the other.
  pattern_ = JoinPath(dir, "." + base + ".XXXXXX");
  if (!g_hooks.named_new_file_only) {
    FileDescriptor unnamed(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (unnamed.get() >= 0 && CanBeNamed(unnamed.get())) {
      fd_ = unnamed.Release();
      unnamed_ = true;
    } else if (unnamed.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      if (errno != EACCES && errno != EPERM) Fail(errno);
      throw ReplacementFileError(Kind::kCannotCreate, errno, target_, target_exists_,
                                 std::strerror(errno));
    }
  }
  if (fd_ < 0) {
    fd_ = OpenNamedNewFile(pattern_, name_);
    if (fd_ < 0) {
      if (errno != EACCES && errno != EPERM) Fail(errno);
      throw ReplacementFileError(Kind::kCannotCreate, errno, target_, target_exists_,
                                 std::strerror(errno));
    }
  }
  // No other process can reach an unnamed file yet; a named one is locked.
  if (unnamed_) LockNewFile(fd_);
  if (::fchmod(fd_, mode) != 0) {
    const int error = errno;
    Discard();
    Fail(error);
  }
}

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::Discard() {
  if (fd_ < 0) return;
  if (!name_.empty()) ::unlink(name_.c_str());
  ::close(fd_);
  fd_ = -1;
  name_.clear();
}

void ReplacementFile::Fail(int error) const {
  throw ReplacementFileError(Kind::kFailed, error, target_, target_exists_, std::strerror(error));
}

void ReplacementFile::Reserve(std::size_t bytes) {
  if (bytes <= written_) return;
  int err;
  while ((err = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes))) == EINTR) {
  }
  if (err == EOPNOTSUPP || err == EINVAL) return;
  if (err != 0) Fail(err);
  reserved_ = std::max(reserved_, bytes);
}

void ReplacementFile::Write(std::string_view bytes) {
  if (!WriteAll(fd_, bytes)) Fail(errno);
  written_ += bytes.size();
  synced_ = false;
}

void ReplacementFile::Sync() {
  if (reserved_ > written_) {
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) Fail(errno);
    reserved_ = 0;
  }
  if (::fsync(fd_) != 0) Fail(errno);
  synced_ = true;
}

void ReplacementFile::Commit() {
  if (!synced_) Sync();
  if (unnamed_) {
    int error = 0;
    name_ = LinkUnderUniqueName(fd_, pattern_, error);
    if (name_.empty()) Fail(error);
  }
  if (g_hooks.before_rename) g_hooks.before_rename(name_);
  if (::rename(name_.c_str(), target_.c_str()) != 0) {
    // In a shared folder another user's file may be writable and yet not
    // be replaced.
    if (errno == EPERM && target_exists_) {
      throw ReplacementFileError(Kind::kCannotReplace, errno, target_, true, std::strerror(errno));
    }
    Fail(errno);
  }
  name_.clear();
  // The file has its final name: closing it ends the lock.
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 && errno != EINTR) Fail(errno);
  if (const int err = SyncFolder(FolderOf(target_)); err != 0) Fail(err);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace test_hooks {

void SetReplacementHooks(ReplacementHooks hooks) {
  g_hooks = std::move(hooks);
}

}  // namespace test_hooks

}  // namespace casedata
