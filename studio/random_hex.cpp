/*
 * Gathers all the random bytes before turning any into text, so a failure throws and never yields
 * a short result.
 */
#include "studio/random_hex.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace studio {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    // One call may give fewer bytes than asked; the next continues after them.
    const ssize_t n = ::getrandom(random.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO is reported.
      throw std::runtime_error(std::string("no random numbers from the system: ") +
                               std::strerror(n < 0 ? errno : EIO));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes);
  for (const unsigned char b : random) {
    // High half first: 0x3f gives "3", then "f".
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace studio
