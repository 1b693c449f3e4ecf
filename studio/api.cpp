#include "studio/api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "casedata/defaults_file.h"
#include "format/number_text.h"
#include "format/shown_text.h"
#include "psychro/checked_math.h"
#include "report/option_text.h"
#include "report/report_json.h"
#include "report/stopped_run_text.h"
#include "report/study_report.h"
#include "report/sweep.h"
#include "simulation/run_fault.h"
#include "studies/case_run.h"
#include "studies/closure_check.h"
#include "studies/jobs.h"
#include "studies/studies.h"
#include "studies/study_request.h"
#include "studio/body_json.h"

namespace studio {

namespace {

// A request body, its members in the order sent, so that settings apply in
// that order as tambro-report applies its --set options.
using In = BodyValue;
// An answer: numbers kept as floats, each written in the shortest form
// that reads back as that float.
using Out = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                 std::int64_t, std::uint64_t, float>;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kCsv = "text/csv; charset=utf-8";

// The most bytes a case file may have; far more than its 32 values.
constexpr std::size_t kFileLimit = std::size_t{16} << 20;

// A request that cannot be answered: its status and why.
struct Refusal {
  int status;
  std::string message;
  std::optional<std::string> version;  // a save's conflict: the file's version now
};

std::string Dump(const Out& json) {
  return json.dump(-1, ' ', false, Out::error_handler_t::replace);
}

ApiAnswer JsonAnswer(const Out& json, int status = 200) {
  return {status, kJson, Dump(json)};
}

ApiAnswer ErrorAnswer(const Refusal& r) {
  Out json = Out::object();
  json["error"] = r.message;
  if (r.version) json["version"] = *r.version;
  return JsonAnswer(json, r.status);
}

[[noreturn]] void Refuse(int status, std::string message) {
  throw Refusal{status, std::move(message), std::nullopt};
}
[[noreturn]] void BadRequest(std::string message) {
  Refuse(400, std::move(message));
}

// --- the body -------------------------------------------------------------

In ParseBody(const std::string& body) {
  In json;
  try {
    json = ReadBody(body);
  } catch (const BodyError& e) {
    BadRequest((e.too_deep() ? "the body is refused: " + std::string(e.what()) + " (at byte "
                             : "the body is not JSON: " + std::string(e.what()) + " (at byte ") +
               std::to_string(e.byte()) + ")");
  }
  if (!json.IsObject()) BadRequest("the body must be a JSON object");
  return json;
}

// A body whose members are all among `known`: a member misspelt would
// otherwise be left out without a word.
void CheckMembers(const In& body, std::initializer_list<std::string_view> known) {
  for (const std::string& member : body.names) {
    bool found = false;
    for (const std::string_view name : known) found = found || member == name;
    if (found) continue;
    std::string list;
    for (const std::string_view name : known)
      list += (list.empty() ? "" : ", ") + std::string(name);
    BadRequest("unknown member \"" + format::ShownText(member) + "\" (this call takes " + list +
               ")");
  }
}

const In* Member(const In& object, const char* name) {
  return object.Member(name);
}

std::string TypeError(const char* name, const char* what) {
  return "\"" + std::string(name) + "\" must be " + what;
}

// A member that must be a text.
std::string TextOf(const In& object, const char* name) {
  const In* m = Member(object, name);
  if (m == nullptr) BadRequest("\"" + std::string(name) + "\" is missing");
  if (!m->IsText()) BadRequest(TypeError(name, "a text"));
  return m->text;
}

const In* ArrayOf(const In& object, const char* name) {
  const In* m = Member(object, name);
  if (m != nullptr && !m->IsList()) BadRequest(TypeError(name, "a list"));
  return m;
}

const In* ObjectOf(const In& object, const char* name) {
  const In* m = Member(object, name);
  if (m != nullptr && !m->IsObject()) BadRequest(TypeError(name, "an object"));
  return m;
}

// A value as tambro-report would have been given it on its command line: a
// text as it is, a number (and true, false or null, which no number reads
// as) as it was sent. A list or an object is refused from its kind, as
// `what`.
std::string ValueText(const In& v, const std::string& what) {
  if (v.IsList() || v.IsObject()) {
    BadRequest(what + " must be a number or a text of one, not " + v.KindName());
  }
  return v.text;
}

// A member holding a value: a number, or a text of one.
std::string ValueOf(const In& object, const char* name) {
  const In* m = Member(object, name);
  if (m == nullptr) BadRequest("\"" + std::string(name) + "\" is missing");
  return ValueText(*m, "\"" + std::string(name) + "\"");
}

// --- the values, with tambro-report's messages ----------------------------

using report::Named;
using report::ParseNumber;
using studies::InputError;

// Runs `parse`, a reason it throws put after `what` as a refusal.
template <typename Parse>
auto Within(const std::string& what, Parse parse) {
  return report::Within(what, parse, [](const std::string& message) { BadRequest(message); });
}

// Runs `parse`, whose reasons are whole messages, as a refusal.
template <typename Parse>
auto Whole(Parse parse) {
  try {
    return parse();
  } catch (const InputError& e) {
    BadRequest(e.what());
  }
}

// The members of "inputs" and "settings": each as one --set KEY=VALUE.
// `model_too`: the model settings may be given (a run, a study); otherwise
// only the case's inputs (a save, a file's text). `keys_too`: "inputs" may
// instead be a list of keys, the inputs a sensitivity moves.
void ReadSettings(const In& body, std::vector<studies::Setting>& settings,
                  studies::ModelSettings& model, bool model_too, bool keys_too = false) {
  for (const char* part : {"inputs", "settings"}) {
    const In* m = Member(body, part);
    if (m == nullptr || (keys_too && m->IsList() && std::string_view(part) == "inputs")) {
      continue;
    }
    if (!m->IsObject()) BadRequest(TypeError(part, "an object of KEY: VALUE"));
    for (std::size_t i = 0; i < m->items.size(); ++i) {
      const std::string& key = m->names[i];
      const std::string text = ValueText(m->items[i], "\"" + format::ShownText(key) + "\"");
      const std::string what = Named("--set", key + "=" + text);
      Within(what, [&] {
        const std::optional<studies::ModelSetting> which =
            model_too ? studies::FindModelSetting(key) : std::nullopt;
        if (which) {
          studies::SetModelSetting(model, *which, static_cast<float>(ParseNumber(text)));
        } else {
          settings.push_back({studies::FindKey(key), static_cast<float>(ParseNumber(text))});
        }
        return 0;
      });
    }
  }
}

// --- the studies' requests ------------------------------------------------

enum class Call { kRun, kSweep, kSolve, kSensitivity, kMonteCarlo };

studies::Sweep SweepOf(const In& body) {
  const std::string input = TextOf(body, "input");
  const std::string from = ValueOf(body, "from"), to = ValueOf(body, "to"),
                    step = ValueOf(body, "step");
  return Within(Named("--sweep", input + "=" + from + ":" + to + ":" + step), [&] {
    const studies::InputKey key = studies::FindKey(input);
    return studies::MakeSweep(key, ParseNumber(from), ParseNumber(to), ParseNumber(step));
  });
}

void ReadSolve(const In& body, studies::StudyRequest& r) {
  const In* solve = ArrayOf(body, "solve");
  if (solve == nullptr || solve->items.empty())
    BadRequest("\"solve\" must list the inputs to solve for");
  for (const In& s : solve->items) {
    if (!s.IsObject()) BadRequest("each of \"solve\" must be {\"input\", \"lo\", \"hi\"}");
    const std::string input = TextOf(s, "input");
    const std::string lo = ValueOf(s, "lo"), hi = ValueOf(s, "hi");
    r.solves.push_back(Within(Named("--solve", input + "=" + lo + ":" + hi), [&] {
      const studies::InputKey key = studies::FindKey(input);
      return studies::MakeSolveInput(key, ParseNumber(lo), ParseNumber(hi));
    }));
  }
  const In* targets = ArrayOf(body, "targets");
  if (targets == nullptr) return;  // the count is the request's check
  for (const In& t : targets->items) {
    if (!t.IsObject()) BadRequest("each of \"targets\" must be {\"result\", \"value\"}");
    const std::string result = TextOf(t, "result");
    const std::string value = ValueOf(t, "value");
    const std::string what = Named("--target", result + "=" + value);
    const std::vector<const studies::ResultName*> names =
        Within(what, [&] { return report::ListedResults(report::SplitList(result, ',')); });
    if (names.size() != 1) BadRequest(what + ": one result per --target");
    r.targets.push_back({names.front(), Within(what, [&] { return ParseNumber(value); })});
  }
}

void ReadSensitivity(const In& body, studies::StudyRequest& r) {
  double pct = 10;
  if (const In* m = Member(body, "pct")) {
    const std::string text = ValueText(*m, "\"pct\"");
    pct = Whole([&] { return report::ParseSensitivityPct(text); });
  }
  r.sensitivity_pct = pct;
  const In* keys = ArrayOf(body, "vary");
  if (keys == nullptr) {
    const In* inputs = Member(body, "inputs");
    if (inputs != nullptr && inputs->IsList()) keys = inputs;
  }
  if (keys == nullptr) return;
  for (const In& key : keys->items) {
    if (!key.IsText()) BadRequest("the inputs to vary must be keys, as texts");
    r.sensitivity_keys.push_back(Within("--vary", [&] { return studies::FindKey(key.text); }));
  }
}

// An input of a Monte Carlo: {"input": KEY, "dist": "uniform(53,63)"}, or
// {"input": KEY, "dist": "uniform", "params": [53, 63]}.
studies::VaryInput VaryOf(const In& v) {
  if (!v.IsObject()) BadRequest("each of \"vary\" must be {\"input\", \"dist\"}");
  const std::string input = TextOf(v, "input");
  std::string dist = TextOf(v, "dist");
  if (const In* params = ArrayOf(v, "params")) {
    dist += '(';
    for (std::size_t i = 0; i < params->items.size(); ++i) {
      dist += (i == 0 ? "" : ",") + ValueText(params->items[i], "each of \"params\"");
    }
    dist += ')';
  }
  return Whole([&] { return report::ParseVaryInput(input + "=" + dist); });
}

void ReadMonteCarlo(const In& body, studies::StudyRequest& r) {
  const std::string runs = ValueOf(body, "runs");
  r.monte_carlo_runs = Whole([&] { return report::ParseMonteCarloRuns(runs); });
  const In* seed = Member(body, "seed");
  const std::string seed_text = seed != nullptr ? ValueText(*seed, "\"seed\"") : "1";
  r.seed = Whole([&] { return report::ParseSeed(seed_text); });
  if (const In* vary = ArrayOf(body, "vary")) {
    for (const In& v : vary->items) r.varied.push_back(VaryOf(v));
  }
}

// The request of a call, in the order tambro-report reads its options, so
// that the first fault found is the one it reports.
studies::StudyRequest RequestOf(const In& body, Call call) {
  switch (call) {
    case Call::kRun:
      CheckMembers(body, {"inputs", "settings"});
      break;
    case Call::kSweep:
      CheckMembers(body, {"inputs", "settings", "input", "from", "to", "step", "outputs"});
      break;
    case Call::kSolve:
      CheckMembers(body, {"inputs", "settings", "solve", "targets"});
      break;
    case Call::kSensitivity:
      CheckMembers(body, {"inputs", "settings", "pct", "vary", "outputs"});
      break;
    case Call::kMonteCarlo:
      CheckMembers(body, {"inputs", "settings", "runs", "seed", "vary", "outputs"});
      break;
  }
  studies::StudyRequest r;
  ReadSettings(body, r.settings, r.model, true, call == Call::kSensitivity);
  switch (call) {
    case Call::kRun:
      break;
    case Call::kSweep:
      r.sweep = SweepOf(body);
      break;
    case Call::kSolve:
      ReadSolve(body, r);
      break;
    case Call::kSensitivity:
      ReadSensitivity(body, r);
      break;
    case Call::kMonteCarlo:
      ReadMonteCarlo(body, r);
      break;
  }
  try {
    studies::ValidateStudyRequest(r);
  } catch (const studies::RequestError& e) {
    // Each call asks for one study with its own parts: a part alone is
    // no fault a request of the API can have.
    BadRequest(report::RequestMessage(e, ""));
  }
  if (const In* outputs = ArrayOf(body, "outputs")) {
    std::vector<std::string> names;
    for (const In& name : outputs->items) {
      if (!name.IsText()) BadRequest("\"outputs\" must list result names, as texts");
      names.push_back(name.text);
    }
    const std::vector<std::string_view> views(names.begin(), names.end());
    r.results = Within("--output", [&] { return report::ListedResults(views); });
  }
  return r;
}

// The runs a sweep or Monte Carlo makes; 0 for the other calls, which are
// never long.
std::size_t RunsOf(const studies::StudyRequest& r) {
  return r.sweep ? r.sweep->runs : r.monte_carlo_runs ? *r.monte_carlo_runs : 0;
}

// The memory a sweep or Monte Carlo holds at most, from its request: what
// it keeps of its runs and the text of its answer; 0 for the other calls,
// whose runs keep little.
std::size_t StudyBytes(const studies::StudyRequest& r, const std::string& format) {
  const std::size_t results = r.results.size();
  if (r.sweep) {
    const std::size_t runs = r.sweep->runs;
    if (format == "csv") return report::SweepCsvBytes(runs, results);
    // Its columns and errors, then its text.
    return runs * ((results + 1) * sizeof(float) + sizeof(std::string) + report::kSweepErrorRoom) +
           report::SweepJsonBytes(runs, results);
  }
  if (r.monte_carlo_runs) {
    constexpr std::size_t kReportBytes = std::size_t{1} << 20;  // its statistics, its histograms
    return studies::MonteCarloBytes(*r.monte_carlo_runs, results, r.varied.size(), false,
                                    studies::AvailableCores()) +
           kReportBytes;
  }
  return 0;
}

using Share = std::shared_ptr<MemoryAccount::Share>;

// A refusal of memory: `what` takes more than is left, and what to lower.
[[noreturn]] void RefuseMemory(const std::string& what, const MemoryAccount::Refused& refused,
                               const std::string& lower) {
  const std::string held = refused.held == 0
                               ? ""
                               : " (the studies under way and the results not yet fetched hold " +
                                     format::ByteCountText(refused.held) + ")";
  Refuse(413, what + " takes " + format::ByteCountText(refused.need) + ", more than the " +
                  format::ByteCountText(refused.left) + " of memory the studio has left" + held +
                  "; " + lower + (refused.held == 0 ? "" : ", or wait for a study to end"));
}

constexpr const char* kLowerSweep =
    "lower the runs (a larger \"step\") or the number of \"outputs\"";

// The share of the memory account that the study of `r` needs, taken
// before any run; refused with what to lower when it does not fit beside
// the studies under way and the answers not yet fetched.
Share TakeMemory(MemoryAccount& account, const studies::StudyRequest& r,
                 const std::string& format) {
  const std::size_t need = StudyBytes(r, format);
  if (need == 0) return nullptr;
  MemoryAccount::Refused refused;
  Share share = account.Take(need, refused);
  if (share) return share;
  const std::size_t results = r.results.size();
  RefuseMemory("keeping every run of " +
                   (r.sweep ? "the sweep's " + std::to_string(r.sweep->runs)
                            : std::to_string(*r.monte_carlo_runs)) +
                   " runs of " + std::to_string(results) + (results == 1 ? " result" : " results"),
               refused, r.sweep ? kLowerSweep : "lower \"runs\" or the number of \"outputs\"");
}

// Room for `more` bytes of a sweep's messages of stopped runs, past what its
// share kept for them: more of the share, or a refusal.
void GrowForMessages(MemoryAccount::Share* share, std::size_t more) {
  if (share == nullptr) return;
  MemoryAccount::Refused refused;
  if (share->Grow(more, refused)) return;
  RefuseMemory("keeping the messages of the sweep's runs that stopped", refused,
               "sweep a range where more of its runs go through, or " + std::string(kLowerSweep));
}

// The text a writer gives, in room taken at once for `expected` bytes, and
// more of the `share` of memory when the messages of stopped runs need it;
// with the `control` of a job, the runs of a sweep's CSV counted as its
// rows come (the header is no run), and a failure once the job is
// cancelled: the sweep then ends.
class TextOutput : public std::streambuf {
 public:
  TextOutput(std::size_t expected, MemoryAccount::Share* share, JobControl* control)
      : room_(expected), share_(share), control_(control) {
    text_.reserve(expected);
  }
  std::string& text() { return text_; }
  // Why the text could not grow, when it could not: its writer then failed.
  const std::optional<Refusal>& refusal() const { return refusal_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (control_ != nullptr && control_->cancelled) return 0;
    const std::string_view bytes(s, static_cast<std::size_t>(n));
    if (text_.size() + bytes.size() > room_) {
      // A quarter more at a time: the text is copied each time it moves.
      const std::size_t more = std::max(text_.size() + bytes.size() - room_, room_ / 4);
      try {
        GrowForMessages(share_, more);
      } catch (const Refusal& r) {
        refusal_ = r;
        return 0;
      }
      room_ += more;
      text_.reserve(room_);
    }
    text_ += bytes;
    if (control_ == nullptr) return n;
    lines_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    control_->done = lines_ > 0 ? lines_ - 1 : 0;
    return n;
  }

