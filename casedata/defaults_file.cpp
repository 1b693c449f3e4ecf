#include "casedata/defaults_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "casedata/file_descriptor.h"
#include "casedata/replacement_file.h"
#include "format/number_text.h"
#include "format/shown_text.h"

namespace casedata {
namespace {

constexpr int kValueCount = 32;
constexpr char kEndOfFile = 26;  // Ctrl-Z ends the text wherever it stands
// The 32 values are long past after this many bytes; the rest is not read.
constexpr std::size_t kReadLimit = std::size_t{16} << 20;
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
  const std::string why = SaveMessage(err, name);
  const std::string tail = ": " + why;
  const std::size_t room =
      kMaxMessageLength - std::min(kMaxMessageLength, head.size() + tail.size());
  if (folder.size() > room && room > 3) folder = "..." + folder.substr(folder.size() - (room - 3));
  throw DefaultsFileError(head + folder + tail, why);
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
  const std::string name = std::filesystem::path(path).filename().string();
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
  using Kind = ReplacementFileError::Kind;
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string text = DefaultsText(c);
  // The new file replaces the old one once it is complete on disk; a
  // failure leaves the old file and removes the new one.
  std::optional<ReplacementFileError> refused;
  try {
    ReplacementFile file(path);
    file.Write(text);
    file.Commit();
    return;
  } catch (const ReplacementFileError& e) {
    if (e.kind() == Kind::kLinkRefused) throw DefaultsFileError(e.what());
    if (e.kind() == Kind::kFailed) ThrowSaveError(e.error(), name);
    refused = e;
  }

  // No new file may replace the old one here: a file the user may write is
  // written in place, as a plain rewrite would.
  const bool create_refused = refused->kind() == Kind::kCannotCreate;
  if (!refused->target_exists()) ThrowCannotCreate(refused->folder(), refused->error(), name);
  FileDescriptor file(
      ::open(refused->target().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (create_refused) ThrowCannotCreate(refused->folder(), refused->error(), name);
    ThrowSaveError(errno, name);
  }
  RewriteInPlace(file, text, name);
}

namespace test_hooks {

void SetSaveHooks(SaveHooks hooks) {
  SetReplacementHooks({hooks.named_new_file_only, std::move(hooks.before_rename)});
}

}  // namespace test_hooks

}  // namespace casedata
