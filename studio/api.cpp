#include "studio/api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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
#include "report/global_sensitivity.h"
#include "report/option_text.h"
#include "report/plot.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "report/stopped_run_text.h"
#include "report/study_report.h"
#include "report/sweep.h"
#include "report/sweep_chart.h"
#include "simulation/run_fault.h"
#include "studies/case_run.h"
#include "studies/closure_check.h"
#include "studies/jobs.h"
#include "studies/morris.h"
#include "studies/optimize.h"
#include "studies/physical_ranges.h"
#include "studies/results.h"
#include "studies/sobol.h"
#include "studies/studies.h"
#include "studies/study_request.h"
#include "studies/us_units.h"
#include "studio/body_json.h"
#include "studio/request_body.h"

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

std::string Dump(const Out& json) {
  // Bytes that are not UTF-8 are replaced rather than thrown on, which is the library's default.
  // ErrorAnswer is called inside Handle's catch blocks, where such a throw would leave Handle
  // altogether.
  return json.dump(-1, ' ', false, Out::error_handler_t::replace);
}

ApiAnswer JsonAnswer(const Out& json, int status = 200) {
  return {status, kJson, Dump(json)};
}

ApiAnswer ErrorAnswer(const Refusal& r) {
  Out json = Out::object();
  json["error"] = r.message;
  if (!r.member.empty()) json["member"] = r.member;
  if (r.version) json["version"] = *r.version;
  return JsonAnswer(json, r.status);
}

// The runs a sweep or Monte Carlo makes; 0 for the other calls, which are
// never long.
std::size_t RunsOf(const studies::StudyRequest& r) {
  // Handle compares this with kMaxStudyRuns to choose between an answer at once and a job, so a
  // call that gives 0 here is carried out within the request.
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
    // Its columns and errors, then its text (for a chart, of the few runs
    // a picture draws).
    // (A chart keeps each run's mark of a result that cannot be besides.)
    const std::size_t columns = runs * ((results + 1) * sizeof(float) + sizeof(std::string) +
                                        report::kSweepErrorRoom + (format == "chart" ? 1 : 0));
    return columns + report::SweepJsonBytes(
                         format == "chart" ? report::MostDrawnRuns(runs, results) : runs, results);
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
    // Leaves the switch for the return below, which is needed so that every path gives a name.
    // Without a default, a compiler can still warn when a step is added to the enum.
    case simulation::Step::kWasteBalance:
      break;
  }
  return "waste balance";
}

// A run that stopped: the line tambro-report prints after "FILE: ", and its
// parts.
ApiAnswer StoppedAnswer(const studies::StoppedRun& s) {
  // Sent with status 200: the request was good and the stop is its outcome. Clients tell it from a
  // report by the "stopped" member, which holds a text here.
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
            MemoryAccount::Share* share, JobControl* control, bool chart)
      : chart_(chart),
        sweep_(sweep),
        results_(results),
        error_room_(sweep.runs * report::kSweepErrorRoom),
        share_(share),
        control_(control) {
    runs_.x.reserve(sweep.runs);
    runs_.y.resize(results.size());
    for (std::vector<float>& column : runs_.y) column.reserve(sweep.runs);
    errors_.reserve(sweep.runs);
    if (chart_) impossible_.reserve(sweep.runs);
  }
  bool MarksImpossible() const override { return chart_; }
  bool Take(const studies::SweepChunk& chunk) override {
    impossible_.insert(impossible_.end(), chunk.impossible.begin(), chunk.impossible.end());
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
  std::string FinishChart() const {
    return report::SweepChartJson(sweep_, results_, runs_, errors_, impossible_);
  }

 private:
  bool chart_;
  const studies::Sweep& sweep_;
  const std::vector<const studies::ResultName*>& results_;
  report::SweepRuns runs_;
  std::vector<std::string> errors_;
  std::vector<std::uint8_t> impossible_;  // for a chart: each run's mark
  std::size_t error_bytes_ = 0;
  std::size_t error_room_;
  MemoryAccount::Share* share_;
  JobControl* control_;
};

ApiAnswer Bytes(const std::string& format, std::string body) {
  // Any format other than text and csv is labelled JSON, so a form with another content type must
  // not come through here; the check form builds its answer itself.
  return {200, format == "text" ? kText : format == "csv" ? kCsv : kJson, std::move(body)};
}

// A Monte Carlo for a chart: the histogram of each result (the bins its
// plot draws) and, last, the JSON report as it is written on its own.
// A study's answer for a page: `before` (members of its own, as JSON text
// with a comma after each, or ""), then "csv", the text of the CSV form,
// and last "report", the bytes of the JSON form: what the page shows and
// what it downloads, in one answer.
ApiAnswer PageAnswer(const std::string& before, const std::string& csv, const std::string& json) {
  return {200, kJson, "{" + before + "\"csv\":" + Dump(Out(csv)) + ",\"report\":" + json + "}"};
}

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
  std::ostringstream json, csv;
  report::WriteMonteCarlo(json, answer, report::Form::kJson);
  report::WriteMonteCarlo(csv, answer, report::Form::kCsv);
  return PageAnswer("\"histograms\":" + histograms.dump() + ",", csv.str(), json.str());
}

