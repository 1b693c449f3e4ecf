// The studio's HTTP server on the loopback address: who may use it (a
// secret token shown as a bearer token to the API, the Host and Origin of
// each request), the limits of a request, the page's files, and the
// dispatch of /api/* to a handler that knows no HTTP.
//
// Connections are served asynchronously by a few I/O threads: a connection
// that waits, or whose request is still arriving, holds no thread. The
// handler runs on a bounded pool of threads of its own, never on an I/O
// thread, since a study or a job's stream of events may take minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "studio/api.h"

namespace studio {

// Answers one API request; called from many threads at once.
using ApiHandler = std::function<ApiAnswer(const ApiRequest&)>;

// The limits of one request.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{8} << 10;  // request line and headers
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;
inline constexpr int kReadSeconds = 5;  // to receive a whole request, once begun

struct ServerOptions {
  // The first port tried; while it is taken, the next, `port_tries` in all.
  // 0: any free port.
  int port = 8790;
  int port_tries = 21;
  // The secret a client shows: 64 hex digits (NewToken).
  std::string token;
  // Where the one line per request goes; -1 for nowhere. Writing it never
  // holds a request: what the descriptor cannot take at once is dropped and
  // counted (see RequestLog).
  int log_fd = 2;
  // How long a request may take to arrive once its first byte has, and how
  // long a connection may wait for its next request.
  std::chrono::milliseconds request_time = std::chrono::seconds(kReadSeconds);
  std::chrono::milliseconds keep_alive = std::chrono::seconds(kReadSeconds);
};

// Why the server cannot listen.
class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Server {
 public:
  Server(ApiHandler handler, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 on the first free port and returns it, and starts the
  // threads that will serve; throws ServerError when no port is free or no
  // thread can start.
  int Listen();
  // After Listen: why fewer threads started than were wanted (the system's
  // limit), or nothing.
  std::string ThreadWarning() const;
  // Takes connections until Stop, then returns once every request under way
  // has been answered. Call it once, after Listen, on a thread of its own:
  // the server's threads block the ending signals, which the caller's
  // thread receives.
  void Serve();
  // Stops taking connections and requests; a request under way is answered.
  // Safe to call from any thread, and more than once.
  void Stop();

  // Serves one connection, on a server that does not listen, whose client
  // sent `bytes` (at most kMaxConnectionBytes) and then closed its side:
  // what the server wrote back. For the fuzzing of the request handling;
  // the client counts as on the loopback, and the server's port is the one
  // of its options.
  std::string AnswerConnection(std::string_view bytes);
  static constexpr std::size_t kMaxConnectionBytes = std::size_t{64} << 10;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// 256 random bits from the system (getrandom) as 64 lower-case hex digits;
// throws std::runtime_error when the system gives none.
std::string NewToken();

// Whether `given` equals `secret`, in a time that tells nothing of where
// they differ.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace studio
