// Long studies as jobs of the real tambro-studio, over loopback HTTP: their
// progress and their result as tambro-report gives it, their cancelling by
// DELETE, by a client that goes away and by the server's end, and the limit
// of jobs at once. Every wait has a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"
#include "tests/support/studio_start.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A running tambro-studio in a folder of its own, with the port and token
// of the line it printed.
class Studio {
  testing_support::StudioProcess process_;

 public:
  // `argv`: how it is started, by default the studio itself.
  explicit Studio(const std::vector<std::string>& argv = {TAMBRO_STUDIO_BIN, "--no-browser",
                                                          "--port", "0"})
      : process_(argv, testing_support::OwnFolder{"studio_jobs_test",
                                                  testing_support::ExampleDefaultsPath()}) {
    fs::create_directories(folder() / "scratch");
  }
  ~Studio() {
    process_.Kill();
    // A sanitizer's report of the studio's threads shows here.
    const std::string log = process_.Log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  }
  Studio(const Studio&) = delete;
  Studio& operator=(const Studio&) = delete;

  const fs::path& folder() const { return process_.folder(); }

  // Sends `sig` and waits up to 10 s for the end: the exit status, or -1.
  int EndBy(int sig) { return process_.EndBy(sig); }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(10);
    client.set_write_timeout(5);
    client.set_default_headers({{"Authorization", "Bearer " + token}});
    return client;
  }

  httplib::Result Post(const std::string& path, const std::string& body,
                       const std::string& format = "") const {
    return Client().Post(path + (format.empty() ? "" : "?format=" + format), body,
                         "application/json");
  }

  int port = process_.started().port;
  std::string token = process_.started().token;
};

struct Event {
  std::string name;
  std::string data;
};

// The events of a text/event-stream, its data lines joined as a client
// joins them; comments are left out.
std::vector<Event> ParseEvents(const std::string& stream) {
  std::vector<Event> events;
  Event e;
  bool any = false;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t end = stream.find('\n', at);
    if (end == std::string::npos) break;  // an unfinished line is no event
    const std::string line = stream.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      if (any) {
        if (!e.data.empty()) e.data.pop_back();
        events.push_back(e);
      }
      e = {};
      any = false;
    } else if (line.starts_with("event: ")) {
      e.name = line.substr(7);
      any = true;
    } else if (line.starts_with("data: ")) {
      e.data += line.substr(6) + "\n";
      any = true;
    }
  }
  return events;
}

// The events of job `id` as they come, until the stream ends or `keep`
// returns false for the text so far.
struct Stream {
  int status = -1;
  std::string content_type;
  std::string text;
};
Stream Events(const Studio& studio, const std::string& id,
              const std::function<bool(const std::string&)>& keep = nullptr) {
  Stream s;
  httplib::Client client = studio.Client();
  const httplib::Result r = client.Get(
      "/api/jobs/" + id + "/events",
      [&](const httplib::Response& response) {
        s.status = response.status;
        s.content_type = response.get_header_value("Content-Type");
        return true;
      },
      [&](const char* data, std::size_t size) {
        s.text.append(data, size);
        return !keep || keep(s.text);
      });
  if (r && s.status < 0) s.status = r->status;
  return s;
}

// The job a POST started: its id, or "" with a failure.
std::string Started(const httplib::Result& r, std::size_t runs) {
  EXPECT_TRUE(r);
  if (!r) return "";
  EXPECT_EQ(r->status, 202) << r->body;
  const json answer = json::parse(r->body, nullptr, false);
  if (r->status != 202 || !answer.is_object()) return "";
  EXPECT_EQ(answer.value("runs", std::size_t{0}), runs);
  const std::string id = answer.value("job", "");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  return id;
}

// A Monte Carlo of `runs` runs with one result.
std::string MonteCarloBody(std::size_t runs) {
  return R"j({"runs": )j" + std::to_string(runs) +
         R"j(, "vary": [{"input": "waste.3", "dist": "uniform(53,63)"}],
             "outputs": ["cooling_load_1"]})j";
}
constexpr std::size_t kLong = 10'000'000;

class JobsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
  void SetUp() override { ASSERT_NE(studio_.port, 0); }

  testing_support::ProgramOutcome Report(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TAMBRO_REPORT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(argv, studio_.folder(), studio_.folder() / "scratch");
  }

  Studio studio_;
};

