#include "casedata/defaults_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "format/number_text.h"
#include "format/shown_text.h"

namespace casedata {
namespace {

constexpr int kValueCount = 32;
constexpr char kEndOfFile = 26;  // Ctrl-Z ends the text wherever it stands
// The 32 values are long past after this many bytes; the rest is not read.
constexpr std::size_t kReadLimit = std::size_t{16} << 20;
constexpr int kMaxLinkHops = 40;
// A message is shown on one row of the 80-column screen.
constexpr std::size_t kMaxMessageLength = 79;

// The 32 inputs in the order of the file: rows A, C, D, E, B at the end.
constexpr std::array<std::array<float, kCompartments + 1> Case::*, 5> kFileRows = {
    &Case::InsideTemp, &Case::AirBypass, &Case::WaterAdded, &Case::WaterTemp, &Case::Co2Content};

std::array<float*, kValueCount> FileSlots(Case& c) {
  std::array<float*, kValueCount> slots{};
  std::size_t n = 0;
  for (int i = 1; i <= kInletAirItems; ++i) slots[n++] = &c.InletAir(i);
  for (int i = 1; i <= kFeedInputs; ++i) slots[n++] = &c.FeedWaste[i];
  for (auto row : kFileRows) {
    for (int k = 1; k <= kCompartments; ++k) slots[n++] = &(c.*row)[k];
  }
  return slots;
}

// The last component of a path, trailing slashes ignored.
std::string BaseName(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::size_t start = path.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end + 1 - start);
}

// The folder part of a path: "." when there is none.
std::string DirName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

DefaultsFileError FieldError(const std::string& name, int number, std::string_view field,
                             const char* what) {
  return DefaultsFileError(name + ": value " + std::to_string(number) + " \"" +
                           format::ShownText(field) + "\" " + what);
}

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t';
}
bool IsFieldEnd(char ch) {
  return IsBlank(ch) || ch == ',' || ch == '\r' || ch == '\n';
}

[[noreturn]] void ThrowLoadError(int err, const std::string& name) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      throw DefaultsFileError("File not found");
    case EACCES:
      throw DefaultsFileError("Permission denied");
    case EISDIR:
      throw DefaultsFileError(name + ": Is a directory");
    default:
      throw DefaultsFileError(name + ": " + std::strerror(err));
  }
}

// What the user reads when a save fails with `err`.
std::string SaveMessage(int err, const std::string& name) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Permission denied";
    case EFBIG:
      return "File too large";
    case EISDIR:
      return name + ": Is a directory";
    default:
      return std::strerror(err);
  }
}

[[noreturn]] void ThrowSaveError(int err, const std::string& name) {
  throw DefaultsFileError(SaveMessage(err, name));
}

// "cannot create a file in <folder>: <why>", the folder shown whole where
// it can be and cut at its start so that the message fits its screen row.
[[noreturn]] void ThrowCannotCreate(const std::string& dir, int err, const std::string& name) {
  char* resolved = ::realpath(dir.c_str(), nullptr);
  std::string folder = resolved != nullptr ? resolved : dir;
  std::free(resolved);
  const std::string head = "cannot create a file in ";
  const std::string tail = ": " + SaveMessage(err, name);
  const std::size_t room =
      kMaxMessageLength - std::min(kMaxMessageLength, head.size() + tail.size());
  if (folder.size() > room && room > 3) folder = "..." + folder.substr(folder.size() - (room - 3));
  throw DefaultsFileError(head + folder + tail);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and returns close's result; on Linux the descriptor is gone
  // even when close fails, so it is never closed twice.
  int Close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The new file until it is renamed into place: removed if the save fails.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Track(std::string path) { path_ = std::move(path); }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

constexpr std::string_view kTempChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the unnamed file `fd` a name made from `pattern` (its XXXXXX replaced
// by random characters), one that no file has yet. Nothing when the file
// cannot be named this way (no /proc).
std::optional<std::string> LinkUnderUniqueName(int fd, const std::string& pattern,
                                               const std::string& name) {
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
    if (errno == ENOENT && ::access(self.c_str(), F_OK) != 0) return std::nullopt;
    if (errno != EEXIST) ThrowSaveError(errno, name);
  }
  ThrowSaveError(EEXIST, name);
}

// Marks the new file as a live save's until it is renamed (the lock goes
// with the last descriptor), so that the leftover sweep of another save
// leaves it. False when another process holds the file already; a file
// system without locks leaves the file unguarded, as it would be anyway.
bool LockNewFile(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// A new file under a temporary name from the start, for systems that cannot
// make an unnamed one: made, locked and checked to be still there, since the
// sweep of another save may take a file for a leftover in the moment before
// it is locked (and remove it). -1 with errno set when no file can be made.
int OpenNamedNewFile(const std::string& pattern, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = pattern;
    FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0) return -1;
    struct stat opened, named;
    if (LockNewFile(file.get()) && ::fstat(file.get(), &opened) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && SameFile(opened, named)) {
      return file.Release();
    }
    // The sweep that holds this name removes it; another name is tried.
  }
  errno = EEXIST;
  return -1;
}

