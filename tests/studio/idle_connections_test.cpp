// The watch of idle keep-alive connections, on socket pairs: a connection
// comes back once its client sends or closes, one that stays silent is
// closed after its keep-alive, and a stop closes every one still waiting.
#include "studio/idle_connections.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class Pair final : public studio::IdleConnection {
 public:
  explicit Pair(int fd) : fd_(fd) {}
  ~Pair() override { ::close(fd_); }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// Whether the client's end sees the server's end closed within `wait`.
bool ClosedWithin(int client, std::chrono::milliseconds wait) {
  pollfd p{client, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
  char c;
  return ::recv(client, &c, 1, MSG_DONTWAIT) == 0;
}

class IdleConnectionsTest : public ::testing::Test {
 protected:
  // A connection handed to the watch; the client's end is returned.
  int Waiting(studio::IdleConnections& idle) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    clients_.push_back(fds[1]);
    idle.Wait(std::make_unique<Pair>(fds[0]));
    return fds[1];
  }
  void TearDown() override {
    for (const int fd : clients_) ::close(fd);
  }

  // What the watch handed back, in order.
  studio::IdleConnections::Ready Collect() {
    return [this](std::unique_ptr<studio::IdleConnection> c) {
      const std::lock_guard lock(mutex_);
      ready_.push_back(std::move(c));
      changed_.notify_all();
    };
  }
  bool WaitForReady(std::size_t n, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return ready_.size() >= n; });
  }

  std::vector<int> clients_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<studio::IdleConnection>> ready_;
};

TEST_F(IdleConnectionsTest, AConnectionComesBackWhenItsClientSendsOrCloses) {
  studio::IdleConnections idle(Collect(), 10s);
  const int sends = Waiting(idle);
  const int closes = Waiting(idle);
  const int silent = Waiting(idle);
  EXPECT_EQ(idle.waiting(), 3u);
  ASSERT_EQ(::send(sends, "G", 1, 0), 1);
  ASSERT_TRUE(WaitForReady(1, 2s));
  ::shutdown(closes, SHUT_WR);
  ASSERT_TRUE(WaitForReady(2, 2s));
  EXPECT_EQ(idle.waiting(), 1u);
  // The silent one stays, open.
  EXPECT_FALSE(ClosedWithin(silent, 300ms));
  const std::lock_guard lock(mutex_);
  ASSERT_EQ(ready_.size(), 2u);
  char c = 0;
  EXPECT_EQ(::recv(ready_[0]->fd(), &c, 1, MSG_DONTWAIT), 1) << "what the client sent is kept";
  EXPECT_EQ(c, 'G');
}

TEST_F(IdleConnectionsTest, ASilentConnectionIsClosedAfterItsKeepAlive) {
  studio::IdleConnections idle(Collect(), 300ms);
  const int first = Waiting(idle);
  std::this_thread::sleep_for(200ms);
  const int second = Waiting(idle);
  EXPECT_TRUE(ClosedWithin(first, 1s));
  EXPECT_EQ(idle.waiting(), 1u) << "the later one waits on";
  EXPECT_TRUE(ClosedWithin(second, 1s));
  EXPECT_EQ(idle.waiting(), 0u);
  const std::lock_guard lock(mutex_);
  EXPECT_TRUE(ready_.empty());
}

TEST_F(IdleConnectionsTest, StopClosesEveryWaitingConnectionAndThoseThatComeAfter) {
  studio::IdleConnections idle(Collect(), 10s);
  std::vector<int> waiting;
  for (int i = 0; i < 50; ++i) waiting.push_back(Waiting(idle));
  idle.Stop();
  for (const int fd : waiting) EXPECT_TRUE(ClosedWithin(fd, 100ms));
  EXPECT_TRUE(ClosedWithin(Waiting(idle), 100ms));
  EXPECT_EQ(idle.waiting(), 0u);
  idle.Stop();  // a second stop does nothing
}

}  // namespace
