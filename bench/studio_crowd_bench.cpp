// tambro-studio among a crowd of other connections: the latency of /api/run
// (p50, p99, the slowest) from one client with the token while 1,000
// clients without it each send a request one byte every 2 s, or 200 keep
// their refused connection open, or 300 connections wait idle; and 64
// keep-alive clients of 200 runs each at once, with their errors. Each
// benchmark starts a studio of its own on a free loopback port, for each
// build that studio_bench.cpp measures (the one built beside this program,
// and those $TAMBRO_STUDIO_BESIDE names). Every connection goes to
// 127.0.0.1, and each measure ends after a bounded count of runs and time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/source_dir.h"
#include "tests/support/studio_start.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A studio of its own, with the port and token it printed.
class Studio {
 public:
  explicit Studio(const std::string& program)
      : process_({program, "--no-browser", "--port", "0", "DIGESTER.DEF"},
                 testing_support::OwnFolder{"tambro-studio-crowd-bench",
                                            testing_support::ExampleDefaultsPath()}) {
    if (port() == 0) throw std::runtime_error("tambro-studio did not start");
  }
  int port() const { return process_.started().port; }
  const std::string& token() const { return process_.started().token; }

 private:
  testing_support::StudioProcess process_;
};

// This process's, and so the studio's, soft limit of descriptors raised to
// the hard one: a crowd of a thousand needs more than the usual 1,024.
void RaiseDescriptorLimit() {
  std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

// A keep-alive client of POST /api/run on a socket of its own, waiting
// with poll (descriptors past 1,024 included).
class RunClient {
 public:
  RunClient(int port, const std::string& token)
      : port_(port),
        request_("POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}") {}
  ~RunClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RunClient(const RunClient&) = delete;
  RunClient& operator=(const RunClient&) = delete;

  // One run within `limit`: its time in ms, or -1 when it got no 200.
  double Run(milliseconds limit) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + limit;
    if (fd_ < 0) fd_ = testing_support::ConnectToLoopback(port_, true);
    if (fd_ < 0 || ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) !=
                       static_cast<ssize_t>(request_.size())) {
      return Fail();
    }
    std::string got;
    char buffer[16384];
    for (;;) {
      const std::size_t head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        const std::size_t at = got.find("\r\nContent-Length: ");
        if (at == std::string::npos || at > head) return Fail();
        const std::size_t length = std::strtoul(got.c_str() + at + 18, nullptr, 10);
        if (got.size() >= head + 4 + length) break;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return Fail();
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return Fail();
      got.append(buffer, static_cast<std::size_t>(n));
    }
    if (!got.starts_with("HTTP/1.1 200 ")) return Fail();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The studio ends a connection after so many requests: the next run
    // opens another.
    if (got.find("\r\nConnection: close\r\n") != std::string::npos) Fail();
    return ms;
  }

 private:
  double Fail() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return -1;
  }

  int port_;
  std::string request_;
  int fd_ = -1;
};

// Connections that each send `request` one byte every `every`, starting
// again on a new connection whenever the studio ends one; or (`whole`) that
// send all of it at once and then read nothing, keeping the connection of
// their refusal open, each replaced by a new one every `every`. Until
// destroyed.
class Crowd {
 public:
  Crowd(int port, int count, std::string request, milliseconds every, bool whole)
      : port_(port), request_(std::move(request)), every_(every), whole_(whole) {
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      // Spread over the first interval, so that the bytes come evenly.
      members_.push_back({-1, 0, now + every_ * i / count});
    }
    thread_ = std::thread([this] { Keep(); });
  }
  ~Crowd() {
    done_ = true;
    thread_.join();
    for (const Member& m : members_) {
      if (m.fd >= 0) ::close(m.fd);
    }
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Connections the studio ended, each opened again.
  long ended() const { return ended_; }

 private:
  struct Member {
    int fd;
    std::size_t sent;
    Clock::time_point next;
  };

  void Keep() {
    std::vector<pollfd> polled;
    char drop[4096];
    while (!done_) {
      const Clock::time_point now = Clock::now();
      for (Member& m : members_) {
        if (whole_ && m.fd >= 0 && now >= m.next) {
          ::close(m.fd);
          m.fd = -1;
          ++ended_;
        }
        if (m.fd < 0) {
          m.fd = testing_support::ConnectToLoopback(port_, false);
          m.sent = 0;
        }
        if (m.fd < 0 || m.sent >= request_.size() || (!whole_ && now < m.next)) continue;
        const std::size_t size = whole_ ? request_.size() - m.sent : 1;
        const ssize_t n = ::send(m.fd, request_.data() + m.sent, size, MSG_NOSIGNAL);
        if (n > 0) m.sent += static_cast<std::size_t>(n);
        if (!whole_ || m.sent == request_.size()) m.next = now + every_;
      }
      if (whole_) {
        std::this_thread::sleep_for(milliseconds(20));
        continue;
      }
      // Who the studio has ended: a refused one reads its answer only to
      // see the end that follows it.
      polled.clear();
      for (const Member& m : members_) polled.push_back({m.fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), 20) > 0) {
        for (std::size_t i = 0; i < polled.size(); ++i) {
          if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const ssize_t n = ::recv(members_[i].fd, drop, sizeof drop, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ::close(members_[i].fd);
            members_[i].fd = -1;
            ++ended_;
          }
        }
      }
    }
  }

  int port_;
  std::string request_;
  milliseconds every_;
  bool whole_;
  std::vector<Member> members_;
  std::atomic<bool> done_{false};
  std::atomic<long> ended_{0};
  std::thread thread_;
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