// The report of a run (or of a solve's answer) in `format`.
std::string Report(const std::string& format, const casedata::Case& c, studies::Engine& engine,
                   const std::string& before_text = "", const std::string& csv_rows = "",
                   const std::string& json_object = "") {
  std::ostringstream out;
  // The three extra texts are for a solve, which passes what to add for each form and leaves the
  // choice to WriteRunReport. A plain run leaves them empty.
  report::WriteRunReport(out, report::FormOf(format), c, engine, before_text, csv_rows,
                         json_object);
  return out.str();
}

// What a study's call is carried out with: its form, its request, a copy of
// the case with the request's settings and an engine with its model, the
// cores, its share of memory (null: a call that keeps little) and, as a
// job, its control, with which a sweep or Monte Carlo counts its runs and
// stops once it is cancelled (throwing studies::StudyCancelled).
struct Carried {
  const std::string& format;
  const studies::StudyRequest& study;
  casedata::Case& c;
  studies::Engine& engine;
  std::size_t jobs;
  MemoryAccount::Share* share;
  JobControl* control;
};

// The closure check of the run in `c`, its impossible inputs and results,
// the inputs to look at and the warning on its heat, as ?format=check and
// ?format=full give them.
std::string CheckText(const Carried& w) {
  std::ostringstream out;
  report::WriteCheckReport(out, w.c, w.engine.model);
  if (const std::string warning = studies::ReactionHeatWarning(w.c, w.engine.model);
      !warning.empty()) {
    out << "warning: " << warning << '\n';
  }
  return out.str();
}

// A run: the bytes of tambro-report in each form; "check", what --check
// prints; "full", the JSON with every result by name and the check added as
// its last members ("results", "check": {"text", "impossible",
// "impossible_inputs", "look_at", "warning"}).
ApiAnswer CarryRun(const Carried& w) {
  w.engine.Run(w.c);
  if (w.format == "check") return {200, kText, CheckText(w)};
  if (w.format != "full") return Bytes(w.format, Report(w.format, w.c, w.engine));
  std::string text = Report("json", w.c, w.engine);
  // The report is one object ending "}\n": the members go before its end.
  const std::size_t end = text.rfind('}');
  Out results = Out::object();
  for (const studies::ResultName& r : studies::AllResults()) results[r.name] = r.Read(w.c);
  Out check = Out::object();
  check["text"] = CheckText(w);
  const std::vector<studies::ImpossibleResult> impossible = studies::FindImpossibleResults(w.c);
  const std::vector<studies::ImpossibleInput> inputs = studies::ImpossibleInputs(w.c);
  check["impossible"] = Out::parse(report::ImpossibleJson(impossible));
  check["impossible_inputs"] = Out::parse(report::ImpossibleInputsJson(inputs));
  check["look_at"] =
      Out::parse(report::LookAtJson(studies::InputsToLookAt(w.c, inputs, impossible)));
  check["warning"] = studies::ReactionHeatWarning(w.c, w.engine.model);
  text.replace(end, std::string::npos,
               ",\n  \"results\": " + Dump(results) + ",\n  \"check\": " + Dump(check) + "\n}\n");
  return {200, kJson, std::move(text)};
}

ApiAnswer CarrySweep(const Carried& w) {
  const studies::Sweep& sweep = *w.study.sweep;
  if (w.format == "csv") {
    TextOutput text(report::SweepCsvBytes(sweep.runs, w.study.results.size()), w.share, w.control);
    std::ostream out(&text);
    report::WriteSweep(out, w.c, w.engine, sweep, w.study.results, nullptr, w.jobs);
    if (w.control != nullptr && w.control->cancelled) throw studies::StudyCancelled();
    if (text.refusal()) throw *text.refusal();
    return Bytes(w.format, std::move(text.text()));
  }
  SweepJson json(sweep, w.study.results, w.share, w.control, w.format == "chart");
  studies::SweepRows(w.c, w.engine, sweep, w.study.results, json, w.jobs);
  if (w.control != nullptr && w.control->cancelled) throw studies::StudyCancelled();
  return {200, kJson, w.format == "chart" ? json.FinishChart() : json.Finish()};
}

ApiAnswer CarrySolve(const Carried& w) {
  const studies::SolveAnswer answer =
      studies::Solve(w.c, w.engine, w.study.solves, w.study.targets, w.jobs);
  const std::vector<studies::ImpossibleResult> impossible = studies::FindImpossibleResults(w.c);
  const std::vector<studies::ImpossibleInput> inputs = studies::FoundOutOfRange(answer, w.c);
  const auto bytes = [&](const std::string& format) {
    return Report(format, w.c, w.engine, report::SolveText(answer), report::SolveCsvRows(answer),
                  report::SolveJson(answer, impossible, inputs));
  };
  ApiAnswer answered = w.format == "chart" ? PageAnswer("", bytes("csv"), bytes("json"))
                                           : Bytes(w.format, bytes(w.format));
  answered.warning = report::ImpossibleAnswerWarning(impossible, inputs);
  return answered;
}

