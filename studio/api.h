// The studio's JSON API over the studies and the writers: a request in, an
// answer out, with no HTTP in it, so that the server, the tests and the
// fuzz target call the same code.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "casedata/case_data.h"
#include "studio/file_watch.h"
#include "studio/memory_account.h"
#include "studio/study_jobs.h"

namespace studio {

struct ApiRequest {
  std::string method;  // "GET", "POST", "DELETE", ...
  std::string path;    // "/api/run", without the query
  std::string format;  // the query's format=: "" (JSON), "text" or "csv"
  std::string body;    // a POST's JSON
};

struct ApiAnswer {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  // When set, the body is this instead: called once, on the request's
  // thread, it writes the body piece by piece and returns at its end or
  // once a write returned false.
  std::function<void(const ChunkWriter& write)> stream = nullptr;
  // A warning to go with the body (a solve whose answer gives results that
  // cannot be, which its JSON lists): in a header, for every form.
  std::string warning = {};
  // The share of the memory account that the answer's study holds, given
  // back once the answer goes.
  std::shared_ptr<const void> held = nullptr;
};

// The most runs one study of the API makes while the request waits; a
// longer one is a job.
inline constexpr std::size_t kMaxStudyRuns = 100'000;

// The calls on one case file, each answering JSON unless a format is asked
// for; values are numbers or texts of numbers, keys and names as
// tambro-report takes them:
//   GET  /api/case   {"file": NAME, "version": V, "inputs": {KEY: VALUE, ...}}
//   GET  /api/version  {"version": V}, V as /api/case gives it, from a stat of
//                    the file while it stays as last read (FileWatch); a file
//                    that is no case now gives {"version": null, "error"}
//   GET  /api/list   {"inputs": [{"key", "unit", "meaning", "label", "group",
//                    "range": {"min", "max", "why"}}], "key_ranges",
//                    "settings": [{"name", "unit", "meaning", "built_in"}],
//                    "results": [{"name", "unit", "meaning", "group", "kind"}],
//                    ..., "units": [{"si", "us", "scale", "offset"}]}
//   POST /api/run    {"inputs": {KEY: VALUE}, "settings": {NAME: VALUE}}, each
//                    optional: the bytes of tambro-report --format json (text,
//                    csv); a run that stopped gives {"stopped": MESSAGE,
//                    "compartment", "step", "hints": [{"input", "value", "why"}]}
//   POST /api/sweep  + {"input", "from", "to", "step", "outputs": [NAME]}: JSON
//                    columns {"x", "y", "errors", ...}, or csv as --sweep
//   POST /api/solve  + {"solve": [{"input", "lo", "hi"}],
//                    "targets": [{"result", "value"}]}
//   POST /api/sensitivity  + {"pct", "vary": [KEY], "outputs"}
//   POST /api/monte-carlo  + {"runs", "seed", "vary": [{"input", "dist":
//                    "uniform(53,63)"} or {"input", "dist": "uniform",
//                    "params": [53, 63]}], "outputs"}
//   POST /api/sobol  + {"base", "seed", "vary" as the Monte Carlo's (none: the
//                    default design of the case as set), "outputs"}: the bytes
//                    of tambro-report --sobol N
//   POST /api/morris + {"trajectories", "seed", "vary", "outputs"}: of --morris R
//   POST /api/def    {"text": T}: {"inputs"}; or {"inputs"}: {"text": the file's
//                    text for them, "rounded": [{"input", "value", "saved"}]
//                    for each the file cannot hold as it is}; nothing is written
//   POST /api/save   {"inputs", "version": V}: {"version": NEW, "rounded"}, or
//                    409 with the version now when the file changed since V
// A sweep, Monte Carlo, Sobol or Morris study of more than kMaxStudyRuns
// runs is a job instead:
// 202 {"job": ID, "runs": TOTAL} at once, 429 while kMaxRunningJobs run.
//   GET    /api/jobs/ID/events  its server-sent events (Jobs::StreamEvents):
//                    "progress" {"done", "total"}, then "result" with the
//                    body the call answers at once, or "error" {"error"}
//   DELETE /api/jobs/ID  cancels it: {"job": ID, "cancelled": true}
// An unknown ID gives 404.
// A value refused gives 400 with tambro-report's message; a sweep, Monte
// Carlo or Sobol study whose runs do not fit beside the others in the memory account 413;
// a study that finds no answer 422.
// Every error is {"error": "..."}; the only path an answer names is the
// file's own name.
class Api {
 public:
  // `file` is read at once: throws studies::CaseError (the message names the
  // file as given) when it cannot be read or is no case. `memory_limit`:
  // the most bytes the sweeps and Monte Carlo runs may hold at once (see
  // MemoryAccount).
  explicit Api(std::string file, std::optional<std::size_t> memory_limit = std::nullopt);

  // Safe to call from many threads at once; saves are made one at a time.
  ApiAnswer Handle(const ApiRequest& request);

 private:
  // The case a version of the file holds; the version is a text that
  // changes whenever the file's bytes, identity or times do.
  struct Loaded {
    std::string version;
    std::shared_ptr<const casedata::Case> c;
  };

  // The case as the file holds it now: read again when the file changed.
  // Throws the answer of a file that cannot be read.
  Loaded Current();

  // The calls, one row each (api.cpp); each answers or throws a refusal.
  struct Route;
  static const Route* RouteOf(std::string_view path);
  static std::string_view FormatOf(const ApiRequest& request);
  ApiAnswer CaseCall(const ApiRequest& request, const Route& route);
  ApiAnswer VersionCall(const ApiRequest& request, const Route& route);
  ApiAnswer ListCall(const ApiRequest& request, const Route& route);
  ApiAnswer DefCall(const ApiRequest& request, const Route& route);
  ApiAnswer SaveCall(const ApiRequest& request, const Route& route);
  // A run or a study: its request read and checked, its share of memory
  // taken, then carried out at once or as a job.
  ApiAnswer StudyCallOf(const ApiRequest& request, const Route& route);
  ApiAnswer OptimizeCall(const ApiRequest& request, const Route& route);
  // /api/sobol and /api/morris: the design needs the case as set, so its
  // runs and memory are known only once the case is read.
  ApiAnswer GlobalCall(const ApiRequest& request, const Route& route);
  // `carry` (told the job's control, or null) at once when it makes no
  // more than kMaxStudyRuns `runs`, else as a job; `share` held until its
  // answer goes.
  ApiAnswer CarryOrStart(std::size_t runs, const std::shared_ptr<MemoryAccount::Share>& share,
                         std::function<ApiAnswer(JobControl* control)> carry);
  // GET /api/jobs/ID/events and DELETE /api/jobs/ID.
  ApiAnswer JobCall(const ApiRequest& request);

  std::string file_;
  std::string name_;  // the file's last component, as messages show it
  std::mutex mutex_;  // guards loaded_
  Loaded loaded_;
  std::mutex save_mutex_;  // one save at a time
  FileWatch watch_;        // the version, for the page that asks every second
  MemoryAccount memory_;
  Jobs jobs_;  // last: its jobs end before the rest goes
};

}  // namespace studio
