#include "tambro-report/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "format/shown_text.h"
#include "platform/process_signals.h"
#include "platform/spawn.h"
#include "tambro-report/usage_error.h"

namespace tambro_report {
namespace {

using casedata::ReplacementFileError;

// Room taken on disk for an output before the study runs: a full disk
// fails there.
constexpr std::size_t kReservedBytes = 4096;

// The signals whose default action ends the program: each removes the new
// output files that have a name before the program dies by it.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The names of the new output files, for the signal handler: a fixed table
// that it reads without taking a lock or allocating. A slot is filled and
// emptied only while the signals wait (EndSignalsHeld).
struct NameSlot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
NameSlot g_names[4];

void OnEndSignal(int sig) {
  for (const NameSlot& slot : g_names) {
    if (slot.used != 0) ::unlink(slot.path);
  }
  // A gnuplot drawing the plot is in a group of its own, out of reach of
  // the terminal's Ctrl-C: it goes down with this program.
  platform::EndRunningPrograms();
  // EndBySignal only resets the action, unblocks the signal and raises it,
  // all of which a handler may do.
  platform::EndBySignal(sig);
}

// Holds the ending signals off this thread for its scope: while a new
// file's name appears, changes or goes, and its slot with it.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanedSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
  ~EndSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// -1 when every slot is taken or the name is too long for one; the next
// replacement of that file then removes what a signal leaves.
int ClaimNameSlot(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < std::size(g_names); ++i) {
    if (g_names[i].used == 0) {
      std::memcpy(g_names[i].path, name.c_str(), name.size() + 1);
      g_names[i].used = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// In a sticky folder only the owner of a file or of the folder (or root)
// may replace it: another user's file there cannot be, however writable.
bool ReplacementRefused(const casedata::ReplacementFile& file) {
  struct stat folder, target;
  return file.target_exists() && ::geteuid() != 0 &&
         ::stat(casedata::FolderOf(file.target()).c_str(), &folder) == 0 &&
         ::stat(file.target().c_str(), &target) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
         target.st_uid != ::geteuid() && folder.st_uid != ::geteuid();
}

// Where a path leads, to compare outputs and the case: the file itself when
// it exists, else the folder of the file to be made and its name there.
struct Place {
  bool replaced = true;  // a regular file, or one to be made
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // "" for an existing file

  bool SameAs(const Place& other) const {
    return device == other.device && inode == other.inode && name == other.name;
  }
};

// Nothing when it cannot be told (a folder that does not exist, a link
// that may not be followed): opening the output says why.
std::optional<Place> PlaceOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return Place{S_ISREG(st.st_mode), st.st_dev, st.st_ino, ""};
  if (errno != ENOENT) return std::nullopt;
  std::string target;
  try {
    target = casedata::ReplacementTarget(path);
  } catch (const ReplacementFileError&) {
    return std::nullopt;
  }
  if (::stat(casedata::FolderOf(target).c_str(), &st) != 0) return std::nullopt;
  return Place{true, st.st_dev, st.st_ino, target.substr(target.find_last_of('/') + 1)};
}

std::string Shown(const std::string& text) {
  return format::ShownText(text, std::string::npos);
}

}  // namespace

void CheckOutputNames(const std::string& case_file, const std::vector<OutputName>& outputs) {
  std::optional<Place> case_place;
  if (case_file != "-") case_place = PlaceOf(case_file);
  std::vector<std::optional<Place>> places;
  for (const OutputName& output : outputs) {
    const std::optional<Place> place = PlaceOf(output.path);
    const std::string head = output.option + " " + Shown(output.path) + ": ";
    if (place && case_place && case_place->name.empty() && place->SameAs(*case_place)) {
      throw UsageError(head + "that is the case file, which " + output.what + " would overwrite");
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (place && places[i] && place->replaced && place->SameAs(*places[i])) {
        throw UsageError(head + "the same file as " + outputs[i].option + " " +
                         Shown(outputs[i].path));
      }
    }
    places.push_back(place);
  }
}

OutputFile::OutputFile(OutputName name) : name_(std::move(name)) {
  const std::string& path = name_.path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    direct_fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (direct_fd_ < 0) Fail(std::strerror(errno));
    return;
  }
  const EndSignalsHeld held;
  try {
    file_ = std::make_unique<casedata::ReplacementFile>(path);
    if (ReplacementRefused(*file_)) {
      file_.reset();
      Fail(std::strerror(EPERM));
    }
    file_->Reserve(kReservedBytes);
  } catch (const ReplacementFileError& e) {
    file_.reset();
    Fail(e);
  }
  if (!file_->new_file_name().empty()) slot_ = ClaimNameSlot(file_->new_file_name());
}

OutputFile::~OutputFile() {
  const EndSignalsHeld held;
  ForgetNewFileName();
  file_.reset();
  if (direct_fd_ >= 0) ::close(direct_fd_);
}

void OutputFile::Commit() {
  stream_.flush();
  if (error_ == 0 && !stream_) error_ = EIO;
  if (error_ != 0) Fail(std::strerror(error_));
  if (!file_) {
    if (::close(std::exchange(direct_fd_, -1)) != 0 && errno != EINTR) Fail(std::strerror(errno));
    return;
  }
  try {
    // The flush, the longest part, may be cut short by a signal; naming and
    // renaming the file may not.
    file_->Sync();
    const EndSignalsHeld held;
    file_->Commit();
    ForgetNewFileName();
  } catch (const ReplacementFileError& e) {
    Fail(e);
  }
}

void OutputFile::Fail(const std::string& why) const {
  throw OutputError(name_.option + " " + Shown(name_.path) + ": cannot write " + name_.what + ": " +
                    why);
}

void OutputFile::Fail(const ReplacementFileError& e) const {
  Fail(e.what());  // strerror's text, or why a link is not followed
}

bool OutputFile::Put(std::string_view bytes) {
  if (error_ != 0) return false;
  if (file_) {
    try {
      file_->Write(bytes);
    } catch (const ReplacementFileError& e) {
      error_ = e.error();
    }
  } else if (!casedata::WriteAll(direct_fd_, bytes)) {
    error_ = errno;
  }
  return error_ == 0;
}

void OutputFile::ForgetNewFileName() {
  if (slot_ >= 0) g_names[slot_].used = 0;
  slot_ = -1;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize OutputFile::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n < epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // A large piece goes out at once, after what waits before it.
  if (!Drain() || !owner_.Put(std::string_view(s, static_cast<std::size_t>(n)))) return 0;
  return n;
}

int OutputFile::Buffer::sync() {
  return Drain() ? 0 : -1;
}

bool OutputFile::Buffer::Drain() {
  const bool written =
      owner_.Put(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
  Reset();
  return written;
}

Outputs OpenOutputs(const std::string& case_file, const std::optional<std::string>& samples,
                    const std::optional<std::string>& plot) {
  std::vector<OutputName> names;
  if (samples) names.push_back({"--samples", *samples, "the samples"});
  if (plot) names.push_back({"--plot", *plot, "the plot"});
  CheckOutputNames(case_file, names);
  Outputs outputs;
  if (samples) outputs.samples = std::make_unique<OutputFile>(names.front());
  if (plot) outputs.plot = std::make_unique<OutputFile>(names.back());
  return outputs;
}

void InstallOutputSignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  for (int sig : kCleanedSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    // While it runs, the others wait: the program ends by the first.
    sigfillset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace tambro_report