TEST_F(JobsTest, ProgressEndsWithTheBytesOfTambroReport) {
  struct Case {
    std::string path, format, body;
    std::size_t runs;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"/api/monte-carlo",
       "",
       MonteCarloBody(200'000),
       200'000,
       {"--format", "json", "--monte-carlo", "200000", "--vary", "waste.3=uniform(53,63)",
        "--output", "cooling_load_1"}},
      {"/api/monte-carlo",
       "text",
       MonteCarloBody(200'000),
       200'000,
       {"--format", "text", "--monte-carlo", "200000", "--vary", "waste.3=uniform(53,63)",
        "--output", "cooling_load_1"}},
      // Its rows counted as they are written.
      {"/api/sweep",
       "csv",
       R"j({"input": "waste.3", "from": 50, "to": 65, "step": 0.0001,
           "outputs": ["cooling_load_1"]})j",
       150'001,
       {"--sweep", "waste.3=50:65:0.0001", "--output", "cooling_load_1"}},
      // Their runs counted as each block of them ends: N (k + 2) and R (k + 1).
      {"/api/sobol",
       "",
       R"j({"base": 40000, "seed": 4, "outputs": ["cooling_load_1"],
           "vary": [{"input": "waste.3", "dist": "uniform(53,63)"}]})j",
       120'000,
       {"--format", "json", "--sobol", "40000", "--seed", "4", "--vary", "waste.3=uniform(53,63)",
        "--output", "cooling_load_1"}},
      {"/api/morris",
       "csv",
       R"j({"trajectories": 60000, "outputs": ["cooling_load_1"],
           "vary": [{"input": "waste.3", "dist": "uniform(53,63)"}]})j",
       120'000,
       {"--format", "csv", "--morris", "60000", "--vary", "waste.3=uniform(53,63)", "--output",
        "cooling_load_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + "?format=" + c.format);
    const std::string id = Started(studio_.Post(c.path, c.body, c.format), c.runs);
    if (id.empty()) continue;
    const Stream s = Events(studio_, id);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.content_type, "text/event-stream; charset=utf-8");
    const std::vector<Event> events = ParseEvents(s.text);
    ASSERT_GE(events.size(), 2u) << s.text.substr(0, 400);
    std::size_t done = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i].name, "progress");
      const json p = json::parse(events[i].data);
      EXPECT_EQ(p.at("total").get<std::size_t>(), c.runs);
      EXPECT_GE(p.at("done").get<std::size_t>(), done);
      done = p.at("done").get<std::size_t>();
    }
    EXPECT_EQ(done, c.runs);
    ASSERT_EQ(events.back().name, "result");
    const testing_support::ProgramOutcome report = Report(c.args);
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(events.back().data == report.out)
        << events.back().data.substr(0, 300) << "\nbut tambro-report:\n"
        << report.out.substr(0, 300);
    // Its answer was had: the job is gone.
    EXPECT_EQ(Events(studio_, id).status, 404);
  }
}

TEST_F(JobsTest, DeleteStopsAJobWellBeforeItsEnd) {
  struct Long {
    std::string path, body;
    std::size_t runs;
  };
  const std::vector<Long> cases = {
      {"/api/monte-carlo", MonteCarloBody(kLong), kLong},
      // 2^20 (8 + 2) runs, and 10^5 (27 + 1) of the default design's.
      {"/api/sobol",
       R"j({"base": 1048576, "outputs": ["cooling_load_1"],
           "vary": [{"input": "A1", "dist": "uniform(30,50)"},
                    {"input": "A2", "dist": "uniform(50,60)"},
                    {"input": "A3", "dist": "uniform(60,70)"},
                    {"input": "B1", "dist": "uniform(4.5,5.5)"},
                    {"input": "B2", "dist": "uniform(3,4)"},
                    {"input": "B3", "dist": "uniform(1.8,2.2)"},
                    {"input": "D1", "dist": "uniform(90,110)"},
                    {"input": "waste.3", "dist": "uniform(53,63)"}]})j",
       10'485'760},
      {"/api/morris", R"j({"trajectories": 100000})j", 2'800'000},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string id = Started(studio_.Post(c.path, c.body), c.runs);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(studio_.Client().Get("/api/jobs/" + id)->status, 405);
    Stream s;
    std::thread follow([&] { s = Events(studio_, id); });
    std::this_thread::sleep_for(milliseconds(20));
    const steady_clock::time_point asked = steady_clock::now();
    const httplib::Result r = studio_.Client().Delete("/api/jobs/" + id);
    follow.join();
    const auto took = steady_clock::now() - asked;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body), (json{{"job", id}, {"cancelled", true}}));
    EXPECT_LT(took, std::chrono::seconds(5));  // the runs left would take far longer
    const std::vector<Event> events = ParseEvents(s.text);
    ASSERT_GE(events.size(), 2u) << s.text;
    EXPECT_EQ(events.back().name, "error");
    EXPECT_EQ(json::parse(events.back().data), (json{{"error", "the job was cancelled"}}));
    // The workers stopped: far from every run was made.
    const json last = json::parse(events[events.size() - 2].data);
    EXPECT_LT(last.at("done").get<std::size_t>(), c.runs / 2);
    // Gone, as an id never given is.
    EXPECT_EQ(studio_.Client().Delete("/api/jobs/" + id)->status, 404);
  }
  EXPECT_EQ(Events(studio_, std::string(32, '0')).status, 404);
}

