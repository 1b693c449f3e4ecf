/*
 * Runs a program to its end and returns its exit status and output, which pass through files in a
 * scratch folder.
 */
#include "tests/support/program_run.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "platform/child_process.h"

namespace testing_support {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a caller can't tell it from an empty
// one.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scratch names are fixed, so runs that overlap need separate scratch folders.
ProgramOutcome RunProgram(std::vector<std::string> argv, const fs::path& folder,
                          const fs::path& scratch, const std::string& stdout_path,
                          const std::string& stdin_path) {
  const std::string out_path = (scratch / ".stdout").string();
  const std::string err_path = (scratch / ".stderr").string();
  // Copied before argv is moved into the spec, for the failure message below.
  const std::string name = argv.empty() ? "(no program)" : argv[0];

  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  spec.folder = folder.string();
  spec.in = platform::ChildStream::ReadFrom(stdin_path);
  spec.out = stdout_path == kClosedStdout
                 ? platform::ChildStream::Closed()
                 : platform::ChildStream::WriteTo(stdout_path.empty() ? out_path : stdout_path);
  spec.err = platform::ChildStream::WriteTo(err_path);
  const platform::StartedChild child = platform::StartChild(spec);

  ProgramOutcome outcome;
  if (child.error != 0) {
    outcome.err = "cannot start " + name;
  } else {
    outcome.status = platform::ReapChild(child.pid).exit_status;
    // Absent when stdout was closed or sent to the caller's own path; out then stays empty.
    if (fs::exists(out_path)) outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
  }
  // A start that failed may have made them already.
  std::error_code ignored;
  fs::remove(out_path, ignored);
  fs::remove(err_path, ignored);
  return outcome;
}

}  // namespace testing_support