std::string ReadLinkAt(int fd, const std::string& name) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
  if (n < 0) ThrowSaveError(errno, name);
  if (static_cast<std::size_t>(n) >= buffer.size()) ThrowSaveError(ENAMETOOLONG, name);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The rule of the kernel's fs.protected_symlinks: in a sticky folder that
// others may write, anyone may have put the link there, so it is followed
// only when it belongs to the user or to the folder's owner.
void CheckLinkMayBeFollowed(const struct stat& link, const std::string& link_path,
                            const std::string& name) {
  struct stat folder;
  if (::stat(DirName(link_path).c_str(), &folder) != 0) ThrowSaveError(errno, name);
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
    throw DefaultsFileError(BaseName(link_path) +
                            ": not following a link owned by another user in a shared folder");
  }
}

// The file that a save replaces: `path` itself, or, when `path` is a
// symbolic link, the file it points to (which need not exist yet), so that
// the link stays a link. Each link is opened as itself and read through
// that descriptor, so the link checked is the link followed.
std::string SaveTarget(const std::string& path, const std::string& name) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    FileDescriptor node(::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (node.get() < 0) {
      if (errno == ENOENT) return current;  // a new file, or where a dangling link points
      ThrowSaveError(errno, name);
    }
    struct stat st;
    if (::fstat(node.get(), &st) != 0) ThrowSaveError(errno, name);
    if (!S_ISLNK(st.st_mode)) return current;
    CheckLinkMayBeFollowed(st, current, name);
    const std::string link = ReadLinkAt(node.get(), name);
    current = link.starts_with('/') ? link : JoinPath(DirName(current), link);
  }
  ThrowSaveError(ELOOP, name);
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether `entry` is a name a save of `base` gives its new file: a dot, the
// name, a dot and six characters of the random set.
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

// Removes the new files that earlier saves of `base` left in `dir` when they
// were killed before renaming them: regular files of the user's own, with
// one name, that no live save holds locked. Each is locked before it is
// removed, and removed only if its name still leads to the file locked.
// Removing them is tidying, not saving: a leftover that cannot be removed
// stays for a later save.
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

// Writes all of `bytes`; returns false with errno set on failure.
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

// Writes `text` into the old file itself, open as `file`, where no new
// file can replace it. The space for the new text is taken first, so that a
// full disk or a size limit fails before any byte of the old file changes (a
// kill right then leaves the old text padded with zeros, which loads as
// before when its last line is ended); the text is then written from the
// start and the file cut to its length. Only a failure in the middle of
// those writes can leave old and new bytes mixed. The file keeps its mode
// and owner.
void RewriteInPlace(FileDescriptor& file, const std::string& text, const std::string& name) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) ThrowSaveError(errno, name);
  if (!S_ISREG(st.st_mode)) throw DefaultsFileError(name + ": not a regular file");
  const auto length = static_cast<off_t>(text.size());
  int err;
  while ((err = ::posix_fallocate(file.get(), 0, length)) == EINTR) {
  }
  if (err != 0) ThrowSaveError(err, name);
  if (!WriteAll(file.get(), text)) ThrowSaveError(errno, name);
  if (::ftruncate(file.get(), length) != 0) ThrowSaveError(errno, name);
  if (::fsync(file.get()) != 0) ThrowSaveError(errno, name);
  if (file.Close() != 0 && errno != EINTR) ThrowSaveError(errno, name);
}

// Makes the rename durable. The new file is in place by now, so a folder
// that cannot be opened for reading, or a file system that cannot sync a
// folder, is no failure of the save.
void SyncFolder(const std::string& dir, const std::string& name) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES) return;
    ThrowSaveError(errno, name);
  }
  FileDescriptor folder(fd);
  if (::fsync(folder.get()) != 0 && errno != EINVAL) ThrowSaveError(errno, name);
}

test_hooks::SaveHooks g_hooks;

}  // namespace

std::string DefaultsText(const Case& c) {
  std::string text;
  auto line = [&text](const std::string& values) {
    text += values;
    text += "\r\n";
  };
  const std::array<float, 3> air = {c.InletAir(1), c.InletAir(2), c.InletAir(3)};
  line(format::ZoneList(air));
  const std::span<const float> feed(c.FeedWaste);
  line(format::TwoBlankList(feed.subspan(1, 5)));
  line(format::TwoBlankList(feed.subspan(6, 5)));
  line(format::TwoBlankList(feed.subspan(11, 4)));
  for (auto row : kFileRows) {
    line(format::ZoneList(std::span<const float>(c.*row).subspan(1, kCompartments)));
  }
  return text;
}