 private:
  std::size_t room_;
  MemoryAccount::Share* share_;
  JobControl* control_;
  std::string text_;
  std::size_t lines_ = 0;
  std::optional<Refusal> refusal_;
};

// --- the answers ----------------------------------------------------------

std::string StepName(simulation::Step step) {
  switch (step) {
    case simulation::Step::kStoichiometry:
      return "stoichiometry";
    case simulation::Step::kAirBalance:
      return "air balance";
    case simulation::Step::kWasteBalance:
      break;
  }
  return "waste balance";
}

// A run that stopped: the line tambro-report prints after "FILE: ", and its
// parts.
ApiAnswer StoppedAnswer(const studies::StoppedRun& s) {
  Out json = Out::object();
  json["stopped"] = report::StoppedRunText(s);
  json["compartment"] = s.site.compartment;
  json["step"] = StepName(s.site.step);
  Out hints = Out::array();
  for (const studies::InputHint& h : s.hints) {
    Out hint = Out::object();
    hint["input"] = h.key.Name();
    hint["value"] = h.value;
    hint["why"] = h.reason;
    hints.push_back(std::move(hint));
  }
  json["hints"] = std::move(hints);
  return JsonAnswer(json);
}

// A sweep as JSON (report::SweepJson): its columns kept as floats while
// the rows come.
class SweepJson : public studies::SweepConsumer {
 public:
  SweepJson(const studies::Sweep& sweep, const std::vector<const studies::ResultName*>& results,
            MemoryAccount::Share* share, JobControl* control)
      : sweep_(sweep),
        results_(results),
        error_room_(sweep.runs * report::kSweepErrorRoom),
        share_(share),
        control_(control) {
    runs_.x.reserve(sweep.runs);
    runs_.y.resize(results.size());
    for (std::vector<float>& column : runs_.y) column.reserve(sweep.runs);
    errors_.reserve(sweep.runs);
  }
  bool Take(const studies::SweepChunk& chunk) override {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      runs_.x.push_back(chunk.inputs[i]);
      const std::span<const float> values = chunk.Results(i);
      for (std::size_t r = 0; r < values.size(); ++r) runs_.y[r].push_back(values[r]);
      const studies::RunOutcome& outcome = chunk.outcomes[i];
      errors_.push_back(outcome.stopped ? report::StoppedRunText(*outcome.stopped) : "");
      error_bytes_ += errors_.back().size();
    }
    // The share kept kSweepErrorRoom a run for the messages of the runs
    // that stop, once here and once in the text; past that, more of it.
    if (error_bytes_ > error_room_) {
      const std::size_t more = std::max(error_bytes_ - error_room_, error_room_ / 4);
      GrowForMessages(share_, 2 * more);
      error_room_ += more;
    }
    if (control_ == nullptr) return true;
    control_->done += chunk.size();
    return !control_->cancelled;
  }
  std::string Finish() const { return report::SweepJson(sweep_, results_, runs_, errors_); }

