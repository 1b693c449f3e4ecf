// tambro-studio's /api/run: through the real server over keep-alive
// connections from 1 and from 16 clients at once (runs per second, and the
// p50 and p99 latency of one request), and Api::Handle in-process; a
// 10^6-run Monte Carlo job from its request to its result. Beside them, the
// same run and Monte Carlo of tambro-report as a process. The server is the
// tambro-studio built beside this program, started once on a free loopback
// port with a copy of the example case in a folder of its own ($TAMBRO_STUDIO
// and $TAMBRO_REPORT name other builds to measure instead). Each benchmark of
// the server runs again for each other build that $TAMBRO_STUDIO_BESIDE
// names, as NAME=PATH,NAME=PATH, shown with /build:NAME, to compare them in
// one run, as in
//   TAMBRO_STUDIO_BESIDE=old=/tmp/old/tambro-studio build/bin/tambro_bench
//   --benchmark_filter=Studio
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "studio/api.h"
#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"
#include "tests/support/studio_start.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder holding a copy of the example case; removed at the end.
class CaseFolder {
 public:
  CaseFolder() {
    std::string name = (fs::temp_directory_path() / "tambro-studio-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    folder_ = name;
    fs::copy_file(testing_support::ExampleDefaultsPath(), folder_ / "DIGESTER.DEF");
  }
  ~CaseFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  const fs::path& folder() const { return folder_; }
  std::string file() const { return (folder_ / "DIGESTER.DEF").string(); }

 private:
  fs::path folder_;
};

// The program measured: the one named by the environment variable `name`
// (another build, to compare with), else the one built beside this program.
std::string Program(const char* name, const char* built) {
  const char* named = std::getenv(name);
  return named != nullptr && *named != '\0' ? named : built;
}

// The running tambro-studio `program`, with the port and token it printed.
class Studio {
 public:
  explicit Studio(const std::string& program)
      : process_({program, "--no-browser", "--port", "0", "DIGESTER.DEF"},
                 testing_support::OwnFolder{"tambro-studio-bench",
                                            testing_support::ExampleDefaultsPath()}) {
    std::signal(SIGPIPE, SIG_IGN);
    if (process_.started().port == 0) throw std::runtime_error("tambro-studio did not start");
  }

  const fs::path& folder() const { return process_.folder(); }

  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", process_.started().port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(2);
    client->set_read_timeout(5);
    client->set_default_headers({{"Authorization", "Bearer " + process_.started().token}});
    return client;
  }

 private:
  testing_support::StudioProcess process_;
};

// The studio of each build, started at its first use.
Studio& TheStudio(
    const std::string& program = testing_support::StudioBuilds(TAMBRO_STUDIO_BIN).front().path) {
  static std::map<std::string, std::unique_ptr<Studio>> studios;
  std::unique_ptr<Studio>& studio = studios[program];
  if (!studio) studio = std::make_unique<Studio>(program);
  return *studio;
}

double Percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

// Each iteration: every client sends kRequests runs one after another over
// its own keep-alive connection, all clients at once.
void BM_StudioRun(benchmark::State& state, const std::string& program) {
  constexpr int kRequests = 200;
  const auto clients = static_cast<int>(state.range(0));
  const Studio& studio = TheStudio(program);
  std::vector<std::unique_ptr<httplib::Client>> connections;
  connections.reserve(static_cast<std::size_t>(clients));
  for (int i = 0; i < clients; ++i) connections.push_back(studio.Client());
  std::vector<double> latencies;
  std::mutex latencies_mutex;
  long failed = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        std::vector<double> mine;
        mine.reserve(kRequests);
        long bad = 0;
        for (int r = 0; r < kRequests; ++r) {
          const Clock::time_point start = Clock::now();
          const httplib::Result got = connections[i]->Post("/api/run", "{}", "application/json");
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (!got || got->status != 200) ++bad;
        }
        const std::lock_guard lock(latencies_mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
        failed += bad;
      });
    }
    for (std::thread& t : threads) t.join();
  }
  if (failed > 0) state.SkipWithError("some requests failed");
  std::sort(latencies.begin(), latencies.end());
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(latencies.size()), benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = Percentile(latencies, 0.50);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
}

// The same request without HTTP.
void BM_ApiHandleRun(benchmark::State& state) {
  const CaseFolder folder;
  studio::Api api(folder.file());
  studio::ApiRequest request;
  request.method = "POST";
  request.path = "/api/run";
  request.body = "{}";
  for (auto _ : state) {
    studio::ApiAnswer answer = api.Handle(request);
    if (answer.status != 200) {
      state.SkipWithError("the run failed");
      break;
    }
    benchmark::DoNotOptimize(answer.body);
  }
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApiHandleRun)->Unit(benchmark::kMicrosecond);

constexpr const char* kMonteCarloBody =
    R"j({"runs": 1000000, "vary": [{"input": "waste.3", "dist": "uniform(53,63)"}]})j";

// A 10^6-run Monte Carlo as a job: the request, then its events up to the
// result.
void BM_StudioMonteCarloJob(benchmark::State& state, const std::string& program) {
  const Studio& studio = TheStudio(program);
  const std::unique_ptr<httplib::Client> client = studio.Client();
  client->set_read_timeout(60);
  const std::regex job_id("\"job\":\"([0-9a-f]+)\"");
  for (auto _ : state) {
    const httplib::Result started =
        client->Post("/api/monte-carlo", kMonteCarloBody, "application/json");
    std::smatch m;
    if (!started || started->status != 202 || !std::regex_search(started->body, m, job_id)) {
      state.SkipWithError("the job did not start");
      break;
    }
    std::string events;
    const httplib::Result streamed = client->Get("/api/jobs/" + m[1].str() + "/events",
                                                 [&events](const char* data, std::size_t size) {
                                                   events.append(data, size);
                                                   return true;
                                                 });
    if (!streamed || events.find("event: result") == std::string::npos) {
      state.SkipWithError("the job gave no result");
      break;
    }
  }
}
// The benchmarks of the server, for each build to measure.
const bool kRegistered = [] {
  for (const testing_support::StudioBuild& build :
       testing_support::StudioBuilds(TAMBRO_STUDIO_BIN)) {
    const std::string suffix = build.name == "built" ? "" : "/build:" + build.name;
    benchmark::RegisterBenchmark(("BM_StudioRun" + suffix).c_str(), BM_StudioRun, build.path)
        ->ArgName("clients")
        ->Arg(1)
        ->Arg(16)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_StudioMonteCarloJob" + suffix).c_str(),
                                 BM_StudioMonteCarloJob, build.path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

// tambro-report as a process: one run, or the same Monte Carlo, each a
// process of its own on the studio's case.
void BM_ReportProcess(benchmark::State& state) {
  const Studio& studio = TheStudio();
  const std::string report = Program("TAMBRO_REPORT", TAMBRO_REPORT_BIN);
  std::vector<std::string> argv{report, "DIGESTER.DEF", "--format", "json"};
  if (state.range(0) == 1) {
    argv = {report,   "DIGESTER.DEF",           "--monte-carlo", "1000000",
            "--vary", "waste.3=uniform(53,63)", "--format",      "json"};
  }
  const fs::path scratch = studio.folder() / "bench-scratch";
  fs::create_directories(scratch);
  for (auto _ : state) {
    const testing_support::ProgramOutcome got =
        testing_support::RunProgram(argv, studio.folder(), scratch);
    if (got.status != 0) {
      state.SkipWithError("tambro-report failed");
      break;
    }
  }
}
BENCHMARK(BM_ReportProcess)
    ->ArgName("monte_carlo")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
