// A new file that takes the place of an old one only once it is complete:
// how the defaults file is saved, and how tambro-report writes its outputs.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace casedata {

// A failure of a ReplacementFile. error() is the errno, so that each program
// words its own message; what() is strerror's text, or for a refused link
// the link's name and why.
class ReplacementFileError : public std::runtime_error {
 public:
  enum class Kind {
    kFailed,         // a system call failed with error()
    kCannotCreate,   // no new file may be made in folder() (EACCES, EPERM)
    kCannotReplace,  // the existing target may not be replaced from its folder (EPERM)
    kLinkRefused,    // a link that another user put in a shared folder; error() is 0
  };

  ReplacementFileError(Kind kind, int error, std::string target, bool target_exists,
                       const std::string& what);

  Kind kind() const { return kind_; }
  int error() const { return error_; }
  // The file that was to be replaced (where its links lead), whether it
  // exists, and its folder.
  const std::string& target() const { return target_; }
  bool target_exists() const { return target_exists_; }
  std::string folder() const;

 private:
  Kind kind_;
  int error_;
  std::string target_;
  bool target_exists_;
};

// The file that a replacement of `path` replaces: `path` itself or, when it
// is a symbolic link, the file the links lead to (which need not exist yet),
// so that the link stays a link. Each link is opened as itself and read
// through that descriptor, so the link checked is the link followed. In a
// sticky folder that others may write a link is followed only when it
// belongs to the user or to the folder's owner, as the kernel's
// fs.protected_symlinks would. Throws ReplacementFileError.
std::string ReplacementTarget(const std::string& path);

// The folder of the file at `path`: "." when the path names none.
std::string FolderOf(const std::string& path);

// The new contents of a file, written in pieces into a new file beside it,
// which Commit flushes to disk and renames over the old one. Until then the
// old file is as it was, and one destroyed without a Commit leaves nothing.
//
// The new file is made without a name where the system can, and named only
// when it is complete, so that a process killed while writing leaves
// nothing behind; elsewhere it has a temporary name ".NAME.XXXXXX" from the
// start. Either way it is locked until it has replaced the old one. Opening
// one removes the new files that killed processes left beside the same file:
// regular files of the user's own of that name pattern, with one name, that
// no live replacement holds locked.
//
// A file the user may not write is not replaced. The new file takes the old
// one's permission bits (not its set-ID or sticky bits), or the umask's mode
// when there was none; it belongs to the user.
class ReplacementFile {
 public:
  // Makes the new file for `path`. Throws ReplacementFileError: for a target
  // that is a directory (EISDIR) or that the user may not write, for a folder
  // where no file may be made (kCannotCreate), ...
  explicit ReplacementFile(const std::string& path);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Without a Commit, removes the new file.
  ~ReplacementFile();

  // Takes room on disk for the first `bytes` bytes now, so that a full disk
  // or a file size limit fails here and not after the work that makes the
  // contents. A file system that cannot reserve room is no failure; room
  // not written is given back before the commit.
  void Reserve(std::size_t bytes);
  void Write(std::string_view bytes);
  // Flushes what was written to disk; Commit does it too when needed.
  void Sync();
  // Flushes the new file, renames it over the old one and flushes the
  // folder. Once the rename is done the new file stays, even when the
  // flush of the folder then fails.
  void Commit();

  const std::string& target() const { return target_; }
  bool target_exists() const { return target_exists_; }
  // The name the new file has now, "" while it has none: always for an
  // unnamed one outside Commit, and once it has replaced the old file.
  const std::string& new_file_name() const { return name_; }

 private:
  [[noreturn]] void Fail(int error) const;
  // Removes the new file, if it has a name, and closes it.
  void Discard();

  std::string target_;
  std::string pattern_;  // the new file's name, its XXXXXX random
  std::string name_;
  bool target_exists_ = false;
  bool unnamed_ = false;
  bool synced_ = false;
  int fd_ = -1;
  std::size_t written_ = 0;
  std::size_t reserved_ = 0;
};

// Writes all of `bytes` to `fd`; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view bytes);

// Seams for the tests of ReplacementFile; the programs leave them alone.
namespace test_hooks {

struct ReplacementHooks {
  // Take the way of systems without unnamed files: the new file has its
  // temporary name from the start.
  bool named_new_file_only = false;
  // Called with the new file's name once it is complete, just before it is
  // renamed over the old one.
  std::function<void(const std::string&)> before_rename;
};
void SetReplacementHooks(ReplacementHooks hooks);

}  // namespace test_hooks

}  // namespace casedata