TEST_F(JobsTest, FourAtOnceAndAClientThatGoesAwayFreesItsJob) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(Started(studio_.Post("/api/monte-carlo", MonteCarloBody(kLong)), kLong));
  }
  const httplib::Result fifth = studio_.Post("/api/monte-carlo", MonteCarloBody(kLong));
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->status, 429);
  EXPECT_TRUE(json::parse(fifth->body).contains("error")) << fifth->body;
  // A study that is no job is still answered meanwhile.
  EXPECT_EQ(studio_.Post("/api/monte-carlo", MonteCarloBody(1000))->status, 200);

  // The first one's client reads its first progress and goes away.
  const Stream s = Events(studio_, ids[0], [](const std::string& text) {
    return text.find("event: progress") == std::string::npos;
  });
  EXPECT_EQ(s.status, 200);
  // The server sees the client gone at its next event; the sanitizers and
  // a loaded machine may hold that back.
  const steady_clock::time_point end = steady_clock::now() + std::chrono::seconds(5);
  std::string id;
  while (id.empty() && steady_clock::now() < end) {
    const httplib::Result r = studio_.Post("/api/monte-carlo", MonteCarloBody(kLong));
    if (r && r->status == 202) id = json::parse(r->body).value("job", "");
    if (id.empty()) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_FALSE(id.empty()) << "no job was freed";
  // It was cancelled, not ended: no answer of it is kept.
  EXPECT_EQ(Events(studio_, ids[0]).status, 404);
  for (std::size_t i = 1; i < ids.size(); ++i) studio_.Client().Delete("/api/jobs/" + ids[i]);
  if (!id.empty()) studio_.Client().Delete("/api/jobs/" + id);
}

TEST_F(JobsTest, SigtermCancelsTheJobsAndEndsTheirStreams) {
  const std::string id = Started(studio_.Post("/api/monte-carlo", MonteCarloBody(kLong)), kLong);
  ASSERT_FALSE(id.empty());
  Stream s;
  // The follower tells when its stream has begun, so that the end is asked
  // of a stream under way however slowly the machine lets it connect.
  std::promise<void> begun;
  std::future<void> following = begun.get_future();
  std::atomic<bool> told{false};
  std::thread follow([&] {
    s = Events(studio_, id, [&](const std::string&) {
      if (!told.exchange(true)) begun.set_value();
      return true;
    });
    if (!told.exchange(true)) begun.set_value();
  });
  Started(studio_.Post("/api/monte-carlo", MonteCarloBody(kLong)), kLong);  // followed by none
  EXPECT_EQ(following.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const steady_clock::time_point asked = steady_clock::now();
  EXPECT_EQ(studio_.EndBy(SIGTERM), 0);
  follow.join();
  // Far less than the runs would take (seconds, many more under the
  // sanitizers), with room for ending the server's threads on a loaded
  // machine.
  EXPECT_LT(steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.text.find("event: result"), std::string::npos);
}

// Under an address-space limit, a study whose runs cannot be kept in what
// is left is refused before any run, with what to lower, and one that fits
// runs to its end: the studio goes on serving either way.
TEST(JobsUnderALimit, AStudyTooLargeForTheAddressSpaceIsRefusedAndTheStudioGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under a small address-space limit";
#endif
  std::signal(SIGPIPE, SIG_IGN);
  const Studio studio({"/bin/sh", "-c", "ulimit -v 3000000 && exec \"$0\" \"$@\"",
                       TAMBRO_STUDIO_BIN, "--no-browser", "--port", "0"});
  ASSERT_NE(studio.port, 0);
  const httplib::Result big = studio.Post(
      "/api/sweep", R"j({"input": "waste.3", "from": 0, "to": 99.99999, "step": 0.00001})j");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413) << big->body;
  EXPECT_NE(big->body.find("lower the runs (a larger \\\"step\\\")"), std::string::npos)
      << big->body;
  const std::string id = Started(studio.Post("/api/sweep", R"j({"input": "waste.3", "from": 50,
      "to": 65, "step": 0.0001, "outputs": ["cooling_load_1"]})j"),
                                 150'001);
  ASSERT_FALSE(id.empty());
  const std::vector<Event> events = ParseEvents(Events(studio, id).text);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "result");
  EXPECT_EQ(studio.Client().Get("/api/case")->status, 200);
}

}  // namespace
