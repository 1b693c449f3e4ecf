// The clock of the waits in platform (key reads, pauses, waiting for a
// program to end); for platform's own sources, not for other folders.
#pragma once

#include <time.h>

namespace platform {

// Milliseconds on the monotonic clock, which never goes back: for deadlines.
inline long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
