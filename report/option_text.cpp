/*
 * Turns option texts into values for the studies library and words the refusals. Lists and
 * assignments are split first, numbers then go through the shared parsers, and the library checks
 * what the values mean. The inner parsers throw the reason alone, and callers that know the option
 * wrap them in Within, which puts the option before it. Nothing is kept between calls. The split
 * parts are views into the caller's text, which must outlive them.
 */
#include "report/option_text.h"

#include <limits>
#include <optional>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "studies/overrides.h"
#include "studies/sensitivity.h"

namespace report {

namespace {

using studies::InputError;

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(
    std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // Later '=' signs stay in the value: "A1=x=y" gives "A1" and "x=y". An empty key, as in "=5", is
  // passed on and not refused here.
  return std::pair{text.substr(0, equals), text.substr(equals + 1)};
}

std::string Named(std::string_view option, std::string_view text) {
  return std::string(option) + " " + format::ShownText(text, kShownOptionLength);
}

std::vector<std::string_view> SplitList(std::string_view text, char separator, std::size_t parts) {
  std::vector<std::string_view> list;
  for (;;) {
    // The search ends once one part is left to fill: "a:b:c" with parts 2 gives "a", then "b:c"
    // whole. An empty text gives one empty part, so the list is never empty.
    const std::size_t at = list.size() + 1 < parts ? text.find(separator) : std::string_view::npos;
    list.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return list;
    text.remove_prefix(at + 1);
  }
}

double ParseNumber(std::string_view text) {
  const std::optional<double> number = format::ParseNumberField(text);
  if (!number) {
    throw studies::InputError("\"" + format::ShownText(text) + "\" is not a number");
  }
  // The range is tested, but the double is returned unrounded; a caller that needs the stored
  // value rounds it, as ParseSensitivityPct does.
  if (!format::ToStoredFloat(*number)) {
    throw studies::InputError(format::ShownText(text) + " is outside the single-precision range");
  }
  return *number;
}

std::vector<const studies::ResultName*> ListedResults(const std::vector<std::string_view>& names) {
  try {
    return studies::ResultsNamed(names);
  } catch (const studies::UnknownResult& e) {
    throw studies::InputError(std::string(e.what()) + " (tambro-report --list names them)");
  }
}

double ParseSensitivityPct(std::string_view text) {
  // As the case keeps a value: in single precision.
  const auto pct = static_cast<double>(
      static_cast<float>(Within("--sensitivity", [&] { return ParseNumber(text); })));
  // ParseNumber's reason already shows the text, so the prefix above leaves it out and this one
  // adds it. The check sees the rounded value, the same one that is returned.
  Within("--sensitivity " + format::ShownText(text), [&] {
    studies::CheckSensitivityPct(pct);
    return 0;
  });
  return pct;
}

std::size_t ParseRunCount(std::string_view text, std::string_view name) {
  const std::optional<std::uint64_t> runs =
      format::ParseDecimalWhole(text, studies::kMaxMonteCarloRuns);
  // The parser is given an upper bound alone, so 0 has to be refused here.
  if (!runs || *runs == 0) {
    throw InputError(std::string(name) + " must be a whole number from 1 to " +
                     std::to_string(studies::kMaxMonteCarloRuns) + ", in decimal digits");
  }
  return static_cast<std::size_t>(*runs);
}

std::uint64_t ParseSeedValue(std::string_view text, std::string_view name) {
  const std::optional<std::uint64_t> seed = format::ParseDecimalWhole(text);
  if (!seed) {
    throw InputError(std::string(name) + " must be a whole number from 0 to " +
                     std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                     ", in decimal digits");
  }
  return *seed;
}

std::size_t ParseMonteCarloRuns(std::string_view text) {
  return Within("--monte-carlo " + format::ShownText(text),
                [&] { return ParseRunCount(text, "N"); });
}

std::uint64_t ParseSeed(std::string_view text) {
  // The largest seed, 18446744073709551615, has 20 digits, so 24 characters show it whole.
  return Within("--seed " + format::ShownText(text, 24), [&] { return ParseSeedValue(text, "S"); });
}

std::optional<studies::Distribution> ParseDistribution(std::string_view dist) {
  // NAME(P,...)
  const std::size_t open = dist.find('(');
  // With a '(' found and a ')' at the end, the length size - open - 2 below cannot wrap. For
  // "normal(40,2)" open is 6 and the size 12, which takes 4 characters from index 7: "40,2".
  if (open == std::string_view::npos || !dist.ends_with(')')) return std::nullopt;
  const studies::DistributionForm& form = studies::FindDistributionForm(dist.substr(0, open));
  // Within single precision, as a value of the case and a --set are.
  std::vector<double> p;
  for (const std::string_view number :
       SplitList(dist.substr(open + 1, dist.size() - open - 2), ',')) {
    p.push_back(ParseNumber(number));
  }
  return studies::MakeDistribution(form, std::move(p));
}

studies::VaryInput ParseVaryInput(std::string_view text) {
  const std::string what = Named("--vary", text);
  // KEY=DIST
  const auto assignment = SplitAssignment(text);
  const auto expected = [&] {
    return InputError(what + ": expected KEY=DIST, DIST one of " + studies::DistributionForms());
  };
  if (!assignment) throw expected();
  const std::string_view dist = assignment->second;
  // The same test as in ParseDistribution, made first so that the optional dereferenced below
  // holds a value.
  if (dist.find('(') == std::string_view::npos || !dist.ends_with(')')) throw expected();
  return Within(what, [&] {
    // The key is looked up before the distribution is read, so of two mistakes the key's is
    // reported.
    const studies::InputKey key = studies::FindKey(assignment->first);
    return studies::VaryInput{key, *ParseDistribution(dist)};
  });
}

std::string_view OptionOf(studies::RequestPart part) {
  using studies::RequestPart;
  // There is no default, so a compiler can warn when a part is added to the enum but not here.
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

std::string RequestMessage(const studies::RequestError& e, std::string_view goes_with) {
  using Fault = studies::RequestError::Fault;
  const std::string option(OptionOf(e.part()));
  switch (e.fault()) {
    case Fault::kMovedTwice:
      return e.what();
    case Fault::kMovedAndSet:
      // The key is dereferenced, so an error with this fault has to carry one.
      return "--set " + e.key()->Name() + ": that input is " +
             std::string(studies::MovedHow(e.part())) + "; --set would be overridden";
    case Fault::kCount:
      return "--solve and --target: " + std::string(e.what()) +
             " (give one --target for each --solve)";
    case Fault::kNoInputs:
      return option + ": name the inputs with --vary KEY=DIST";
    case Fault::kAlone:
      return option + ": goes with " + std::string(goes_with);
    case Fault::kTwoStudies:
    case Fault::kValue:
      break;
  }
  return option + ": " + e.what();
}

void CheckFrontObjective(const studies::OptimizeProblem& problem,
                         const studies::OptimizeObjective& second) {
  using studies::OptimizeInputError;
  using studies::OptimizePart;
  // The library's test of an objective: a result, or an input moved.
  studies::OptimizeProblem alone = problem;
  alone.objective = second;
  try {
    studies::CheckOptimizeProblem(alone);
  } catch (const OptimizeInputError& e) {
    // In the copy `second` stands as the objective, so a fault in that part is about it; faults in
    // other parts pass on unchanged.
    if (e.part() != OptimizePart::kObjective) throw;
    throw OptimizeInputError(OptimizePart::kFront,
                             "the second objective \"" + format::ShownText(second.name) +
                                 "\" is neither a result nor an input optimised over");
  }
  const auto same = [](const std::string& a, const std::string& b) {
    const studies::ResultName* ra = studies::FindResult(a);
    const studies::ResultName* rb = studies::FindResult(b);
    // A result against an input compares a pointer with null and so differs. Keys are looked up
    // when neither name is a result.
    if (ra != nullptr || rb != nullptr) return ra == rb;
    return studies::FindKey(a) == studies::FindKey(b);
  };
  if (same(problem.objective.name, second.name)) {
    throw OptimizeInputError(
        OptimizePart::kFront,
        "the second objective \"" + format::ShownText(second.name) + "\" is the first");
  }
}

}  // namespace report