ApiAnswer CarrySensitivity(const Carried& w) {
  const studies::SensitivityAnswer answer = studies::Sensitivity(
      w.c, w.engine, w.study.sensitivity_keys, *w.study.sensitivity_pct, w.study.results, w.jobs);
  const auto bytes = [&](const std::string& format) {
    std::ostringstream out;
    report::WriteSensitivity(out, answer, report::FormOf(format));
    return out.str();
  };
  if (w.format == "chart") return PageAnswer("", bytes("csv"), bytes("json"));
  return Bytes(w.format, bytes(w.format));
}

ApiAnswer CarryMonteCarlo(const Carried& w) {
  studies::BlockDone block_done;
  if (w.control != nullptr) {
    block_done = [control = w.control](std::size_t runs) {
      control->done += runs;
      return !control->cancelled;
    };
  }
  const studies::MonteCarloAnswer answer =
      studies::MonteCarlo(w.c, w.engine, *w.study.monte_carlo_runs, w.study.seed, w.study.varied,
                          w.study.results, false, w.jobs, block_done);
  if (w.format == "chart") return MonteCarloChart(answer);
  std::ostringstream out;
  report::WriteMonteCarlo(out, answer, report::FormOf(w.format));
  return Bytes(w.format, out.str());
}

// A study's call: the members of its own that it reads, and how it is
// carried out.
struct StudyCall {
  void (*read)(const Part& body, studies::StudyRequest& r);  // null: none
  ApiAnswer (*carry)(const Carried& w);
};

// Carries out `carry` on a copy of `loaded`; a run that stops answers with
// where it stopped and why, a study that finds no answer 422.
ApiAnswer Carry(const std::function<ApiAnswer(const Carried&)>& carry, const std::string& format,
                const studies::StudyRequest& study, const casedata::Case& loaded,
                const std::string& name, MemoryAccount::Share* share,
                JobControl* control = nullptr) {
  casedata::Case c = loaded;
  try {
    studies::ApplySettings(c, study.settings);
    studies::Engine engine;
    studies::ApplyModelSettings(engine, study.model);
    return carry({format, study, c, engine, studies::AvailableCores(), share, control});
  } catch (const studies::StudyError& e) {
    Refuse(422, name + ": " + e.what(), MemberOf(e, study));
  } catch (const simulation::RunFault& e) {
    return StoppedAnswer(studies::StoppedRunOf(c, e));
  } catch (const psychro::ArithmeticFault& e) {
    Out json = Out::object();
    json["stopped"] = std::string("the run stopped: ") + e.what();
    json["hints"] = Out::array();
    return JsonAnswer(json);
  }
}

// The inputs drawn, the seed and the results of a Sobol or Morris body,
// read as a Monte Carlo's are, so that each fault is refused as there, at
// its member: each input drawn once and none also set. Its reader wants a
// count of runs, which such a body does not hold: one is lent.
void ReadDrawn(const In& json, studies::StudyRequest& study) {
  In lent = json;
  lent.names.emplace_back("runs");
  In one;
  one.kind = In::Kind::kNumber;
  one.text = "1";
  lent.items.push_back(std::move(one));
  const Part body(lent, "");
  ReadMonteCarlo(body, study);
  // None drawn: the default design, which the case gives later.
  if (study.varied.empty()) study.monte_carlo_runs.reset();
  CheckRequest(body, study);
  study.monte_carlo_runs.reset();
}

// The share of the memory account that the runs of a Sobol study keep
// (their results, counted before any run, and the text of its answer);
// refused with what to lower when it does not fit.
Share TakeSobolMemory(MemoryAccount& account, const studies::SobolRequest& r) {
  constexpr std::size_t kReportBytes = std::size_t{1} << 20;
  const std::size_t runs = studies::SobolBytes(r, studies::AvailableCores());
  const std::size_t need = runs > SIZE_MAX - kReportBytes ? SIZE_MAX : runs + kReportBytes;
  MemoryAccount::Refused refused;
  Share share = account.Take(need, refused);
  if (share) return share;
  const std::size_t inputs = r.inputs.size(), results = r.results.size();
  RefuseMemory("keeping the runs of base " + std::to_string(r.base) + " for " +
                   std::to_string(inputs) + (inputs == 1 ? " input" : " inputs") + " and " +
                   std::to_string(results) + (results == 1 ? " result" : " results"),
               refused, "lower \"base\", or the number of \"vary\" inputs or \"outputs\"");
}