// Runs one after another for `time` (past the studio's 5 s limits, so
// that the crowd's connections are ended and made anew meanwhile), at most
// `runs` of them, each given 10 s.
void MeasureRuns(benchmark::State& state, RunClient& client, int runs, milliseconds time) {
  std::vector<double> waited;
  long failed = 0;
  for (auto _ : state) {
    const Clock::time_point end = Clock::now() + time;
    for (int i = 0; i < runs && Clock::now() < end; ++i) {
      const double ms = client.Run(std::chrono::seconds(10));
      if (ms < 0) {
        ++failed;
      } else {
        waited.push_back(ms);
      }
    }
  }
  std::sort(waited.begin(), waited.end());
  state.counters["runs"] = static_cast<double>(waited.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["p50_ms"] = Percentile(waited, 0.50);
  state.counters["p99_ms"] = Percentile(waited, 0.99);
  state.counters["max_ms"] = waited.empty() ? 0 : waited.back();
}

// A crowd without the token, `state.range(0)` strong: dripping a request
// (kind 0) or keeping a refused one open (kind 1).
void BM_StudioCrowd(benchmark::State& state, const std::string& program, int kind) {
  RaiseDescriptorLimit();
  const Studio studio(program);
  const std::string head =
      "GET /api/case HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(studio.port()) + "\r\n";
  const Crowd crowd =
      kind == 0 ? Crowd(studio.port(), static_cast<int>(state.range(0)),
                        head + "X-Slow: " + std::string(4096, 'a'), std::chrono::seconds(2), false)
                : Crowd(studio.port(), static_cast<int>(state.range(0)), head + "\r\n",
                        milliseconds(1100), true);
  // Every member has sent its first bytes before the runs begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  RunClient client(studio.port(), studio.token());
  MeasureRuns(state, client, 100'000, std::chrono::seconds(8));
  state.counters["crowd_ended"] = static_cast<double>(crowd.ended());
}

// Connections that wait idle: half never send a byte, half sent one
// request and wait for their next.
void BM_StudioIdleConnections(benchmark::State& state, const std::string& program) {
  RaiseDescriptorLimit();
  const Studio studio(program);
  const std::string request =
      "GET /api/case HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(studio.port()) +
      "\r\nAuthorization: Bearer " + studio.token() + "\r\n\r\n";
  std::vector<int> idle;
  for (int i = 0; i < state.range(0); ++i) {
    const int fd = testing_support::ConnectToLoopback(studio.port(), true);
    if (fd >= 0 && i % 2 == 1) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (fd >= 0) idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RunClient client(studio.port(), studio.token());
  MeasureRuns(state, client, 100'000, std::chrono::seconds(8));
  for (const int fd : idle) ::close(fd);
}

// 64 keep-alive clients of 200 runs each, all at once: runs per second and
// the runs that failed.
void BM_StudioManyClients(benchmark::State& state, const std::string& program) {
  constexpr int kClients = 64;
  constexpr int kRuns = 200;
  RaiseDescriptorLimit();
  const Studio studio(program);
  std::atomic<long> failed{0};
  std::atomic<long> done{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", studio.port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_connection_timeout(2);
        client.set_read_timeout(10);
        client.set_default_headers({{"Authorization", "Bearer " + studio.token()}});
        for (int r = 0; r < kRuns; ++r) {
          const httplib::Result got = client.Post("/api/run", "{}", "application/json");
          if (got && got->status == 200) {
            ++done;
          } else {
            ++failed;
          }
        }
      });
    }
    for (std::thread& t : clients) t.join();
  }
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["failed"] = static_cast<double>(failed);
}

const bool kRegistered = [] {
  for (const testing_support::StudioBuild& build :
       testing_support::StudioBuilds(TAMBRO_STUDIO_BIN)) {
    const std::string suffix = build.name == "built" ? "" : "/build:" + build.name;
    benchmark::RegisterBenchmark(("BM_StudioCrowdDripping" + suffix).c_str(), BM_StudioCrowd,
                                 build.path, 0)
        ->ArgName("connections")
        ->Arg(1000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_StudioCrowdRefusedKeptOpen" + suffix).c_str(), BM_StudioCrowd,
                                 build.path, 1)
        ->ArgName("connections")
        ->Arg(200)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_StudioIdleConnections" + suffix).c_str(),
                                 BM_StudioIdleConnections, build.path)
        ->ArgName("connections")
        ->Arg(300)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_StudioManyClients" + suffix).c_str(), BM_StudioManyClients,
                                 build.path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