 private:
  const studies::Sweep& sweep_;
  const std::vector<const studies::ResultName*>& results_;
  report::SweepRuns runs_;
  std::vector<std::string> errors_;
  std::size_t error_bytes_ = 0;
  std::size_t error_room_;
  MemoryAccount::Share* share_;
  JobControl* control_;
};

ApiAnswer Bytes(const std::string& format, std::string body) {
  return {200, format == "text" ? kText : format == "csv" ? kCsv : kJson, std::move(body)};
}

// A Monte Carlo for a chart: the histogram of each result (the bins its
// plot draws) and, last, the JSON report as it is written on its own.
ApiAnswer MonteCarloChart(const studies::MonteCarloAnswer& answer) {
  Out histograms = Out::object();
  for (std::size_t r = 0; r < answer.results.size(); ++r) {
    const studies::Histogram h = studies::HistogramOf(answer, r);
    Out histogram = Out::object();
    histogram["from"] = h.from;
    histogram["to"] = h.from + h.width * static_cast<double>(h.counts.size());
    histogram["counts"] = h.counts;
    histograms[answer.results[r]->name] = std::move(histogram);
  }
  std::ostringstream out;
  report::WriteMonteCarlo(out, answer, report::Form::kJson);
  return {200, kJson, "{\"histograms\":" + histograms.dump() + ",\"report\":" + out.str() + "}"};
}

// The report of a run (or of a solve's answer) in `format`.
std::string Report(const std::string& format, const casedata::Case& c, studies::Engine& engine,
                   const std::string& before_text = "", const std::string& csv_rows = "",
                   const std::string& json_object = "") {
  std::ostringstream out;
  report::WriteRunReport(out, report::FormOf(format), c, engine, before_text, csv_rows,
                         json_object);
  return out.str();
}

// Carries out the request on a copy of the case, within its `share` of
// memory (null: a call that keeps little); as a job, with its `control`, a
// sweep or Monte Carlo counts its runs and stops once it is cancelled
// (throwing studies::StudyCancelled).
ApiAnswer Carry(Call call, const std::string& format, const studies::StudyRequest& study,
                const casedata::Case& loaded, const std::string& name, MemoryAccount::Share* share,
                JobControl* control = nullptr) {
  using namespace studies;
  casedata::Case c = loaded;
  const std::size_t jobs = AvailableCores();
  try {
    ApplySettings(c, study.settings);
    Engine engine;
    ApplyModelSettings(engine, study.model);
    if (call == Call::kSweep) {
      if (format == "csv") {
        TextOutput text(report::SweepCsvBytes(study.sweep->runs, study.results.size()), share,
                        control);
        std::ostream out(&text);
        report::WriteSweep(out, c, engine, *study.sweep, study.results, nullptr, jobs);
        if (control != nullptr && control->cancelled) throw StudyCancelled();
        if (text.refusal()) throw *text.refusal();
        return Bytes(format, std::move(text.text()));
      }
      SweepJson json(*study.sweep, study.results, share, control);
      SweepRows(c, engine, *study.sweep, study.results, json, jobs);
      if (control != nullptr && control->cancelled) throw StudyCancelled();
      return {200, kJson, json.Finish()};
    }
    if (call == Call::kSolve) {
      const SolveAnswer answer = Solve(c, engine, study.solves, study.targets, jobs);
      const std::vector<ImpossibleResult> impossible = FindImpossibleResults(c);
      ApiAnswer bytes = Bytes(
          format, Report(format, c, engine, report::SolveText(answer), report::SolveCsvRows(answer),
                         report::SolveJson(answer, impossible)));
      bytes.warning = report::ImpossibleAnswerWarning(impossible);
      return bytes;
    }
    const report::Form form = report::FormOf(format);
    std::ostringstream out;
    if (call == Call::kSensitivity) {
      const SensitivityAnswer answer = Sensitivity(c, engine, study.sensitivity_keys,
                                                   *study.sensitivity_pct, study.results, jobs);
      report::WriteSensitivity(out, answer, form);
      return Bytes(format, out.str());
    }
    if (call == Call::kMonteCarlo) {
      BlockDone block_done;
      if (control != nullptr) {
        block_done = [control](std::size_t runs) {
          control->done += runs;
          return !control->cancelled;
        };
      }
      const MonteCarloAnswer answer =
          MonteCarlo(c, engine, *study.monte_carlo_runs, study.seed, study.varied, study.results,
                     false, jobs, block_done);
      if (format == "chart") return MonteCarloChart(answer);
      report::WriteMonteCarlo(out, answer, form);
      return Bytes(format, out.str());
    }
    engine.Run(c);
    if (format == "check") {
      // What tambro-report --check shows: its report, then its warning.
      report::WriteCheckReport(out, c, engine.model);
      if (const std::string warning = ReactionHeatWarning(c, engine.model); !warning.empty()) {
        out << "warning: " << warning << '\n';
      }
      return {200, kText, out.str()};
    }
    return Bytes(format, Report(format, c, engine));
  } catch (const StudyError& e) {
    Refuse(422, name + ": " + e.what());
  } catch (const simulation::RunFault& e) {
    return StoppedAnswer(StoppedRunOf(c, e));
  } catch (const psychro::ArithmeticFault& e) {
    Out json = Out::object();
    json["stopped"] = std::string("the run stopped: ") + e.what();
    json["hints"] = Out::array();
    return JsonAnswer(json);
  }
}

// The registry of --list, as JSON. Made once: the built-in figures take runs.
const std::string& ListJson() {
  static const std::string list = [] {
    Out json = Out::object();
    Out inputs = Out::array();
    for (const studies::InputKey& key : studies::AllInputKeys()) {
      Out input = Out::object();
      input["key"] = key.Name();
      input["unit"] = studies::InputUnit(key);
      input["meaning"] = studies::InputMeaning(key);
      inputs.push_back(std::move(input));
    }
    json["inputs"] = std::move(inputs);
    json["key_ranges"] = studies::KeyRangeTexts();
    Out settings = Out::array();
    for (const studies::ModelSettingName& s : studies::kModelSettingNames) {
      Out setting = Out::object();
      setting["name"] = std::string(s.name);
      setting["unit"] = std::string(s.unit);
      setting["meaning"] = std::string(s.meaning);
      const double built_in =
          s.which == studies::ModelSetting::kHeatOrganics ? studies::BuiltInHeatPerKgOrganics()
          : s.which == studies::ModelSetting::kHeatO2     ? studies::BuiltInHeatPerKgO2()
                                                          : studies::BuiltInPressureKpa();
      setting["built_in"] = static_cast<float>(built_in);
      settings.push_back(std::move(setting));
    }
    json["settings"] = std::move(settings);
    Out results = Out::array();
    for (const studies::ResultName& r : studies::AllResults()) {
      Out result = Out::object();
      result["name"] = r.name;
      result["unit"] = r.unit;
      result["meaning"] = r.meaning;
      results.push_back(std::move(result));
    }
    json["results"] = std::move(results);
    return Dump(json);
  }();
  return list;
}

Out InputsOf(const casedata::Case& c) {
  return Out::parse(report::InputsJson(c));
}

// The inputs of `c` that its file cannot hold as they are (it keeps seven
// significant digits): {"input", "value", "saved"}, the text it will hold.
Out RoundedBySaving(const casedata::Case& c, const std::string& name) {
  const std::string text = casedata::DefaultsText(c);
  const casedata::Case saved = studies::ParseCase(text, name);
  Out rounded = Out::array();
  for (const studies::InputKey& key : studies::AllInputKeys()) {
    const float value = studies::InputValue(c, key);
    const float kept = studies::InputValue(saved, key);
    if (kept == value) continue;
    std::string shown = format::FreeNumber(kept);
    while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    Out one = Out::object();
    one["input"] = key.Name();
    one["value"] = value;
    one["saved"] = shown;
    rounded.push_back(std::move(one));
  }
  return rounded;
}

// --- the file -------------------------------------------------------------

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes of the regular file at `path` and a text of its identity, its
// times and its bytes; nothing when it cannot be read.
std::optional<std::pair<std::string, std::string>> ReadStamped(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char chunk[65536];
  while (ok && text.size() <= kFileLimit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok || text.size() > kFileLimit) return std::nullopt;
  // FNV-1a over the stamp and the bytes: a change of either, even within
  // the file system's time resolution, gives another version.
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&hash](std::string_view bytes) {
    for (const char b : bytes) {
      hash ^= static_cast<unsigned char>(b);
      hash *= 1099511628211ULL;
    }
  };
  const std::string stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
  mix(stamp);
  mix(text);
  char version[17];
  std::snprintf(version, sizeof version, "%016llx", static_cast<unsigned long long>(hash));
  return std::pair{std::string(version), std::move(text)};
}