// An optimisation's own members: "minimize" or "maximize" (a result or a
// moved input), "over" [{"input", "lo", "hi"}], "limits" ["NAME<=VALUE"],
// "starts" and "seed"; each fault refused at its part.
studies::OptimizeProblem ReadOptimize(const Part& body) {
  studies::OptimizeProblem p;
  const std::optional<Part> minimize = body.Get("minimize");
  const std::optional<Part> maximize = body.Get("maximize");
  if (minimize.has_value() == maximize.has_value()) {
    Refuse(400, "give either \"minimize\" or \"maximize\" (a result or an input)");
  }
  p.objective = {(minimize ? *minimize : *maximize).Text(), maximize.has_value()};
  const std::optional<Part> over = body.Get("over");
  if (!over || !over->IsList() || over->value().items.empty()) {
    Refuse(400, "\"over\" must list the inputs to move", "over");
  }
  for (const Part& o : over->Items()) {
    if (!o.value().IsObject()) {
      Refuse(400, "\"" + o.path() + "\" must be {\"input\", \"lo\", \"hi\"}", o.path());
    }
    const Part input = o.Need("input");
    const std::string& name = input.Text();
    const studies::InputKey key = input.Parse([&] { return studies::FindKey(name); });
    const Part lo = o.Need("lo");
    const Part hi = o.Need("hi");
    const std::string& lo_text = lo.ValueText();
    const std::string& hi_text = hi.ValueText();
    const double low = lo.Parse([&] { return report::ParseNumber(lo_text); });
    const double high = hi.Parse([&] { return report::ParseNumber(hi_text); });
    p.inputs.push_back(lo.Parse([&] { return studies::MakeSolveInput(key, low, high); }));
  }
  if (const std::optional<Part> limits = body.Get("limits")) {
    const std::vector<Part> items = limits->Items();
    for (std::size_t l = 0; l < items.size(); ++l) {
      const std::string& text = items[l].Text();
      p.limits.push_back(items[l].Parse([&] { return studies::ParseLimit(text, l); }));
    }
  }
  if (const std::optional<Part> starts = body.Get("starts")) {
    const std::optional<std::uint64_t> n =
        format::ParseDecimalWhole(starts->ValueText(), studies::kMaxOptimizeStarts);
    if (!n || *n == 0) {
      Refuse(400,
             "N must be a whole number from 1 to " + std::to_string(studies::kMaxOptimizeStarts),
             starts->path());
    }
    p.starts = static_cast<std::size_t>(*n);
  }
  if (const std::optional<Part> seed = body.Get("seed")) {
    const std::string& text = seed->ValueText();
    p.seed = seed->Parse([&] { return report::ParseSeedValue(text, "seed"); });
  }
  try {
    studies::CheckOptimizeProblem(p);
  } catch (const studies::OptimizeInputError& e) {
    std::string member = e.part() == studies::OptimizePart::kObjective
                             ? (minimize ? "minimize" : "maximize")
                         : e.part() == studies::OptimizePart::kInputs ? "over"
                         : e.part() == studies::OptimizePart::kLimits ? "limits"
                                                                      : "starts";
    if (e.index() && e.part() != studies::OptimizePart::kStarts) {
      member += "[" + std::to_string(*e.index()) + "]";
    }
    Refuse(400, e.what(), member);
  }
  return p;
}

// The most runs an optimisation may make: each start's, and one at the
// middle of the box.
std::size_t MostOptimizeRuns(const studies::OptimizeProblem& p) {
  const std::size_t per_start =
      p.runs_per_start != 0 ? p.runs_per_start : 100 * p.inputs.size() + 100;
  return p.starts * per_start + 1;
}

// A front's own members: "front" {"minimize": NAME} or {"maximize": NAME},
// the second objective of `problem`, and "points"; nothing without "front".
struct FrontCall {
  studies::OptimizeObjective second;
  std::size_t points = 10;
};
std::optional<FrontCall> ReadFront(const Part& body, const studies::OptimizeProblem& problem) {
  const std::optional<Part> front = body.Get("front");
  const std::optional<Part> points = body.Get("points");
  if (!front) {
    if (points) Refuse(400, "\"points\" goes with \"front\"", "points");
    return std::nullopt;
  }
  const std::string form = "\"front\" must be {\"minimize\": NAME} or {\"maximize\": NAME}";
  if (!front->value().IsObject()) Refuse(400, form, "front");
  CheckMembers(*front, {"minimize", "maximize"});
  const std::optional<Part> minimize = front->Get("minimize");
  const std::optional<Part> maximize = front->Get("maximize");
  if (minimize.has_value() == maximize.has_value()) Refuse(400, form, "front");
  FrontCall f;
  f.second = {(minimize ? *minimize : *maximize).Text(), maximize.has_value()};
  try {
    report::CheckFrontObjective(problem, f.second);
  } catch (const studies::OptimizeInputError& e) {
    Refuse(400, e.what(), "front");
  }
  if (points) {
    const std::optional<std::uint64_t> n =
        format::ParseDecimalWhole(points->ValueText(), studies::kMaxFrontPoints);
    if (!n || *n < 2) {
      Refuse(400, "N must be a whole number from 2 to " + std::to_string(studies::kMaxFrontPoints),
             points->path());
    }
    f.points = static_cast<std::size_t>(*n);
  }
  return f;
}

