// The files that tambro-report writes besides its standard output: the
// samples of a Monte Carlo (--samples) and the pictures (--plot). Each is
// written as tambro saves its case: into a new file beside it, renamed over
// the old one once complete, so that a failure, Ctrl-C or a kill leaves the
// old file as it was. Whether each can be written is found before the study
// runs.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "casedata/replacement_file.h"
#include "tambro-report/usage_error.h"

namespace tambro_report {

// An output that cannot be written; what() is the whole message, e.g.
// "--samples out/s.csv: cannot write the samples: Permission denied".
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output as the command line names it.
struct OutputName {
  std::string option;  // "--samples"
  std::string path;
  std::string what;  // what it holds, for messages: "the samples"
};

// Throws UsageError when an output names the case file `case_file` (the same
// file, through any link; "-" names none) or the same file as an output
// before it (or, for files that do not exist yet, the same place).
void CheckOutputNames(const std::string& case_file, const std::vector<OutputName>& outputs);

// One output, open from before the study until its Commit. Its new file is
// made beside it at once, with a little room taken on disk, so that a folder
// that may not be written or a full disk stops the program before it runs
// anything. An existing output that is no regular file (a FIFO, /dev/null, a
// terminal) cannot be replaced and is written directly.
class OutputFile {
 public:
  // Throws OutputError.
  explicit OutputFile(OutputName name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a Commit, the new file goes and the old one stays as it was.
  ~OutputFile();

  // Where the contents are written. A failed write shows at the Commit.
  std::ostream& stream() { return stream_; }
  // Puts the contents written in the old file's place. Throws OutputError,
  // and the old file stays.
  void Commit();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& owner) : owner_(owner) { Reset(); }

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool Drain();
    void Reset() { setp(bytes_, bytes_ + sizeof bytes_); }

    OutputFile& owner_;
    char bytes_[1 << 16];
  };

  [[noreturn]] void Fail(const std::string& why) const;
  [[noreturn]] void Fail(const casedata::ReplacementFileError& e) const;
  bool Put(std::string_view bytes);
  void ForgetNewFileName();

  OutputName name_;
  std::unique_ptr<casedata::ReplacementFile> file_;  // none for an output written directly
  int direct_fd_ = -1;
  int error_ = 0;  // the errno of the first failed write
  int slot_ = -1;  // where the signal handler finds the new file's name
  Buffer buffer_{*this};
  std::ostream stream_{&buffer_};
};

// The outputs of a command line, open.
struct Outputs {
  std::unique_ptr<OutputFile> samples, plot;
};

// Checks the outputs (CheckOutputNames) and opens them. Throws UsageError
// and OutputError.
Outputs OpenOutputs(const std::string& case_file, const std::optional<std::string>& samples,
                    const std::optional<std::string>& plot);

// Sets up the signals of the program, once at its start: an ending signal
// (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) removes a new output file that
// has a name and ends the program by that signal, as it would have; one
// that the program was started with ignored stays ignored. SIGXFSZ is
// ignored, so that a file size limit shows as a failed write.
void InstallOutputSignals();

}  // namespace tambro_report
