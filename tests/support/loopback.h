// A client socket to a server on this machine's loopback address, for the
// tests and benchmarks that speak to tambro-studio byte by byte.
#pragma once

namespace testing_support {

// A TCP connection to 127.0.0.1:`port`, with TCP_NODELAY; -1 when it cannot
// be made. Not `blocking`: the connection may still be on its way.
int ConnectToLoopback(int port, bool blocking = true);

}  // namespace testing_support
