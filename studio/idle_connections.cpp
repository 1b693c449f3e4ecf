/*
 * Parks connections in an epoll set until their socket has input or their peer hangs up, then
 * hands them to ready_; those whose deadline passes are closed. Wait adds to the set and to
 * waiting_ under mutex_, and Watch, on its own thread, takes entries out of both. Stop ends that
 * thread before closing what is left.
 */
#include "studio/idle_connections.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace studio {

namespace {
// How often connections that waited too long are looked for.
constexpr int kSweepMs = 100;
}  // namespace

IdleConnections::IdleConnections(Ready ready, std::chrono::milliseconds keep_alive)
    : ready_(std::move(ready)), keep_alive_(keep_alive) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = wake_;
  if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e) != 0) {
    // Taken before the closes, which may change errno. The descriptors are closed here because a
    // constructor that throws never runs the destructor.
    const std::string why = std::strerror(errno);
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    throw std::runtime_error("cannot watch idle connections: " + why);
  }
  thread_ = std::thread([this] { Watch(); });
}

IdleConnections::~IdleConnections() {
  Stop();
  ::close(epoll_);
  ::close(wake_);
}

void IdleConnections::Wait(std::unique_ptr<IdleConnection> c) {
  const int fd = c->fd();
  // Held until the entry is stored: an event that fires right after the epoll add makes Watch wait
  // for the lock, so it finds the connection.
  std::lock_guard lock(mutex_);
  if (stopped_) return;  // `c` closes here
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  e.data.fd = fd;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) return;
  waiting_[fd] = Waiting{std::move(c), Clock::now() + keep_alive_};
}

void IdleConnections::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // The eventfd is never read and so stays readable; with stopped_ already set, Watch returns on
  // waking instead of at its timeout.
  const std::uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& [fd, w] : waiting_) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  waiting_.clear();
}

std::size_t IdleConnections::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void IdleConnections::Forget(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  waiting_.erase(fd);
}

void IdleConnections::Watch() {
  epoll_event events[64];
  Clock::time_point next_sweep = Clock::now();
  for (;;) {
    const int n = ::epoll_wait(epoll_, events, 64, kSweepMs);
    if (n < 0 && errno != EINTR) return;
    std::vector<std::unique_ptr<IdleConnection>> woken;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      for (int i = 0; i < n; ++i) {
        const auto found = waiting_.find(events[i].data.fd);
        if (found == waiting_.end()) continue;
        woken.push_back(std::move(found->second.connection));
        Forget(events[i].data.fd);
      }
      const Clock::time_point now = Clock::now();
      // Events can end epoll_wait at any moment, so the full scan keeps its own time: after a
      // sweep at 0 ms, a wake at 99 skips it and the next timeout, at 199, does it.
      if (now >= next_sweep) {
        next_sweep = now + std::chrono::milliseconds(kSweepMs);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
          if (it->second.until > now) {
            ++it;
            continue;
          }
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
          it = waiting_.erase(it);  // closes it
        }
      }
    }
    // Called without mutex_, which is not recursive, so that the callback may give a connection
    // straight back to Wait.
    for (std::unique_ptr<IdleConnection>& c : woken) ready_(std::move(c));
  }
}

}  // namespace studio
