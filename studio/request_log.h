// The server's log of requests: one line per request, written by a thread
// of its own, so that a descriptor that takes no more (standard error a
// pipe nobody reads) never holds a request. Lines that do not fit in what
// waits to be written are dropped and counted, and the count is written once
// the descriptor takes lines again; a flood of refusals is summed up.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

namespace studio {

class RequestLog {
 public:
  // At most this many bytes wait to be written; a line past them is dropped.
  static constexpr std::size_t kMaxWaiting = std::size_t{64} << 10;
  // Refusals written one by one in a second; the rest of that second's are
  // summed up in one line at its end.
  static constexpr std::size_t kRefusalsPerSecond = 10;

  // Into `fd`, which stays open meanwhile; -1 writes nothing.
  explicit RequestLog(int fd);
  // Stop().
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Starts the writing thread (none for -1); throws std::system_error when
  // it cannot start.
  void Start();
  // Writes what waits, for at most a second, and ends the thread; what is
  // left then is lost. More than once does nothing.
  void Stop();

  // A line, ending in '\n', of a request the server answered. Never waits
  // for the descriptor. Before Start, and after Stop, it is dropped.
  void Answered(std::string_view line);
  // The same for a request the server refused with `status`.
  void Refused(int status, std::string_view line);

 private:
  // Shared with the writing thread, which may outlive the log when a write
  // blocks past Stop's second.
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace studio