void ParseDefaults(const std::string& whole, Case& c, const std::string& name) {
  std::string_view text(whole);
  text = text.substr(0, text.find(kEndOfFile));

  std::array<float, kValueCount> values{};
  std::size_t pos = 0;
  for (int i = 0; i < kValueCount; ++i) {
    while (pos < text.size() && (IsBlank(text[pos]) || text[pos] == '\r' || text[pos] == '\n')) {
      ++pos;
    }
    if (pos == text.size()) throw DefaultsFileError("Input past end of file");
    std::size_t start = pos;
    while (pos < text.size() && !IsFieldEnd(text[pos])) ++pos;
    std::string_view field = text.substr(start, pos - start);
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == ',') ++pos;

    std::optional<double> number = format::ParseNumberField(field);
    if (!number) throw FieldError(name, i + 1, field, "is not a number");
    const std::optional<float> value = format::ToStoredFloat(*number);
    if (!value) throw FieldError(name, i + 1, field, "is out of range");
    values[i] = *value;
  }

  std::array<float*, kValueCount> slots = FileSlots(c);
  for (std::size_t i = 0; i < slots.size(); ++i) *slots[i] = values[i];
}

void LoadDefaults(Case& c, const std::string& path) {
  const std::string name = BaseName(path);
  // Opened without waiting, so that a FIFO or device of that name cannot
  // hold the start-up; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowLoadError(errno, name);
  FileDescriptor file(fd);

  struct stat st;
  if (::fstat(file.get(), &st) != 0) ThrowLoadError(errno, name);
  if (S_ISDIR(st.st_mode)) ThrowLoadError(EISDIR, name);
  if (!S_ISREG(st.st_mode)) throw DefaultsFileError(name + ": not a regular file");

  std::string text;
  std::vector<char> chunk(std::size_t{64} * 1024);
  while (text.size() < kReadLimit) {
    std::size_t want = std::min(chunk.size(), kReadLimit - text.size());
    ssize_t n = ::read(file.get(), chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLoadError(errno, name);
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  file.Close();
  ParseDefaults(text, c, name);
}

void SaveDefaults(const Case& c, const std::string& path) {
  const std::string name = BaseName(path);
  const std::string text = DefaultsText(c);
  const std::string target = SaveTarget(path, name);
  const std::string dir = DirName(target);
  const std::string base = BaseName(target);

  // A file the user may not write is not replaced, as by any editor. Of an
  // existing file's mode only the permission bits carry over: a save makes
  // no set-user-ID or set-group-ID file.
  struct stat st;
  bool exists = false;
  mode_t mode = 0666 & ~CurrentUmask();
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) ThrowSaveError(EISDIR, name);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) ThrowSaveError(errno, name);
    exists = true;
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    ThrowSaveError(errno, name);
  }

  RemoveLeftovers(dir, base);

  // The new file is made without a name and named only once it is complete
  // on disk, so that a process killed while writing leaves nothing behind.
  // Where the system cannot make or name such a file, it gets a unique
  // temporary name from the start. Either way it is locked until it has
  // replaced the old one, so that no other save's sweep takes it for a
  // leftover.
  const std::string pattern = JoinPath(dir, "." + base + ".XXXXXX");
  int create_refused = 0;  // why no file may be made in the folder
  for (const bool unnamed : {true, false}) {
    if (unnamed && g_hooks.named_new_file_only) continue;
    std::string temp;
    const int fd = unnamed ? ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                           : OpenNamedNewFile(pattern, temp);
    if (fd < 0) {
      if (unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) continue;
      if (errno != EACCES && errno != EPERM) ThrowSaveError(errno, name);
      create_refused = errno;
      break;
    }
    // Any failure from here on removes the new file and leaves the old one;
    // the message is made before the removal can change errno.
    FileDescriptor file(fd);
    TempFile created(temp);
    if (unnamed) LockNewFile(file.get());  // no other process can reach it yet
    if (::fchmod(file.get(), mode) != 0) ThrowSaveError(errno, name);
    if (!WriteAll(file.get(), text)) ThrowSaveError(errno, name);
    if (::fsync(file.get()) != 0) ThrowSaveError(errno, name);
    if (unnamed) {
      const std::optional<std::string> named = LinkUnderUniqueName(file.get(), pattern, name);
      if (!named) continue;  // the unnamed file goes with its descriptor
      temp = *named;
      created.Track(temp);
    }
    if (g_hooks.before_rename) g_hooks.before_rename(temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      // In a shared folder another user's file may be writable and yet not
      // be replaced; it is written in place below.
      if (errno != EPERM || !exists) ThrowSaveError(errno, name);
      break;
    }
    created.Release();
    // The file has its final name: closing it ends the lock.
    if (file.Close() != 0 && errno != EINTR) ThrowSaveError(errno, name);
    SyncFolder(dir, name);
    return;
  }

  // No new file may replace the old one here: a file the user may write is
  // written in place, as a plain rewrite would.
  if (!exists) ThrowCannotCreate(dir, create_refused, name);
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (create_refused != 0) ThrowCannotCreate(dir, create_refused, name);
    ThrowSaveError(errno, name);
  }
  RewriteInPlace(file, text, name);
}

namespace test_hooks {

void SetSaveHooks(SaveHooks hooks) {
  g_hooks = std::move(hooks);
}

}  // namespace test_hooks

}  // namespace casedata
