// What the front ends share of tambro-report's option texts: the grammar of
// a list and of a number, and the messages that name the option at fault,
// so that the command line and the studio refuse a value in the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studies/input_error.h"
#include "studies/monte_carlo.h"
#include "studies/optimize.h"
#include "studies/results.h"
#include "studies/study_request.h"

namespace report {

// A message shows this much of an option's whole text, and a key or a value
// of it up to format::kShownFieldLength.
inline constexpr std::size_t kShownOptionLength = 40;

// Runs `parse`; the reason of an InputError it throws is handed to `fail`
// with `what` before it ("--set A1=x: ..."): `fail` throws the front end's
// own error. Without `fail`, an InputError of that text.
template <typename Parse, typename Fail>
auto Within(const std::string& what, Parse parse, Fail fail) -> decltype(parse()) {
  try {
    return parse();
  } catch (const studies::InputError& e) {
    fail(what + ": " + e.what());
    throw;  // a `fail` that returns leaves the reason as it was
  }
}
template <typename Parse>
auto Within(const std::string& what, Parse parse) -> decltype(parse()) {
  return Within(what, parse,
                [](const std::string& message) { throw studies::InputError(message); });
}

// "--sweep A1=1:2:0", the option and its text as a message starts.
std::string Named(std::string_view option, std::string_view text);

// "KEY=VALUE" split at its first '='; nothing without one.
std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(std::string_view text);
// The parts of a list between `separator`s, empty ones too; with `parts`,
// at most that many, the last holding the rest of the text.
std::vector<std::string_view> SplitList(std::string_view text, char separator,
                                        std::size_t parts = std::string_view::npos);

// A number field as the case keeps its values: sign, digits, point,
// exponent, within the single-precision range. Throws studies::InputError
// with the reason.
double ParseNumber(std::string_view text);

// The results of those names, in order. Throws studies::InputError; for a
// name that is no result, its reason says where the names are listed.
std::vector<const studies::ResultName*> ListedResults(const std::vector<std::string_view>& names);

// The texts of the values of a study's options, each with its whole
// message (naming the option) when it cannot be taken: each throws
// studies::InputError.
// --sensitivity PCT: a move in percent, kept in single precision.
double ParseSensitivityPct(std::string_view text);
// --monte-carlo N and --seed S: whole numbers in decimal digits.
std::size_t ParseMonteCarloRuns(std::string_view text);
std::uint64_t ParseSeed(std::string_view text);
// --vary KEY=DIST of a Monte Carlo: "A1=normal(40,2)".
studies::VaryInput ParseVaryInput(std::string_view text);

// The same values with the reason alone, the value's `name` in it ("N must
// be a whole number ..."): for a front end that names the part at fault in
// its own way.
std::size_t ParseRunCount(std::string_view text, std::string_view name);
std::uint64_t ParseSeedValue(std::string_view text, std::string_view name);
// A distribution's text, "normal(40,2)"; nothing when it is not of the form
// NAME(P,...). Throws studies::InputError with the reason.
std::optional<studies::Distribution> ParseDistribution(std::string_view dist);

// The option that carries each part of a request: "--set", "--sweep", ...
std::string_view OptionOf(studies::RequestPart part);

// The message of a request the library refused, naming the option at fault;
// `goes_with` names, for a part given alone, the options it goes with.
std::string RequestMessage(const studies::RequestError& e, std::string_view goes_with);

// Throws studies::OptimizeInputError (kFront) for a second objective of a
// front that is neither a result nor an input `problem` moves, or is its
// objective (a name in another case is the same).
void CheckFrontObjective(const studies::OptimizeProblem& problem,
                         const studies::OptimizeObjective& second);

}  // namespace report