// What a file that cannot be read gives, as tambro-report says it, with the
// file's name in place of its path.
std::string LoadFailure(const std::string& path, const std::string& name) {
  try {
    studies::LoadCase(path);
  } catch (const studies::CaseError& e) {
    std::string message = e.what();
    if (message.starts_with(path + ": ")) message.replace(0, path.size(), name);
    return message;
  }
  return name + ": cannot be read";
}

constexpr std::string_view kJobsPath = "/api/jobs/";

}  // namespace

// --- the calls ------------------------------------------------------------

ApiAnswer Api::JobCall(const ApiRequest& request) {
  std::string id = request.path.substr(kJobsPath.size());
  constexpr std::string_view kEvents = "/events";
  const bool events = id.ends_with(kEvents);
  if (events) id.resize(id.size() - kEvents.size());
  const std::string method = events ? "GET" : "DELETE";
  if (!request.format.empty()) BadRequest("the jobs' calls take no format");
  if (id.empty() || id.find('/') != std::string::npos || !jobs_.Has(id)) {
    Refuse(404, "no such job: " + format::ShownText(id, 60));
  }
  if (request.method != method) {
    Refuse(405, std::string(events ? "/api/jobs/ID/events" : "/api/jobs/ID") + " takes " + method +
                    ", not " + format::ShownText(request.method));
  }
  if (events) {
    ApiAnswer answer{200, "text/event-stream; charset=utf-8", "", nullptr};
    answer.stream = [this, id](const ChunkWriter& write) { jobs_.StreamEvents(id, write); };
    return answer;
  }
  jobs_.Cancel(id);
  Out json = Out::object();
  json["job"] = id;
  json["cancelled"] = true;
  return JsonAnswer(json);
}

