// "DIGESTER.DEF": the 32 input values of a case, as text.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "casedata/case_data.h"

namespace casedata {

inline constexpr const char* kDefaultsFileName = "DIGESTER.DEF";

// A failure to read or write the defaults file. what() is the message the
// user sees: "File not found", "Input past end of file", "Disk full", ...
class DefaultsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A save that cannot create its new file: the message names the folder,
  // "cannot create a file in <folder>: <why>", and `why` is its end.
  DefaultsFileError(const std::string& message, std::string why)
      : std::runtime_error(message), why_(std::move(why)) {}
  // "Permission denied", for a message that names a folder; else "".
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

// The file's text for the inputs of `c`: 9 lines ending in CR LF.
std::string DefaultsText(const Case& c);

// Reads the 32 values from the text of a defaults file into `c`. `name` is
// used in messages. Throws DefaultsFileError and leaves `c` unchanged when
// the text holds fewer than 32 values or a value that is not a finite
// single-precision number.
void ParseDefaults(const std::string& text, Case& c, const std::string& name = kDefaultsFileName);

// Reads the file at `path` into `c`.
void LoadDefaults(Case& c, const std::string& path = kDefaultsFileName);

// Writes the inputs of `c` to `path`: a new file beside it, flushed to disk
// and renamed over the old one, so that a failure leaves the old file as it
// was and no new file behind. A file the user may not write is refused; a
// writable file in a folder where no new file may replace it is written in
// place. An existing file keeps its permission bits (not its set-ID bits);
// a symbolic link keeps pointing where it did, at the new contents, unless
// it lies in a shared sticky folder and belongs to another user. New files
// that earlier saves of the same file left when killed are removed.
void SaveDefaults(const Case& c, const std::string& path = kDefaultsFileName);

// Seams for the tests of SaveDefaults; the program leaves them alone.
namespace test_hooks {

struct SaveHooks {
  // Take the way of systems without unnamed files: the new file has its
  // temporary name from the start.
  bool named_new_file_only = false;
  // Called with the new file's name once it is complete, just before it is
  // renamed over the old one.
  std::function<void(const std::string&)> before_rename;
};
void SetSaveHooks(SaveHooks hooks);

}  // namespace test_hooks

}  // namespace casedata
