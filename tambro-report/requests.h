// Option texts turned into a study request, and the library's reasons
// turned into messages that name the option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/option_text.h"
#include "studies/optimize.h"
#include "studies/study_request.h"
#include "tambro-report/options.h"

namespace tambro_report {

// The grammar of the option texts, each form once. Each throws
// studies::InputError with the reason, for the caller to put after the
// option it parses.

// "KEY=VALUE" split at its first '=', the parts of a list, and a number
// field as the case keeps its values: the grammar the studio shares.
using report::ParseNumber;
using report::SplitAssignment;
using report::SplitList;
// Each text of a list as a number, in order; the first that is none throws.
std::vector<double> ParseNumbers(const std::vector<std::string_view>& texts);

// The option texts, each with its message naming the option. Each throws
// UsageError.
// --set: an input of the case into `settings`, or a setting of the model
// into `model`.
void ParseSetting(std::string_view text, std::vector<studies::Setting>& settings,
                  studies::ModelSettings& model);
studies::Sweep ParseSweep(std::string_view text);
studies::SolveInput ParseSolveInput(std::string_view text);
studies::SolveTarget ParseSolveTarget(std::string_view text);
// --vary of a sensitivity: KEY,KEY,...
std::vector<studies::InputKey> ParseVaryKeys(std::string_view text);
// --vary of a Monte Carlo: KEY=DIST.
studies::VaryInput ParseVaryInput(std::string_view text);
// --output NAME,NAME,...
std::vector<const studies::ResultName*> ParseOutput(std::string_view text);
// --jobs N.
std::size_t ParseJobs(std::string_view text);

// The request of a whole command line: the relations of the options given,
// each option's text, then the library's validation of the request.
// Throws UsageError.
studies::StudyRequest ParseStudy(const Options& o);

// A global sensitivity (--sobol) or a screening (--morris): its size, its
// seed, the inputs drawn (none: the default design, which the case gives)
// and the results.
struct GlobalStudy {
  enum class Method { kSobol, kMorris };
  Method method = Method::kSobol;
  std::size_t size = 0;  // N of --sobol, R of --morris
  std::uint64_t seed = 1;
  std::vector<studies::VaryInput> varied;
  std::vector<const studies::ResultName*> results;
};
// That study of a command line, `study` being its ParseStudy; nothing
// without --sobol or --morris. Throws UsageError: a size or a seed that
// cannot be, an input drawn twice or drawn and also set.
std::optional<GlobalStudy> ParseGlobal(const Options& o, const studies::StudyRequest& study);

// The optimisation of --minimize or --maximize, with --over, --subject-to,
// --starts and --seed; nothing without either. Throws UsageError naming the
// option at fault.
std::optional<studies::OptimizeProblem> ParseOptimize(const Options& o);

// The front of --front and --points: the second objective and the points.
struct FrontRequest {
  studies::OptimizeObjective second;
  std::size_t points = 10;
};
// The front of an optimisation `problem` (ParseOptimize's); nothing
// without --front. Throws UsageError naming the option at fault.
std::optional<FrontRequest> ParseFront(const Options& o, const studies::OptimizeProblem& problem);
// The option an optimisation's fault is at, as a message: "--over: REASON".
std::string OptimizeMessage(const Options& o, const studies::OptimizeInputError& e);

// The warning for a sweep whose runs repeat a value; empty when none do.

std::string SweepWarning(const studies::Sweep& sweep, std::string_view text);

}  // namespace tambro_report
