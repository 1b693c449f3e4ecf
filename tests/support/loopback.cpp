/*
 * Opens a TCP client socket to the loopback address and hands its descriptor to the caller, who
 * has to close it.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace testing_support {

int ConnectToLoopback(int port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EINPROGRESS is how a non-blocking connect reports a handshake still under way, so it is a
  // failure for a blocking socket alone.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 &&
      !(!blocking && errno == EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

}  // namespace testing_support
