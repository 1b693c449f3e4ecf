// Starting the program that sits beside the running one.
#pragma once

#include <string>

namespace platform {

// The folder of the running executable, from /proc/self/exe.
std::string ExecutableFolder();

// Runs the executable `name` from the running program's own folder, directly
// (no shell, no search of PATH or the current folder), with no arguments, and
// waits until it has ended. Returns "" when it ran, whatever its exit status;
// otherwise a short text saying why it could not start.
std::string RunSibling(const std::string& name);

}  // namespace platform