Api::Api(std::string file, std::optional<std::size_t> memory_limit)
    : file_(std::move(file)), name_(BaseName(file_)), memory_(memory_limit) {
  loaded_.c = std::make_shared<const casedata::Case>(studies::LoadCase(file_));
  try {
    Current();
  } catch (const Refusal& r) {
    throw studies::CaseError(r.message);
  }
}

Api::Loaded Api::Current() {
  std::optional<std::pair<std::string, std::string>> read = ReadStamped(file_);
  if (!read) Refuse(500, LoadFailure(file_, name_));
  {
    const std::lock_guard lock(mutex_);
    if (read->first == loaded_.version) return loaded_;
  }
  Loaded fresh;
  fresh.version = read->first;
  try {
    fresh.c = std::make_shared<const casedata::Case>(studies::ParseCase(read->second, name_));
  } catch (const studies::CaseError& e) {
    Refuse(500, e.what());
  }
  const std::lock_guard lock(mutex_);
  loaded_ = fresh;
  return fresh;
}

ApiAnswer Api::Save(const std::string& body) {
  const In json = ParseBody(body);
  CheckMembers(json, {"inputs", "version"});
  const std::string version = TextOf(json, "version");
  if (ObjectOf(json, "inputs") == nullptr) BadRequest("\"inputs\" is missing");
  std::vector<studies::Setting> settings;
  studies::ModelSettings model;
  ReadSettings(json, settings, model, false);
  const std::lock_guard lock(save_mutex_);
  const Loaded now = Current();
  if (now.version != version) {
    throw Refusal{409, name_ + " changed on disk since it was read; nothing was written",
                  now.version};
  }
  casedata::Case c = *now.c;
  studies::ApplySettings(c, settings);
  try {
    casedata::SaveDefaults(c, file_);
  } catch (const std::exception& e) {
    Refuse(500, e.what());
  }
  Out answer = Out::object();
  answer["version"] = Current().version;
  answer["rounded"] = RoundedBySaving(c, name_);
  return JsonAnswer(answer);
}

