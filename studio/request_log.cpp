#include "studio/request_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace studio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kWindow{1};
// How long a wait for the descriptor lasts before the writer looks whether
// it is to stop.
constexpr int kPollMs = 100;

}  // namespace

struct RequestLog::State {
  explicit State(int descriptor) : fd(descriptor) {}

  const int fd;
  std::mutex mutex;
  std::condition_variable changed;  // something to write, or the stop
  std::condition_variable ended_changed;
  // Under mutex:
  std::string waiting;      // the bytes the writer has yet to take
  std::size_t dropped = 0;  // lines dropped since the last notice of them
  bool running = false;     // between Start and Stop
  bool ended = false;       // the writer has returned
  // The refusals of the second under way: those written one by one, and
  // the count of the others by status.
  bool window_open = false;
  Clock::time_point window_start;
  std::size_t window_written = 0;
  std::map<int, std::size_t> more;
  // Read by the writer while it writes, without the mutex:
  std::atomic<bool> stopping{false};
  std::atomic<bool> broken{false};  // a write failed: nothing more is written
  std::atomic<Clock::rep> stop_by{0};

  // Adds `line` to what waits, or counts it dropped; under mutex.
  void Add(std::string_view line) {
    if (!running || broken) return;
    if (waiting.size() + line.size() > kMaxWaiting) {
      ++dropped;
      return;
    }
    // The writer sleeps only while nothing waits.
    if (waiting.empty()) changed.notify_one();
    waiting += line;
  }

  // Ends the second of refusals under way, with the line that sums up those
  // not written; under mutex.
  void CloseWindow() {
    window_open = false;
    if (more.empty()) return;
    std::size_t total = 0;
    std::string statuses;
    for (const auto& [status, count] : more) {
      total += count;
      statuses +=
          (statuses.empty() ? "" : ", ") + std::to_string(count) + " of " + std::to_string(status);
    }
    more.clear();
    Add(std::to_string(total) + " more refused requests (" + statuses + ")\n");
  }

  bool WindowOver(Clock::time_point now) const {
    return window_open && now - window_start >= kWindow;
  }

  bool PastStop() const {
    return stopping && Clock::now().time_since_epoch().count() >= stop_by.load();
  }

  // Writes `bytes`, waiting for the descriptor as long as it takes, unless
  // the log stops meanwhile: whether all of them went.
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      if (PastStop()) return false;
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, kPollMs);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if ((p.revents & (POLLERR | POLLNVAL)) != 0) break;
      // A pipe that polls writable takes PIPE_BUF bytes without waiting.
      const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (bytes.empty()) return true;
    if (!PastStop()) broken = true;
    return false;
  }

  void Write() {
    std::unique_lock lock(mutex);
    for (;;) {
      // A descriptor that failed takes nothing more.
      if (broken) waiting.clear();
      const Clock::time_point wake =
          window_open ? window_start + kWindow : Clock::now() + std::chrono::hours(1);
      if (!stopping && waiting.empty() && !WindowOver(Clock::now())) {
        changed.wait_until(lock, wake);
      }
      if (WindowOver(Clock::now())) CloseWindow();
      if (waiting.empty()) {
        if (stopping) break;
        continue;
      }
      std::string out;
      out.swap(waiting);
      lock.unlock();
      const bool all = WriteAll(out);
      lock.lock();
      if (!all) {
        if (stopping) break;
        continue;
      }
      // What could not wait is told of once the descriptor takes lines again.
      if (dropped > 0) {
        waiting += "tambro-studio: " + std::to_string(dropped) +
                   " log lines dropped: standard error took no more\n";
        dropped = 0;
      }
    }
    ended = true;
    ended_changed.notify_all();
  }
};

RequestLog::RequestLog(int fd) : state_(std::make_shared<State>(fd)) {}

RequestLog::~RequestLog() {
  Stop();
}

void RequestLog::Start() {
  if (state_->fd < 0 || thread_.joinable()) return;
  thread_ = std::thread([state = state_] { state->Write(); });
  const std::lock_guard lock(state_->mutex);
  state_->running = true;
}

void RequestLog::Stop() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(state_->mutex);
  if (state_->window_open) state_->CloseWindow();
  state_->running = false;
  state_->stop_by = (Clock::now() + std::chrono::seconds(1)).time_since_epoch().count();
  state_->stopping = true;
  state_->changed.notify_all();
  // A write that blocks though the descriptor polled writable (another
  // writer filled it meanwhile) would hold the end: the writer is then left
  // to end with the process.
  const bool ended = state_->ended_changed.wait_for(lock, std::chrono::seconds(2),
                                                    [this] { return state_->ended; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void RequestLog::Answered(std::string_view line) {
  const std::lock_guard lock(state_->mutex);
  state_->Add(line);
}

void RequestLog::Refused(int status, std::string_view line) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->running) return;
  const Clock::time_point now = Clock::now();
  if (state_->WindowOver(now)) state_->CloseWindow();
  if (!state_->window_open) {
    state_->window_open = true;
    state_->window_start = now;
    state_->window_written = 0;
    // The writer wakes at the window's end to sum it up.
    state_->changed.notify_one();
  }
  if (state_->window_written < kRefusalsPerSecond) {
    ++state_->window_written;
    state_->Add(line);
  } else {
    ++state_->more[status];
  }
}

}  // namespace studio
