// The command line of a program that otherwise takes no argument: --help
// and --version are answered on stdout, anything else is a usage error.
#pragma once

#include <string_view>

namespace format {

// Exit statuses of AnswerInfoArguments.
inline constexpr int kInfoShown = 0;
inline constexpr int kInfoNotWritten = 1;  // stdout full or closed
inline constexpr int kUsageError = 2;      // an argument other than --help or --version

// For a command line with at least one argument: prints `help` for --help,
// "`program` `version`" for --version, or one line on stderr naming what
// was typed (as ShownText shows it) for anything else or for more than one
// argument; returns the exit status.
int AnswerInfoArguments(std::string_view program, std::string_view version, std::string_view help,
                        int argc, char** argv);

}  // namespace format
