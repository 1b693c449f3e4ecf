/*
 * Checks the whole command line before printing anything, then writes the one answer to stdout and
 * reports through the exit status whether it got there.
 */
#include "format/info_arguments.h"

#include <cstdio>
#include <string>

#include "format/shown_text.h"

namespace format {

int AnswerInfoArguments(std::string_view program, std::string_view version, std::string_view help,
                        int argc, char** argv) {
  // An owned copy, because %s needs a terminating null that a string_view need not have.
  const std::string name(program);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--help" && arg != "--version") {
      std::fprintf(stderr, "%s: unknown argument '%s'; try '%s --help'\n", name.c_str(),
                   ShownText(arg).c_str(), name.c_str());
      return kUsageError;
    }
  }
  // Comes after the loop, so "--help x" is reported as an unknown argument and "--help --version"
  // as too many.
  if (argc > 2) {
    std::fprintf(stderr, "%s: too many arguments; try '%s --help'\n", name.c_str(), name.c_str());
    return kUsageError;
  }
  // Reads argv[1] unchecked, hence the caller's duty to pass at least one argument.
  const std::string text = argv[1] == std::string_view("--help")
                               ? std::string(help)
                               : name + " " + std::string(version) + "\n";
  // A full or closed stdout shows in the write or at the latest in the flush.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", name.c_str());
    return kInfoNotWritten;
  }
  return kInfoShown;
}

}  // namespace format
