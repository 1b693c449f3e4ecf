/*
 * Reads the texts of a command line into the values a study runs on: a study request, a global
 * study, an optimisation and its front. Most texts are first split at their punctuation, then
 * their names and numbers are looked up, and a library reason leaves as a UsageError. ParseStudy
 * comes before ParseGlobal, which takes the settings and results it read; ParseOptimize comes
 * before ParseFront, which checks the second objective against the problem. Nothing is kept
 * between calls: what is read comes from the arguments, and what is found goes into the return
 * value or the caller's containers.
 */
#include "tambro-report/requests.h"

#include <filesystem>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "report/global_sensitivity.h"
#include "studies/jobs.h"
#include "tambro-report/usage_error.h"

namespace tambro_report {

namespace {

using report::Named;
using studies::InputError;

// Runs `parse`, a library reason it throws put after `what`.
template <typename Parse>
auto Within(const std::string& what, Parse parse) {
  // The lambda settles the type that leaves: the shared helper makes the message, and it is thrown
  // here as a UsageError.
  return report::Within(what, parse, [](const std::string& message) { throw UsageError(message); });
}

// Runs `parse`, whose reasons are whole messages, as a usage error.
template <typename Parse>
auto AsUsage(Parse parse) {
  try {
    return parse();
  } catch (const InputError& e) {
    throw UsageError(e.what());
  }
}

// The message of a request the library refused.
std::string MessageOf(const studies::RequestError& e) {
  // The part of the request at fault gives its option, and GoesWith adds the options that one goes
  // with.
  return report::RequestMessage(e, GoesWith(report::OptionOf(e.part())));
}

// The results of a comma-separated list.
std::vector<const studies::ResultName*> ResultList(std::string_view text) {
  // Shared by --target and --output, so both read names by the same rules.
  return report::ListedResults(SplitList(text, ','));
}

// Each option given that does nothing without one of several options it
// goes with, when none of those is given. One that needs a single option
// is refused by CLI11 before.
void CheckGoesWith(const Options& o) {
  for (const Relation& r : Relations()) {
    if (r.goes_with.size() < 2 || !o.given.contains(std::string(r.option))) continue;
    // One of them is enough: an option that goes with two others passes when either is given.
    bool with = false;
    for (const std::string_view other : r.goes_with)
      with = with || o.given.contains(std::string(other));
    if (!with) throw UsageError(std::string(r.option) + ": goes with " + GoesWith(r.option));
  }
}

}  // namespace

// There are as many numbers as texts, so callers that have checked the count of texts may index
// the result without another check.
std::vector<double> ParseNumbers(const std::vector<std::string_view>& texts) {
  std::vector<double> numbers;
  numbers.reserve(texts.size());
  for (const std::string_view text : texts) numbers.push_back(ParseNumber(text));
  return numbers;
}

// Appends to `settings`, so repeated --set options add up in the order given. A key given twice is
// not looked for here.
void ParseSetting(std::string_view text, std::vector<studies::Setting>& settings,
                  studies::ModelSettings& model) {
  const std::string what = Named("--set", text);
  const auto assignment = SplitAssignment(text);
  if (!assignment) throw UsageError(what + ": expected KEY=VALUE");
  const std::string_view key = assignment->first, value = assignment->second;
  Within(what, [&] {
    // Model settings are tried first: a name known as both would go to the model and not to the
    // case.
    if (const std::optional<studies::ModelSetting> which = studies::FindModelSetting(key)) {
      studies::SetModelSetting(model, *which, static_cast<float>(ParseNumber(value)));
    } else {
      // The key is looked up before the number is read, so when both are wrong the message is
      // about the key.
      const studies::InputKey input = studies::FindKey(key);
      settings.push_back({input, static_cast<float>(ParseNumber(value))});
    }
    // A dummy: Within hands on what `parse` returns, and nothing here uses it.
    return 0;
  });
}

studies::Sweep ParseSweep(std::string_view text) {
  const std::string what = Named("--sweep", text);
  const auto assignment = SplitAssignment(text);
  // A text without '=' gives an empty list, so the one size check below covers both faults:
  // "A1=10:50:5" gives 10, 50 and 5, while "A1" gives nothing.
  const std::vector<std::string_view> range =
      assignment ? SplitList(assignment->second, ':', 3) : std::vector<std::string_view>{};
  // Past this check `assignment` surely holds a value, which the lambda below relies on when it
  // reads the key.
  if (range.size() != 3) throw UsageError(what + ": expected KEY=FROM:TO:STEP");
  return Within(what, [&] {
    const studies::InputKey key = studies::FindKey(assignment->first);
    const std::vector<double> n = ParseNumbers(range);
    // Called inside Within, so that a reason about the range itself also comes after the --sweep
    // text.
    return studies::MakeSweep(key, n[0], n[1], n[2]);
  });
}

studies::SolveInput ParseSolveInput(std::string_view text) {
  const std::string what = Named("--solve", text);
  const auto assignment = SplitAssignment(text);
  const std::vector<std::string_view> bracket =
      assignment ? SplitList(assignment->second, ':', 2) : std::vector<std::string_view>{};
  // As in ParseSweep, the count also proves that there was an assignment: "A1=10:50" passes with
  // LO 10 and HI 50.
  if (bracket.size() != 2) throw UsageError(what + ": expected KEY=LO:HI");
  return Within(what, [&] {
    const studies::InputKey key = studies::FindKey(assignment->first);
    const std::vector<double> n = ParseNumbers(bracket);
    return studies::MakeSolveInput(key, n[0], n[1]);
  });
}

studies::SolveTarget ParseSolveTarget(std::string_view text) {
  const std::string what = Named("--target", text);
  const auto assignment = SplitAssignment(text);
  if (!assignment) throw UsageError(what + ": expected NAME=VALUE");
  // The name is read as a list though one is wanted: "X,Y=5" then gives two results and gets the
  // message below, not one about an unknown name "X,Y".
  const std::vector<const studies::ResultName*> names =
      Within(what, [&] { return ResultList(assignment->first); });
  if (names.size() != 1) throw UsageError(what + ": one result per --target");
  return {names.front(), Within(what, [&] { return ParseNumber(assignment->second); })};
}

std::vector<studies::InputKey> ParseVaryKeys(std::string_view text) {
  std::vector<studies::InputKey> keys;
  for (const std::string_view key : SplitList(text, ',')) {
    // Keys stay in the order given, and a repeated one is not refused here. ParseStudy joins the
    // lists of several --vary options.
    keys.push_back(Within("--vary", [&] { return studies::FindKey(key); }));
  }
  return keys;
}

studies::VaryInput ParseVaryInput(std::string_view text) {
  // The report:: is needed: without it the call would name this function and recurse.
  return AsUsage([&] { return report::ParseVaryInput(text); });
}

std::vector<const studies::ResultName*> ParseOutput(std::string_view text) {
  return Within("--output", [&] { return ResultList(text); });
}

std::size_t ParseJobs(std::string_view text) {
  const std::optional<std::uint64_t> jobs = format::ParseDecimalWhole(text, studies::kMaxJobs);
  // The parser is given the upper bound; the lower one is tested here, so that 0 is refused too.
  if (!jobs || *jobs < 1) {
    throw UsageError("--jobs " + format::ShownText(text) + ": N must be a whole number from 1 to " +
                     std::to_string(studies::kMaxJobs));
  }
  return static_cast<std::size_t>(*jobs);
}

studies::StudyRequest ParseStudy(const Options& o) {
  // Options that would do nothing.
  CheckGoesWith(o);
  // "--set A1=45 B1=6": the second setting would be taken for the case file.
  if (o.file.find('=') != std::string::npos && o.file != "-" && !std::filesystem::exists(o.file)) {
    throw UsageError(format::ShownText(o.file, 40) +
                     ": not a case file but a setting? Each --set takes one KEY=VALUE: --set A1=45 "
                     "--set B1=6");
  }
  studies::StudyRequest r;
  for (const std::string& text : o.settings) ParseSetting(text, r.settings, r.model);
  if (o.sweep) r.sweep = ParseSweep(*o.sweep);
  for (const std::string& text : o.solves) r.solves.push_back(ParseSolveInput(text));
  for (const std::string& text : o.targets) r.targets.push_back(ParseSolveTarget(text));
  if (o.sensitivity) {
    // The step in percent when --sensitivity is given without a number.
    double pct = 10;
    if (!o.sensitivity->empty()) {
      pct = AsUsage([&] { return report::ParseSensitivityPct(*o.sensitivity); });
    }
    r.sensitivity_pct = pct;
    // The same --vary texts are read by the kind of study: as plain keys here, as KEY=DIST for a
    // Monte Carlo. With neither study they are left for ParseGlobal.
    for (const std::string& text : o.varies) {
      for (const studies::InputKey& key : ParseVaryKeys(text)) r.sensitivity_keys.push_back(key);
    }
  } else if (o.monte_carlo) {
    r.monte_carlo_runs = AsUsage([&] { return report::ParseMonteCarloRuns(*o.monte_carlo); });
    r.seed = AsUsage([&] { return report::ParseSeed(o.seed); });
    for (const std::string& text : o.varies) r.varied.push_back(ParseVaryInput(text));
  }
  r.check = o.check;
  // The pictures of an optimisation, a global sensitivity and a screening
  // are no study request's: the relations let them through.
  r.plot = o.plot.has_value() && !o.minimize && !o.maximize && !o.sobol && !o.morris;
  r.samples = o.samples.has_value();
  try {
    // Needs the fields above filled in, since it judges how they go together and not one text
    // alone.
    studies::ValidateStudyRequest(r);
  } catch (const studies::RequestError& e) {
    throw UsageError(MessageOf(e));
  }
  // Read after the validation, so a fault in the request is reported before one in --output.
  // Without --output the results stay empty.
  if (o.output) r.results = ParseOutput(*o.output);
  return r;
}

std::optional<GlobalStudy> ParseGlobal(const Options& o, const studies::StudyRequest& study) {
  if (!o.sobol && !o.morris) return std::nullopt;
  GlobalStudy g;
  if (o.sobol) {
    g.size = AsUsage([&] { return report::ParseSobolBase(*o.sobol); });
  } else {
    g.method = GlobalStudy::Method::kMorris;
    g.size = AsUsage([&] { return report::ParseMorrisTrajectories(*o.morris); });
  }
  g.seed = AsUsage([&] { return report::ParseSeed(o.seed); });
  for (const std::string& text : o.varies) g.varied.push_back(ParseVaryInput(text));
  if (!g.varied.empty()) {
    // The inputs drawn as a Monte Carlo's are: each once, none also set.
    studies::StudyRequest drawn;
    drawn.settings = study.settings;
    // One run is enough to make this a Monte Carlo request, the kind that `varied` belongs to. The
    // request is validated and then dropped; nothing runs on it.
    drawn.monte_carlo_runs = 1;
    drawn.varied = g.varied;
    try {
      studies::ValidateStudyRequest(drawn);
    } catch (const studies::RequestError& e) {
      throw UsageError(MessageOf(e));
    }
  }
  // Taken over as ParseStudy left them, so they are empty when no --output was given.
  g.results = study.results;
  return g;
}

std::optional<studies::OptimizeProblem> ParseOptimize(const Options& o) {
  if (!o.minimize && !o.maximize) return std::nullopt;
  studies::OptimizeProblem p;
  // The second field is the direction: true for --maximize.
  p.objective = {o.minimize ? *o.minimize : *o.maximize, o.maximize.has_value()};
  for (const std::string& text : o.overs) {
    const std::string what = Named("--over", text);
    const auto assignment = SplitAssignment(text);
    const std::vector<std::string_view> bracket =
        assignment ? SplitList(assignment->second, ':', 2) : std::vector<std::string_view>{};
    if (bracket.size() != 2) throw UsageError(what + ": expected KEY=LO:HI");
    p.inputs.push_back(Within(what, [&] {
      const studies::InputKey key = studies::FindKey(assignment->first);
      const std::vector<double> n = ParseNumbers(bracket);
      // Built as a --solve input is, so a bracket of --over meets the same rules.
      return studies::MakeSolveInput(key, n[0], n[1]);
    }));
  }
  // Counted by index because ParseLimit also takes the limit's position, from 0.
  for (std::size_t l = 0; l < o.limits.size(); ++l) {
    try {
      p.limits.push_back(studies::ParseLimit(o.limits[l], l));
    } catch (const InputError& e) {
      throw UsageError(std::string("--subject-to: ") + e.what());
    }
  }
  const std::optional<std::uint64_t> starts =
      format::ParseDecimalWhole(o.starts, studies::kMaxOptimizeStarts);
  if (!starts || *starts == 0) {
    throw UsageError(Named("--starts", o.starts) + ": N must be a whole number from 1 to " +
                     std::to_string(studies::kMaxOptimizeStarts));
  }
  p.starts = static_cast<std::size_t>(*starts);
  p.seed = AsUsage([&] { return report::ParseSeed(o.seed); });
  try {
    // Comes last, as it checks the objective, inputs, limits and starts together. Its error
    // carries the part at fault, which OptimizeMessage turns into an option.
    studies::CheckOptimizeProblem(p);
  } catch (const studies::OptimizeInputError& e) {
    throw UsageError(OptimizeMessage(o, e));
  }
  return p;
}

std::string OptimizeMessage(const Options& o, const studies::OptimizeInputError& e) {
  // Indexed by the value of the OptimizePart, so the order must follow that enum and a new part
  // needs its entry here. The objective is handled apart because its option can be either of two.
  const char* names[] = {"", "--over", "--subject-to", "--starts", "--front", "--points"};
  const std::string at = e.part() == studies::OptimizePart::kObjective
                             ? (o.minimize ? "--minimize" : "--maximize")
                             : names[static_cast<int>(e.part())];
  return at + ": " + e.what();
}

std::optional<FrontRequest> ParseFront(const Options& o, const studies::OptimizeProblem& problem) {
  if (!o.front) return std::nullopt;
  FrontRequest f;
  std::string_view name = *o.front;
  if (name.starts_with("min:") || name.starts_with("max:")) {
    // Read before the prefix is cut off. Both prefixes have four characters: "max:X" gives the
    // name X with maximize true, while a bare "X" leaves the direction at its default.
    f.second.maximize = name.starts_with("max:");
    name.remove_prefix(4);
  }
  f.second.name = std::string(name);
  try {
    report::CheckFrontObjective(problem, f.second);
  } catch (const studies::OptimizeInputError& e) {
    throw UsageError(OptimizeMessage(o, e));
  }
  const std::optional<std::uint64_t> points =
      format::ParseDecimalWhole(o.points, studies::kMaxFrontPoints);
  // A front needs two points or more, so 0 and 1 are refused as well as a text that is no number.
  if (!points || *points < 2) {
    throw UsageError(Named("--points", o.points) + ": N must be a whole number from 2 to " +
                     std::to_string(studies::kMaxFrontPoints));
  }
  f.points = static_cast<std::size_t>(*points);
  return f;
}

// `text` should be the one `sweep` was parsed from: it merely labels the warning, and nothing here
// checks that they match.
std::string SweepWarning(const studies::Sweep& sweep, std::string_view text) {
  const std::string warning = studies::RepeatedValuesWarning(sweep);
  return warning.empty() ? "" : Named("--sweep", text) + ": " + warning;
}

}  // namespace tambro_report