// The most runs a front may make: its two ends, each an optimisation of
// the problem's starts, and a search at each point.
std::size_t MostFrontRuns(const studies::OptimizeProblem& p, std::size_t points) {
  const std::size_t per_search =
      p.runs_per_start != 0 ? p.runs_per_start : 100 * p.inputs.size() + 100;
  return 2 * MostOptimizeRuns(p) + points * per_search;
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
      input["label"] = studies::InputLabel(key);
      input["group"] = studies::InputGroup(key);
      const studies::InputRange range = studies::RangeOf(key);
      Out bounds = Out::object();
      if (range.min) bounds["min"] = static_cast<float>(*range.min);
      if (range.max) bounds["max"] = static_cast<float>(*range.max);
      bounds["why"] = std::string(range.why);
      input["range"] = std::move(bounds);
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
      result["group"] = studies::ResultGroup(r);
      result["kind"] = std::string(studies::ResultKind(r));
      results.push_back(std::move(result));
    }
    json["results"] = std::move(results);
    // Each distribution of a Monte Carlo, and its parameters in the order
    // its text takes them: "normal(MEAN,SD)" takes "mean" and "sd".
    Out distributions = Out::array();
    for (const studies::DistributionForm& form : studies::kDistributionForms) {
      Out d = Out::object();
      d["name"] = std::string(form.name);
      d["usage"] = std::string(form.usage);
      Out params = Out::array();
      const std::string_view usage = form.usage;
      std::string param;
      for (const char c : usage.substr(usage.find('(') + 1)) {
        if (c == ',' || c == ')') {
          params.push_back(param);
          param.clear();
        } else {
          param += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
      }
      d["params"] = std::move(params);
      distributions.push_back(std::move(d));
    }
    json["distributions"] = std::move(distributions);
    Out limits = Out::object();
    limits["sweep_runs"] = studies::kMaxSweepRuns;
    limits["monte_carlo_runs"] = studies::kMaxMonteCarloRuns;
    limits["sobol_base"] = studies::kMaxSobolBase;
    limits["morris_trajectories"] = studies::kMaxMorrisTrajectories;
    limits["runs_at_once"] = kMaxStudyRuns;
    limits["jobs_at_once"] = kMaxRunningJobs;
    json["limits"] = std::move(limits);
    Out heat = Out::object();
    heat["low"] = static_cast<float>(studies::kMeasuredHeatPerKgO2Low);
    heat["high"] = static_cast<float>(studies::kMeasuredHeatPerKgO2High);
    heat["unit"] = "kJ/kg O2";
    json["heat_o2_measured"] = std::move(heat);
    json["reports"] = Out::parse(report::ReportScreensJson());
    // The factors in double precision, which the floats of Out would cut.
    nlohmann::ordered_json units = nlohmann::ordered_json::array();
    for (const studies::UsUnit& u : studies::kUsUnits) {
      units.push_back({{"si", u.si}, {"us", u.us}, {"scale", u.scale}, {"offset", u.offset}});
    }
    std::string text = Dump(json);
    text.insert(text.rfind('}'), ",\"units\":" + units.dump());
    return text;
  }();
  return list;
}

