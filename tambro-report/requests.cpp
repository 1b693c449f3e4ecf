#include "tambro-report/requests.h"

#include <filesystem>
#include <limits>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "studies/jobs.h"
#include "studies/sensitivity.h"
#include "tambro-report/usage_error.h"

namespace tambro_report {

namespace {

using studies::InputError;

// A message shows this much of an option's whole text, and a key or a value
// of it up to format::kShownFieldLength.
constexpr std::size_t kShownOptionLength = 40;

// "--sweep A1=1:2:0", the option and its text as a message starts.
std::string Named(std::string_view option, std::string_view text) {
  return std::string(option) + " " + format::ShownText(text, kShownOptionLength);
}

// Runs `parse`, a library reason it throws put after `what`.
template <typename Parse>
auto Within(const std::string& what, Parse parse) {
  try {
    return parse();
  } catch (const InputError& e) {
    throw UsageError(what + ": " + e.what());
  }
}

// The results of a comma-separated list.
std::vector<const studies::ResultName*> ResultList(std::string_view text) {
  try {
    return studies::ResultsNamed(SplitList(text, ','));
  } catch (const studies::UnknownResult& e) {
    throw InputError(std::string(e.what()) + " (tambro-report --list names them)");
  }
}

// The option of each part of a request.
std::string_view OptionOf(studies::RequestPart part) {
  using studies::RequestPart;
  switch (part) {
    case RequestPart::kSettings:
      return "--set";
    case RequestPart::kSweep:
      return "--sweep";
    case RequestPart::kSolve:
      return "--solve";
    case RequestPart::kTarget:
      return "--target";
    case RequestPart::kSensitivity:
      return "--sensitivity";
    case RequestPart::kMonteCarlo:
      return "--monte-carlo";
    case RequestPart::kVary:
      return "--vary";
    case RequestPart::kResults:
      return "--output";
    case RequestPart::kPlot:
      return "--plot";
    case RequestPart::kSamples:
      return "--samples";
    case RequestPart::kCheck:
      break;
  }
  return "--check";
}

// The message of a request the library refused.
std::string MessageOf(const studies::RequestError& e) {
  using Fault = studies::RequestError::Fault;
  const std::string option(OptionOf(e.part()));
  switch (e.fault()) {
    case Fault::kMovedTwice:
      return e.what();
    case Fault::kMovedAndSet:
      return "--set " + e.key()->Name() + ": that input is " +
             std::string(studies::MovedHow(e.part())) + "; --set would be overridden";
    case Fault::kCount:
      return "--solve and --target: " + std::string(e.what()) +
             " (give one --target for each --solve)";
    case Fault::kNoInputs:
      return option + ": name the inputs with --vary KEY=DIST";
    case Fault::kAlone:
      return option + ": goes with " + GoesWith(option);
    case Fault::kTwoStudies:
    case Fault::kValue:
      break;
  }
  return option + ": " + e.what();
}

// Each option given that does nothing without one of several options it
// goes with, when none of those is given. One that needs a single option
// is refused by CLI11 before.
void CheckGoesWith(const Options& o) {
  for (const Relation& r : Relations()) {
    if (r.goes_with.size() < 2 || !o.given.contains(std::string(r.option))) continue;
    bool with = false;
    for (const std::string_view other : r.goes_with)
      with = with || o.given.contains(std::string(other));
    if (!with) throw UsageError(std::string(r.option) + ": goes with " + GoesWith(r.option));
  }
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(
    std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, equals), text.substr(equals + 1)};
}

std::vector<std::string_view> SplitList(std::string_view text, char separator, std::size_t parts) {
  std::vector<std::string_view> list;
  for (;;) {
    const std::size_t at = list.size() + 1 < parts ? text.find(separator) : std::string_view::npos;
    list.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return list;
    text.remove_prefix(at + 1);
  }
}

double ParseNumber(std::string_view text) {
  const std::optional<double> number = format::ParseNumberField(text);
  if (!number) throw InputError("\"" + format::ShownText(text) + "\" is not a number");
  if (!format::ToStoredFloat(*number)) {
    throw InputError(format::ShownText(text) + " is outside the single-precision range");
  }
  return *number;
}

std::vector<double> ParseNumbers(const std::vector<std::string_view>& texts) {
  std::vector<double> numbers;
  numbers.reserve(texts.size());
  for (const std::string_view text : texts) numbers.push_back(ParseNumber(text));
  return numbers;
}

void ParseSetting(std::string_view text, std::vector<studies::Setting>& settings,
                  studies::ModelSettings& model) {
  const std::string what = Named("--set", text);
  const auto assignment = SplitAssignment(text);
  if (!assignment) throw UsageError(what + ": expected KEY=VALUE");
  const std::string_view key = assignment->first, value = assignment->second;
  Within(what, [&] {
    if (const std::optional<studies::ModelSetting> which = studies::FindModelSetting(key)) {
      studies::SetModelSetting(model, *which, static_cast<float>(ParseNumber(value)));
    } else {
      const studies::InputKey input = studies::FindKey(key);
      settings.push_back({input, static_cast<float>(ParseNumber(value))});
    }
    return 0;
  });
}

studies::Sweep ParseSweep(std::string_view text) {
  const std::string what = Named("--sweep", text);
  const auto assignment = SplitAssignment(text);
  const std::vector<std::string_view> range =
      assignment ? SplitList(assignment->second, ':', 3) : std::vector<std::string_view>{};
  if (range.size() != 3) throw UsageError(what + ": expected KEY=FROM:TO:STEP");
  return Within(what, [&] {
    const studies::InputKey key = studies::FindKey(assignment->first);
    const std::vector<double> n = ParseNumbers(range);
    return studies::MakeSweep(key, n[0], n[1], n[2]);
  });
}

studies::SolveInput ParseSolveInput(std::string_view text) {
  const std::string what = Named("--solve", text);
  const auto assignment = SplitAssignment(text);
  const std::vector<std::string_view> bracket =
      assignment ? SplitList(assignment->second, ':', 2) : std::vector<std::string_view>{};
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
  const std::vector<const studies::ResultName*> names =
      Within(what, [&] { return ResultList(assignment->first); });
  if (names.size() != 1) throw UsageError(what + ": one result per --target");
  return {names.front(), Within(what, [&] { return ParseNumber(assignment->second); })};
}

std::vector<studies::InputKey> ParseVaryKeys(std::string_view text) {
  std::vector<studies::InputKey> keys;
  for (const std::string_view key : SplitList(text, ',')) {
    keys.push_back(Within("--vary", [&] { return studies::FindKey(key); }));
  }
  return keys;
}

studies::VaryInput ParseVaryInput(std::string_view text) {
  const std::string what = Named("--vary", text);
  // KEY=NAME(P,...)
  const auto assignment = SplitAssignment(text);
  const std::string_view dist = assignment ? assignment->second : std::string_view();
  const std::size_t open = dist.find('(');
  if (!assignment || open == std::string_view::npos || !dist.ends_with(')')) {
    throw UsageError(what + ": expected KEY=DIST, DIST one of " + studies::DistributionForms());
  }
  return Within(what, [&] {
    const studies::InputKey key = studies::FindKey(assignment->first);
    const studies::DistributionForm& form = studies::FindDistributionForm(dist.substr(0, open));
    // Within single precision, as a value of the case and a --set are.
    std::vector<double> p =
        ParseNumbers(SplitList(dist.substr(open + 1, dist.size() - open - 2), ','));
    return studies::VaryInput{key, studies::MakeDistribution(form, std::move(p))};
  });
}

std::vector<const studies::ResultName*> ParseOutput(std::string_view text) {
  return Within("--output", [&] { return ResultList(text); });
}

std::size_t ParseJobs(std::string_view text) {
  const std::optional<std::uint64_t> jobs = format::ParseDecimalWhole(text, studies::kMaxJobs);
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
    double pct = 10;
    if (!o.sensitivity->empty()) {
      // As the case keeps a value: in single precision.
      pct = static_cast<double>(
          static_cast<float>(Within("--sensitivity", [&] { return ParseNumber(*o.sensitivity); })));
      Within("--sensitivity " + format::ShownText(*o.sensitivity), [&] {
        studies::CheckSensitivityPct(pct);
        return 0;
      });
    }
    r.sensitivity_pct = pct;
    for (const std::string& text : o.varies) {
      for (const studies::InputKey& key : ParseVaryKeys(text)) r.sensitivity_keys.push_back(key);
    }
  } else if (o.monte_carlo) {
    const std::optional<std::uint64_t> runs =
        format::ParseDecimalWhole(*o.monte_carlo, studies::kMaxMonteCarloRuns);
    if (!runs || *runs == 0) {
      throw UsageError("--monte-carlo " + format::ShownText(*o.monte_carlo) +
                       ": N must be a whole number from 1 to " +
                       std::to_string(studies::kMaxMonteCarloRuns) + ", in decimal digits");
    }
    r.monte_carlo_runs = static_cast<std::size_t>(*runs);
    const std::optional<std::uint64_t> seed = format::ParseDecimalWhole(o.seed);
    if (!seed) {
      throw UsageError(
          "--seed " + format::ShownText(o.seed, 24) + ": S must be a whole number from 0 to " +
          std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", in decimal digits");
    }
    r.seed = *seed;
    for (const std::string& text : o.varies) r.varied.push_back(ParseVaryInput(text));
  }
  r.check = o.check;
  r.plot = o.plot.has_value();
  r.samples = o.samples.has_value();
  try {
    studies::ValidateStudyRequest(r);
  } catch (const studies::RequestError& e) {
    throw UsageError(MessageOf(e));
  }
  if (o.output) r.results = ParseOutput(*o.output);
  return r;
}

std::string SweepWarning(const studies::Sweep& sweep, std::string_view text) {
  const std::string warning = studies::RepeatedValuesWarning(sweep);
  return warning.empty() ? "" : Named("--sweep", text) + ": " + warning;
}

}  // namespace tambro_report
