// Keep-alive connections that wait for their next request, watched by one
// thread (epoll) instead of each holding a thread of the server's pool.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace studio {

// A connection while it waits; destroying it closes it.
class IdleConnection {
 public:
  virtual ~IdleConnection() = default;
  virtual int fd() const = 0;
};

class IdleConnections {
 public:
  // `ready` is called on the watching thread with a connection whose
  // client sent something (or closed it).
  using Ready = std::function<void(std::unique_ptr<IdleConnection>)>;
  IdleConnections(Ready ready, std::chrono::milliseconds keep_alive);
  ~IdleConnections();  // Stop()
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;

  // Watches `c` until its client sends something, or closes it once it has
  // waited `keep_alive`. Safe from any thread; after Stop, closes it at once.
  void Wait(std::unique_ptr<IdleConnection> c);
  // Closes every waiting connection and ends the watching thread.
  void Stop();

  std::size_t waiting() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::unique_ptr<IdleConnection> connection;
    Clock::time_point until;
  };
  void Watch();
  void Forget(int fd);  // with mutex_ held

  Ready ready_;
  std::chrono::milliseconds keep_alive_;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that ends the watch
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::unordered_map<int, Waiting> waiting_;
  std::thread thread_;
};

}  // namespace studio