Out InputsOf(const casedata::Case& c) {
  // The report gives JSON as text; parsing it lets callers nest it as an object, where assigning
  // the text itself would send one quoted string.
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

// The bytes of the regular file at `path` and a text of its identity, its
// times and its bytes; nothing when it cannot be read.
std::optional<std::pair<std::string, std::string>> ReadStamped(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the path is a pipe with no writer; the S_ISREG
  // check below then turns such a file down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // Asks the open descriptor and not the path, so the stamp belongs to the very file whose bytes
  // are read, even if another is renamed into its place meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char chunk[65536];
  // Reads until the end or until the limit is passed, so `text` outgrows the limit by one chunk at
  // most. A file of exactly kFileLimit bytes is accepted: one more read finds its end.
  while (ok && text.size() <= kFileLimit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before it gave any bytes, so it is tried again rather than
    // taken for a failure.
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
  // As device, inode and modification time are part of the version, a file written again with the
  // same bytes still counts as changed, and a save based on the earlier version is refused.
  const std::string stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
  mix(stamp);
  mix(text);
  // Sixteen hex digits and the closing zero; the leading zeros in the format keep the length
  // fixed.
  char version[17];
  std::snprintf(version, sizeof version, "%016llx", static_cast<unsigned long long>(hash));
  // The text is moved out only here, after the hash has gone over it.
  return std::pair{std::string(version), std::move(text)};
}

// What a file that cannot be read gives, as tambro-report says it, with the
// file's name in place of its path.
std::string LoadFailure(const std::string& path, const std::string& name) {
  try {
    // Loads the file a second time just for the message of its failure. Should it load after all,
    // having been put back or having failed only the checks of ReadStamped, the general message
    // below is used.
    studies::LoadCase(path);
  } catch (const studies::CaseError& e) {
    std::string message = e.what();
    // Replaces only the path and keeps the ": " after it, so "/data/a.def: reason" becomes "a.def:
    // reason". A message that does not begin with the path is passed on as it is.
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
  if (!request.format.empty()) Refuse(400, "the jobs' calls take no format");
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
    : file_(std::move(file)),
      name_(std::filesystem::path(file_).filename().string()),
      watch_(file_, [this] { return Current().version; }),
      memory_(memory_limit) {
  loaded_.c = std::make_shared<const casedata::Case>(studies::LoadCase(file_));
  try {
    Current();
  } catch (const Refusal& r) {
    throw studies::CaseError(r.message);
  }
}

// Reads the file on each call and parses it only when its version differs from the one kept. A
// failure throws a Refusal and leaves `loaded_` as it was. Do not call it with `mutex_` held, as
// it takes that lock itself.
Api::Loaded Api::Current() {
  std::optional<std::pair<std::string, std::string>> read = ReadStamped(file_);
  if (!read) Refuse(500, LoadFailure(file_, name_));
  {
    // Held only to compare and copy; reading and parsing happen outside it, so a slow disk does
    // not hold up other requests. The copy shares the case through its pointer, and a request
    // still working on an older case keeps it alive.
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
  // Returns its own parse and not `loaded_`, which another request may have replaced once the lock
  // is gone.
  return fresh;
}

// --- the table of calls -----------------------------------------------------

// One call: its method and path, the members its body takes, the forms it
// answers (the first when none is asked for), and what answers it: one of
// the file's calls, or a study with what it reads and how it is carried
// out.
struct Api::Route {
  std::string_view method;
  std::string_view path;
  std::initializer_list<std::string_view> members;
  std::initializer_list<std::string_view> formats;
  ApiAnswer (Api::*answer)(const ApiRequest& request, const Route& route);
  StudyCall study = {};
  // A sensitivity's "inputs" may be the list of the keys it moves.
  bool inputs_may_be_keys = false;
};

const Api::Route* Api::RouteOf(std::string_view path) {
  static const Route kRoutes[] = {
      {"GET", "/api/case", {}, {"json"}, &Api::CaseCall},
      {"GET", "/api/version", {}, {"json"}, &Api::VersionCall},
      {"GET", "/api/list", {}, {"json"}, &Api::ListCall},
      {"POST",
       "/api/run",
       {"inputs", "settings"},
       {"json", "text", "csv", "check", "full"},
       &Api::StudyCallOf,
       {nullptr, &CarryRun}},
      {"POST",
       "/api/sweep",
       {"inputs", "settings", "input", "from", "to", "step", "outputs"},
       {"json", "csv", "chart"},
       &Api::StudyCallOf,
       {&ReadSweep, &CarrySweep}},
      {"POST",
       "/api/solve",
       {"inputs", "settings", "solve", "targets"},
       {"json", "text", "csv", "chart"},
       &Api::StudyCallOf,
       {&ReadSolve, &CarrySolve}},
      {"POST",
       "/api/sensitivity",
       {"inputs", "settings", "pct", "vary", "outputs"},
       {"json", "text", "csv", "chart"},
       &Api::StudyCallOf,
       {&ReadSensitivity, &CarrySensitivity},
       true},
      {"POST",
       "/api/monte-carlo",
       {"inputs", "settings", "runs", "seed", "vary", "outputs"},
       {"json", "text", "csv", "chart"},
       &Api::StudyCallOf,
       {&ReadMonteCarlo, &CarryMonteCarlo}},
      {"POST",
       "/api/optimize",
       {"inputs", "settings", "minimize", "maximize", "over", "limits", "starts", "seed", "front",
        "points"},
       {"json", "text", "csv"},
       &Api::OptimizeCall},
      {"POST",
       "/api/sobol",
       {"inputs", "settings", "base", "seed", "vary", "outputs"},
       {"json", "text", "csv"},
       &Api::GlobalCall},
      {"POST",
       "/api/morris",
       {"inputs", "settings", "trajectories", "seed", "vary", "outputs"},
       {"json", "text", "csv"},
       &Api::GlobalCall},
      {"POST", "/api/def", {"text", "inputs"}, {"json"}, &Api::DefCall},
      {"POST", "/api/save", {"inputs", "version"}, {"json"}, &Api::SaveCall},
  };
  for (const Route& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

ApiAnswer Api::Handle(const ApiRequest& request) {
  try {
    if (request.path.starts_with(kJobsPath)) return JobCall(request);
    const Route* route = RouteOf(request.path);
    if (route == nullptr) Refuse(404, "no such call: " + format::ShownText(request.path, 60));
    if (route->method != request.method) {
      Refuse(405, std::string(route->path) + " takes " + std::string(route->method) + ", not " +
                      format::ShownText(request.method));
    }
    const std::string_view format = FormatOf(request);
    if (std::find(route->formats.begin(), route->formats.end(), format) == route->formats.end()) {
      std::string forms;
      std::size_t i = 0;
      for (const std::string_view f : route->formats) {
        forms += (i == 0 ? "" : i + 1 == route->formats.size() ? " or " : ", ") + std::string(f);
        ++i;
      }
      Refuse(400, "format=" + format::ShownText(request.format) + " is not one of " +
                      std::string(route->path) +
                      (route->formats.size() == 1 ? "'s: it answers JSON" : "'s forms: " + forms));
    }
    return (this->*route->answer)(request, *route);
  } catch (const Refusal& r) {
    return ErrorAnswer(r);
  } catch (const std::bad_alloc&) {
    return ErrorAnswer({500, "out of memory: the request needs more memory than the studio has", "",
                        std::nullopt});
  } catch (const std::exception& e) {
    return ErrorAnswer({500, e.what(), "", std::nullopt});
  }
}

std::string_view Api::FormatOf(const ApiRequest& request) {
  return request.format.empty() ? std::string_view("json") : std::string_view(request.format);
}

// --- the calls on the file -----------------------------------------------------

ApiAnswer Api::CaseCall(const ApiRequest&, const Route&) {
  const Loaded now = Current();
  Out json = Out::object();
  json["file"] = name_;
  json["version"] = now.version;
  json["inputs"] = InputsOf(*now.c);
  return JsonAnswer(json);
}

ApiAnswer Api::VersionCall(const ApiRequest&, const Route&) {
  Out json = Out::object();
  try {
    json["version"] = watch_.Version();
  } catch (const Refusal& r) {
    // A file that is no case now (gone, or caught while an editor writes
    // it) is told, not refused: the page asks again in a second.
    json["version"] = nullptr;
    json["error"] = r.message;
  }
  return JsonAnswer(json);
}

ApiAnswer Api::ListCall(const ApiRequest&, const Route&) {
  return {200, kJson, ListJson()};
}

ApiAnswer Api::DefCall(const ApiRequest& request, const Route& route) {
  const Loaded now = Current();
  const In json = ReadObjectBody(request.body);
  const Part body(json, "");
  CheckMembers(body, route.members);
  const std::optional<Part> text = body.Get("text");
  if (text.has_value() == body.Get("inputs").has_value()) {
    Refuse(400, "give either \"text\" (a case file's text) or \"inputs\"");
  }
  Out answer = Out::object();
  if (text) {
    const std::string& def = text->Text();
    try {
      answer["inputs"] = InputsOf(studies::ParseCase(def, name_));
    } catch (const studies::CaseError& e) {
      // The text is the client's, not FILE: the reason alone.
      std::string why = e.what();
      if (why.starts_with(name_ + ": ")) why.erase(0, name_.size() + 2);
      Refuse(400, why, "text");
    }
    return JsonAnswer(answer);
  }
  studies::StudyRequest r;
  ReadSettings(body, r, false);
  casedata::Case c = *now.c;
  studies::ApplySettings(c, r.settings);
  answer["text"] = casedata::DefaultsText(c);
  answer["rounded"] = RoundedBySaving(c, name_);
  return JsonAnswer(answer);
}

ApiAnswer Api::SaveCall(const ApiRequest& request, const Route& route) {
  const In json = ReadObjectBody(request.body);
  const Part body(json, "");
  CheckMembers(body, route.members);
  const std::string version = body.Need("version").Text();
  body.Need("inputs");
  studies::StudyRequest r;
  ReadSettings(body, r, false);
  const std::lock_guard lock(save_mutex_);
  const Loaded now = Current();
  if (now.version != version) {
    throw Refusal{409, name_ + " changed on disk since it was read; nothing was written", "",
                  now.version};
  }
  casedata::Case c = *now.c;
  studies::ApplySettings(c, r.settings);
  try {
    casedata::SaveDefaults(c, file_);
  } catch (const casedata::DefaultsFileError& e) {
    // An answer names no path but the file's name.
    Refuse(500, e.why().empty() ? std::string(e.what())
                                : "cannot create a file beside " + name_ + ": " + e.why());
  } catch (const std::exception& e) {
    Refuse(500, e.what());
  }
  Out answer = Out::object();
  answer["version"] = Current().version;
  answer["rounded"] = RoundedBySaving(c, name_);
  return JsonAnswer(answer);
}

// --- the studies -----------------------------------------------------------------

ApiAnswer Api::StudyCallOf(const ApiRequest& request, const Route& route) {
  const Loaded now = Current();
  const In json = ReadObjectBody(request.body);
  const Part body(json, "");
  // In the order tambro-report reads its options, so that the first fault
  // found is the one it reports.
  CheckMembers(body, route.members);
  studies::StudyRequest study;
  ReadSettings(body, study, true, route.inputs_may_be_keys);
  if (route.study.read != nullptr) route.study.read(body, study);
  CheckRequest(body, study);
  const std::string format(FormatOf(request));
  const Share share = TakeMemory(memory_, study, format);
  const std::size_t runs = RunsOf(study);
  return CarryOrStart(runs, share,
                      [call = route.study, format, study = std::move(study), c = now.c,
                       name = name_, share](JobControl* control) {
                        return Carry(call.carry, format, study, *c, name, share.get(), control);
                      });
}

ApiAnswer Api::CarryOrStart(std::size_t runs, const Share& share,
                            std::function<ApiAnswer(JobControl* control)> carry) {
  if (runs <= kMaxStudyRuns) {
    ApiAnswer answer = carry(nullptr);
    answer.held = share;
    return answer;
  }
  std::optional<std::string> id;
  try {
    id = jobs_.Start(runs, [carry = std::move(carry), share](JobControl& control) {
      ApiAnswer answer;
      try {
        answer = carry(&control);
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
  Out json_answer = Out::object();
  json_answer["job"] = *id;
  json_answer["runs"] = runs;
  return JsonAnswer(json_answer, 202);
}

ApiAnswer Api::GlobalCall(const ApiRequest& request, const Route& route) {
  const Loaded now = Current();
  const In json = ReadObjectBody(request.body);
  const Part body(json, "");
  CheckMembers(body, route.members);
  studies::StudyRequest study;
  ReadSettings(body, study, true);
  const bool sobol = route.path == "/api/sobol";
  const std::string size_name = sobol ? "base" : "trajectories";
  const Part size = body.Need(size_name);
  const std::string& size_text = size.ValueText();
  const std::size_t n = size.Parse([&] {
    return sobol ? report::ParseSobolBaseValue(size_text, size_name)
                 : report::ParseMorrisTrajectoriesValue(size_text, size_name);
  });
  ReadDrawn(json, study);
  const std::string format(FormatOf(request));
  // The case as set: the default design is drawn about its values.
  auto c = std::make_shared<casedata::Case>(*now.c);
  try {
    studies::ApplySettings(*c, study.settings);
  } catch (const studies::StudyError& e) {
    Refuse(422, name_ + ": " + e.what(), MemberOf(e, study));
  }
  auto design = std::make_shared<const report::GlobalDesign>(
      report::MakeGlobalDesign(*c, study.varied, study.results));
  std::optional<studies::SobolRequest> sobol_request;
  std::optional<studies::MorrisRequest> morris_request;
  try {
    if (sobol) {
      sobol_request = report::SobolRequestOf(*design, n, study.seed);
    } else {
      morris_request = report::MorrisRequestOf(*design, n, study.seed);
    }
  } catch (const studies::InputError& e) {
    Refuse(400, e.what(), "vary");  // too many inputs drawn, or none in the case
  }
  Share share;
  if (sobol_request) share = TakeSobolMemory(memory_, *sobol_request);
  const std::size_t runs =
      sobol_request ? studies::SobolRuns(*sobol_request) : studies::MorrisRuns(*morris_request);
  return CarryOrStart(
      runs, share,
      [format, model = study.model, c = std::shared_ptr<const casedata::Case>(std::move(c)), design,
       sobol_request, morris_request, name = name_](JobControl* control) {
        studies::BlockDone block_done;
        if (control != nullptr) {
          block_done = [control](std::size_t done) {
            control->done += done;
            return !control->cancelled;
          };
        }
        std::ostringstream out;
        const report::Form form = report::FormOf(format);
        try {
          studies::Engine engine;
          studies::ApplyModelSettings(engine, model);
          const std::size_t jobs = studies::AvailableCores();
          if (sobol_request) {
            report::WriteSobol(
                out, report::RunSobol(*c, engine, *design, *sobol_request, jobs, block_done), form,
                design->default_design);
          } else {
            report::WriteMorris(
                out, report::RunMorris(*c, engine, *design, *morris_request, jobs, block_done),
                form, design->default_design);
          }
        } catch (const studies::StudyError& e) {
          Refuse(422, name + ": " + e.what(), "inputs");
        }
        return Bytes(format, out.str());
      });
}

ApiAnswer Api::OptimizeCall(const ApiRequest& request, const Route& route) {
  const Loaded now = Current();
  const In json = ReadObjectBody(request.body);
  const Part body(json, "");
  CheckMembers(body, route.members);
  studies::StudyRequest study;
  ReadSettings(body, study, true);
  const studies::OptimizeProblem problem = ReadOptimize(body);
  const std::optional<FrontCall> front = ReadFront(body, problem);
  CheckRequest(body, study);
  // An optimisation is answered at once: it may make no more runs than a
  // study carried out in the call.
  if (front && MostFrontRuns(problem, front->points) > kMaxStudyRuns) {
    Refuse(413,
           "the front may take " + std::to_string(MostFrontRuns(problem, front->points)) +
               " runs, more than the " + std::to_string(kMaxStudyRuns) +
               " the studio makes in one call; lower the \"points\", the \"starts\" or the "
               "inputs moved",
           "points");
  }
  if (MostOptimizeRuns(problem) > kMaxStudyRuns) {
    Refuse(413,
           "the optimisation may take " + std::to_string(MostOptimizeRuns(problem)) +
               " runs, more than the " + std::to_string(kMaxStudyRuns) +
               " the studio makes in one call; lower the \"starts\" or the inputs moved",
           "starts");
  }
  const std::string format(FormatOf(request));
  const auto carry = [&problem, &front](const Carried& w) {
    if (front) {
      const studies::FrontAnswer answer =
          studies::OptimizeFront(w.c, w.engine, problem, front->second, front->points, w.jobs);
      std::ostringstream out;
      report::WriteFront(out, answer, report::FormOf(w.format));
      return Bytes(w.format, out.str());
    }
    const studies::OptimizeAnswer answer = studies::Optimize(w.c, w.engine, problem, w.jobs);
    std::vector<studies::InputKey> keys;
    for (const studies::SolveInput& in : answer.problem.inputs) keys.push_back(in.key);
    const std::vector<studies::ImpossibleResult> impossible = studies::FindImpossibleResults(w.c);
    const std::vector<studies::ImpossibleInput> inputs =
        studies::ConcerningKeys(studies::ImpossibleInputs(w.c), keys);
    std::ostringstream out;
    report::WriteRunReport(out, report::FormOf(w.format), w.c, w.engine,
                           report::OptimizeText(answer), report::OptimizeCsvRows(answer),
                           report::OptimizeJson(answer), "optimize");
    ApiAnswer answered = Bytes(w.format, out.str());
    answered.warning = report::ImpossibleAnswerWarning(impossible, inputs);
    return answered;
  };
  return Carry(carry, format, study, *now.c, name_, nullptr);
}

}  // namespace studio
