// A program run to its end as a script runs it: the tests of the command
// lines start the built programs this way and read what they wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The whole of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when the program did not exit or start
  std::string out;
  std::string err;  // what it wrote on stderr, or why it did not start
};

// As a stdout_path of RunProgram: the program starts with its stdout closed.
inline constexpr const char* kClosedStdout = "<closed>";

// Runs argv[0] with `argv` in `folder` and waits for it: stdin from
// `stdin_path`, stdout to `stdout_path` when given (else to a file in
// `scratch`, read back into `out`), stderr to a file in `scratch`. The files
// in `scratch` are removed afterwards.
ProgramOutcome RunProgram(std::vector<std::string> argv, const std::filesystem::path& folder,
                          const std::filesystem::path& scratch, const std::string& stdout_path = "",
                          const std::string& stdin_path = "/dev/null");

}  // namespace testing_support
