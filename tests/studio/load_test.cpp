// The real tambro-studio under load: many keep-alive clients at once, many
// idle connections, and kills in the middle of saves. Everything goes to
// 127.0.0.1, with a bounded number of requests and time limits on each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "tests/support/loopback.h"
#include "tests/support/program_run.h"
#include "tests/support/studio_start.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kCase = "DIGESTER.DEF";

// A folder of this test's own holding a copy of the example case.
fs::path NewFolder(const std::string& what) {
  fs::path folder =
      fs::temp_directory_path() / ("studio_load_test." + what + "." + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(TAMBRO_SOURCE_DIR) / "examples" / kCase, folder / kCase);
  return folder;
}

// A running tambro-studio on the case in `folder`, with the port and token
// of the line it printed (port 0 when it printed none).
class Studio {
  testing_support::StudioProcess process_;

 public:
  explicit Studio(const fs::path& folder)
      : process_({TAMBRO_STUDIO_BIN, "--no-browser", "--port", "0", kCase}, folder, "/dev/null") {}

  // SIGKILL, and the end reaped.
  void Kill() { process_.Kill(); }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    client.set_write_timeout(5);
    client.set_default_headers({{"Authorization", "Bearer " + token}});
    return client;
  }

  int port = process_.started().port;
  std::string token = process_.started().token;
};

class LoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A reset connection shows as a failed request, not as this program's end.
    std::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(LoadTest, ManyKeepAliveClientsGetTheBytesOfOneRun) {
  folder_ = NewFolder("clients");
  Studio studio(folder_);
  ASSERT_NE(studio.port, 0);
  const std::string body = R"({"inputs": {"A1": 47.5}})";
  httplib::Client one = studio.Client();
  const httplib::Result single = one.Post("/api/run", body, "application/json");
  ASSERT_TRUE(single);
  ASSERT_EQ(single->status, 200) << single->body;
  const std::string want = single->body;
  ASSERT_TRUE(json::accept(want)) << want;

  constexpr int kClients = 64;
  constexpr int kRuns = 200;
  std::atomic<int> failed{0};
  std::atomic<int> differed{0};
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      httplib::Client client = studio.Client();
      for (int r = 0; r < kRuns; ++r) {
        const httplib::Result got = client.Post("/api/run", body, "application/json");
        if (!got || got->status != 200) {
          ++failed;
        } else if (got->body != want) {
          ++differed;
        } else {
          ++done;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(differed, 0);
  EXPECT_EQ(done, kClients * kRuns);
}

// Whether the connection of `fd` is made within `wait`.
bool Connected(int fd, milliseconds wait) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

TEST_F(LoadTest, IdleConnectionsKeepNoRequestWaiting) {
  constexpr int kIdle = 300;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t need = rlim_t{4} * kIdle;
  if (files.rlim_cur < need) {
    files.rlim_cur = std::min(need, files.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  ASSERT_GE(files.rlim_cur, rlim_t{kIdle + 64}) << "too few descriptors for the idle connections";

  folder_ = NewFolder("idle");
  Studio studio(folder_);
  ASSERT_NE(studio.port, 0);
  // Half of them never send a byte; the other half send one request and
  // then nothing, so that the studio keeps them open for the next one.
  const std::string request =
      "GET /api/case HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(studio.port) +
      "\r\nAuthorization: Bearer " + studio.token + "\r\n\r\n";
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    const int fd = testing_support::ConnectToLoopback(studio.port, false);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  const steady_clock::time_point end = steady_clock::now() + std::chrono::seconds(10);
  int connected = 0;
  for (std::size_t i = 0; i < idle.size(); ++i) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now());
    if (!Connected(idle[i], std::max(left, milliseconds(0)))) continue;
    ++connected;
    if (i % 2 == 1) (void)::send(idle[i], request.data(), request.size(), MSG_NOSIGNAL);
  }
  EXPECT_EQ(connected, kIdle);

  // Fresh requests while all of them stay open, each answered within 1 s.
  for (int i = 0; i < 3; ++i) {
    httplib::Client client = studio.Client();
    client.set_read_timeout(2);
    const steady_clock::time_point start = steady_clock::now();
    const httplib::Result r = client.Post("/api/run", "{}", "application/json");
    const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_TRUE(r) << "request " << i << " had no answer within 2 s";
    if (r) {
      EXPECT_EQ(r->status, 200);
    }
    EXPECT_LE(waited.count(), 1000) << "request " << i;
  }
  for (int fd : idle) ::close(fd);
}

// Raises this process's soft limit of descriptors to hold `need`, as far
// as the hard limit lets it; the studio it starts inherits it.
void RaiseDescriptorLimit(rlim_t need) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < need) {
    files.rlim_cur = std::min(need, files.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  ASSERT_GE(files.rlim_cur, need) << "too few descriptors for the connections";
}

TEST_F(LoadTest, SlowAndRefusedClientsKeepNoRequestWaiting) {
  // Clients without the token: some send a request one byte every 500 ms,
  // others had theirs refused and keep the connection open, reading nothing.
  constexpr int kSlow = 300;
  constexpr int kRefused = 100;
  constexpr int kRuns = 40;
  RaiseDescriptorLimit(rlim_t{4} * (kSlow + kRefused));
  if (HasFailure()) return;
  folder_ = NewFolder("slow");
  Studio studio(folder_);
  ASSERT_NE(studio.port, 0);
  const std::string own = "127.0.0.1:" + std::to_string(studio.port);
  const std::string slow_request =
      "GET /api/case HTTP/1.1\r\nHost: " + own + "\r\nX-Slow: " + std::string(64, 'a');
  const std::string refused_request = "GET /api/case HTTP/1.1\r\nHost: " + own + "\r\n\r\n";
  std::vector<int> slow;
  std::vector<int> refused;
  for (int i = 0; i < kSlow + kRefused; ++i) {
    const int fd = testing_support::ConnectToLoopback(studio.port, false);
    ASSERT_GE(fd, 0) << "connection " << i;
    ASSERT_TRUE(Connected(fd, milliseconds(2000))) << "connection " << i;
    if (i < kSlow) {
      (void)::send(fd, slow_request.data(), 1, MSG_NOSIGNAL);
      slow.push_back(fd);
    } else {
      (void)::send(fd, refused_request.data(), refused_request.size(), MSG_NOSIGNAL);
      refused.push_back(fd);
    }
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    for (std::size_t at = 1; !done && at < slow_request.size(); ++at) {
      for (const int fd : slow) (void)::send(fd, slow_request.data() + at, 1, MSG_NOSIGNAL);
      for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(milliseconds(10));
    }
  });
  std::this_thread::sleep_for(milliseconds(200));

  // Meanwhile, runs with the token, one after another.
  std::vector<long> waited;
  int answered = 0;
  httplib::Client client = studio.Client();
  for (int i = 0; i < kRuns; ++i) {
    const steady_clock::time_point start = steady_clock::now();
    const httplib::Result r = client.Post("/api/run", "{}", "application/json");
    waited.push_back(std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count());
    if (r && r->status == 200) ++answered;
  }
  done = true;
  drip.join();
  for (const int fd : slow) ::close(fd);
  for (const int fd : refused) ::close(fd);
  EXPECT_EQ(answered, kRuns);
  std::sort(waited.begin(), waited.end());
  EXPECT_LE(waited[kRuns / 2], 100) << "the median run, in ms";
  EXPECT_LE(waited.back(), 1000) << "the slowest run, in ms";
}

// The names that may stand beside the case after a kill: the case, and the
// new file of a save under its temporary name, which the next save removes.
bool AllowedLeftover(const std::string& name) {
  static const std::regex kTemporary(R"(\.DIGESTER\.DEF\.[A-Za-z0-9]{6})");
  return name == kCase || std::regex_match(name, kTemporary);
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(LoadTest, AKillDuringSavesLeavesTheOldFileOrTheNew) {
  folder_ = NewFolder("kill");
  const fs::path file = folder_ / kCase;
  std::mt19937 random(12345);
  // How long after the save is sent the kill comes: moved towards the
  // point where a save takes effect, so that kills land on both sides of it.
  double delay_us = 200;
  int kept_old = 0;
  int took_new = 0;
  constexpr int kKills = 40;
  for (int i = 0; i < kKills; ++i) {
    Studio studio(folder_);
    ASSERT_NE(studio.port, 0) << "start " << i;
    httplib::Client client = studio.Client();
    const httplib::Result current = client.Get("/api/case");
    ASSERT_TRUE(current);
    ASSERT_EQ(current->status, 200) << current->body;
    const std::string version = json::parse(current->body).at("version");
    const json inputs = {{"A1", 40 + i % 20}, {"waste.B", 1 + i % 3}};
    const httplib::Result text =
        client.Post("/api/def", json{{"inputs", inputs}}.dump(), "application/json");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->status, 200) << text->body;
    const std::string old_bytes = testing_support::ReadFile(file);
    const std::string new_bytes = json::parse(text->body).at("text");

    const std::string save = json{{"inputs", inputs}, {"version", version}}.dump();
    std::thread saver([&] { (void)client.Post("/api/save", save, "application/json"); });
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>(delay_us * jitter(random))));
    studio.Kill();
    saver.join();

    const std::string now = testing_support::ReadFile(file);
    if (now == old_bytes) {
      ++kept_old;
      delay_us = std::min(delay_us * 1.5, 200'000.0);
    } else {
      EXPECT_EQ(now, new_bytes) << "kill " << i << ": the file is neither the old nor the new";
      ++took_new;
      delay_us = std::max(delay_us * 0.7, 20.0);
    }
    casedata::Case c;
    EXPECT_NO_THROW(casedata::ParseDefaults(now, c)) << "kill " << i;
    for (const std::string& name : Names(folder_)) {
      EXPECT_TRUE(AllowedLeftover(name)) << "kill " << i << " left " << name;
    }
  }
  // Kills landed both before and after a save took effect.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(took_new, 0);
  // A save that runs to its end leaves the case alone in its folder.
  Studio studio(folder_);
  ASSERT_NE(studio.port, 0);
  httplib::Client client = studio.Client();
  const httplib::Result current = client.Get("/api/case");
  ASSERT_TRUE(current);
  const std::string version = json::parse(current->body).at("version");
  const httplib::Result saved = client.Post(
      "/api/save", json{{"inputs", {{"A1", 50}}}, {"version", version}}.dump(), "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(Names(folder_), std::vector<std::string>{kCase});
}

}  // namespace