ApiAnswer Api::Handle(const ApiRequest& request) {
  struct Route {
    std::string_view path;
    std::string_view method;
  };
  static constexpr Route kRoutes[] = {
      {"/api/case", "GET"},         {"/api/list", "GET"},   {"/api/run", "POST"},
      {"/api/sweep", "POST"},       {"/api/solve", "POST"}, {"/api/sensitivity", "POST"},
      {"/api/monte-carlo", "POST"}, {"/api/def", "POST"},   {"/api/save", "POST"},
  };
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (r.path == request.path) route = &r;
  }
  try {
    if (request.path.starts_with(kJobsPath)) return JobCall(request);
    if (route == nullptr) {
      Refuse(404, "no such call: " + format::ShownText(request.path, 60));
    }
    if (route->method != request.method) {
      Refuse(405, std::string(route->path) + " takes " + std::string(route->method) + ", not " +
                      format::ShownText(request.method));
    }
    const std::string_view path = route->path;
    const std::string format = request.format.empty() ? "json" : request.format;
    const bool forms = path == "/api/run" || path == "/api/solve" || path == "/api/sensitivity" ||
                       path == "/api/monte-carlo";
    if (format != "json" && !(forms && (format == "text" || format == "csv")) &&
        !(path == "/api/sweep" && format == "csv") && !(path == "/api/run" && format == "check") &&
        !(path == "/api/monte-carlo" && format == "chart")) {
      BadRequest("format=" + format::ShownText(request.format) + " is not one of " +
                 std::string(path) +
                 (path == "/api/run"           ? "'s forms: json, text, csv or check"
                  : path == "/api/monte-carlo" ? "'s forms: json, text, csv or chart"
                  : forms                      ? "'s forms: json, text or csv"
                  : path == "/api/sweep"       ? "'s forms: json or csv"
                                               : "'s: it answers JSON"));
    }
    if (path == "/api/list") return {200, kJson, ListJson()};
    if (path == "/api/save") return Save(request.body);
    const Loaded now = Current();
    if (path == "/api/case") {
      Out json = Out::object();
      json["file"] = name_;
      json["version"] = now.version;
      json["inputs"] = InputsOf(*now.c);
      return JsonAnswer(json);
    }
    const In body = ParseBody(request.body);
    if (path == "/api/def") {
      CheckMembers(body, {"text", "inputs"});
      const In* text = Member(body, "text");
      const In* inputs = ObjectOf(body, "inputs");
      if ((text == nullptr) == (inputs == nullptr)) {
        BadRequest("give either \"text\" (a case file's text) or \"inputs\"");
      }
      Out json = Out::object();
      if (text != nullptr) {
        if (!text->IsText()) BadRequest(TypeError("text", "a text"));
        try {
          json["inputs"] = InputsOf(studies::ParseCase(text->text, name_));
        } catch (const studies::CaseError& e) {
          BadRequest(e.what());
        }
      } else {
        std::vector<studies::Setting> settings;
        studies::ModelSettings model;
        ReadSettings(body, settings, model, false);
        casedata::Case c = *now.c;
        studies::ApplySettings(c, settings);
        json["text"] = casedata::DefaultsText(c);
        json["rounded"] = RoundedBySaving(c, name_);
      }
      return JsonAnswer(json);
    }
    const Call call = path == "/api/sweep"         ? Call::kSweep
                      : path == "/api/solve"       ? Call::kSolve
                      : path == "/api/sensitivity" ? Call::kSensitivity
                      : path == "/api/monte-carlo" ? Call::kMonteCarlo
                                                   : Call::kRun;
    studies::StudyRequest study = RequestOf(body, call);
    const Share share = TakeMemory(memory_, study, format);
    const std::size_t runs = RunsOf(study);
    if (runs <= kMaxStudyRuns) {
      ApiAnswer answer = Carry(call, format, study, *now.c, name_, share.get());
      answer.held = share;
      return answer;
    }
    std::optional<std::string> id;
    try {
      id = jobs_.Start(runs, [call, format, study = std::move(study), c = now.c, name = name_,
                              share](JobControl& control) {
        ApiAnswer answer;
        try {
          answer = Carry(call, format, study, *c, name, share.get(), &control);
        } catch (const Refusal& r) {
          answer = ErrorAnswer(r);
        }
        // Held while the answer waits to be fetched.
        answer.held = share;
        return answer;
      });
    } catch (const std::system_error& e) {
      Refuse(503, "the study cannot start: the system lets no more threads start (" +
                      e.code().message() + ")");
    }
    if (!id) {
      Refuse(429, std::to_string(kMaxRunningJobs) +
                      " studies are running already: wait for one to end, or cancel one");
    }
    Out json = Out::object();
    json["job"] = *id;
    json["runs"] = runs;
    return JsonAnswer(json, 202);
  } catch (const Refusal& r) {
    return ErrorAnswer(r);
  } catch (const std::bad_alloc&) {
    return ErrorAnswer(
        {500, "out of memory: the request needs more memory than the studio has", std::nullopt});
  } catch (const std::exception& e) {
    return ErrorAnswer({500, e.what(), std::nullopt});
  }
}

}  // namespace studio
