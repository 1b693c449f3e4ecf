// tambro-report: the balance of a tambro case from the command line, without
// a terminal: the report screens as text, every value as CSV or JSON, one
// input swept over a range, or a check of the balance.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "report/global_sensitivity.h"
#include "report/plot.h"
#include "report/stopped_run_text.h"
#include "report/study_report.h"
#include "report/sweep.h"
#include "simulation/balance.h"
#include "studies/case_run.h"
#include "studies/closure_check.h"
#include "studies/jobs.h"
#include "studies/morris.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/sobol.h"
#include "studies/stopped_run.h"
#include "studies/studies.h"
#include "tambro-report/options.h"
#include "tambro-report/output_file.h"
#include "tambro-report/requests.h"
#include "tambro-report/usage_error.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailedCase = 1;       // the file cannot be read, a run stopped, stdout failed
constexpr int kUsage = 2;            // the command line cannot be carried out
constexpr int kImpossible = 3;       // --check found a result that cannot be
constexpr int kNoFeasiblePoint = 4;  // an optimisation found no point within its limits

// An error or a warning: one line on stderr. Messages hold what the user
// typed (paths, option values, CLI11's echo of an argument): no byte of it
// reaches the terminal raw.
void Say(const std::string& message) {
  std::cerr << "tambro-report: " << format::ShownText(message, std::string::npos) << '\n';
}

using tambro_report::Options;

// The case of FILE, or of standard input for "-".
casedata::Case ReadCase(const std::string& file) {
  if (file != "-") return studies::LoadCase(file);
  std::string text;
  char buffer[65536];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > (std::size_t{16} << 20)) break;  // far more than 32 values
  }
  return studies::ParseCase(text, "standard input");
}

void WritePicture(tambro_report::OutputFile& plot, const std::string& picture) {
  plot.stream() << picture;
  plot.Commit();
}

// Why a Monte Carlo cannot keep its runs in the memory this process may
// take, said before any run; "" when it can (or nothing tells).
std::string MonteCarloTooBig(const Options& o, const studies::StudyRequest& study) {
  if (!o.monte_carlo) return "";
  const std::size_t need =
      studies::MonteCarloBytes(*study.monte_carlo_runs, study.results.size(), study.varied.size(),
                               o.samples.has_value(), o.jobs);
  const std::optional<std::size_t> room = studies::AvailableMemory();
  if (!room || need <= *room) return "";
  return "--monte-carlo " + std::to_string(*study.monte_carlo_runs) + ": keeping every run of " +
         std::to_string(study.results.size()) +
         (study.results.size() == 1 ? " result" : " results") +
         (o.samples ? " and its inputs" : "") + " takes " + format::ByteCountText(need) +
         ", more than the " + format::ByteCountText(*room) +
         " of memory this process may take; lower N or the number of --output results" +
         (o.samples ? ", or leave out --samples" : "");
}

// Why the runs of --sobol cannot be kept in the memory this process may
// take, said before any run; "" when they can (or nothing tells).
std::string SobolTooBig(const studies::SobolRequest& request, std::size_t jobs) {
  const std::size_t need = studies::SobolBytes(request, jobs);
  const std::optional<std::size_t> room = studies::AvailableMemory();
  if (!room || need <= *room) return "";
  return "--sobol " + std::to_string(request.base) + ": keeping the runs of " +
         std::to_string(request.inputs.size()) +
         (request.inputs.size() == 1 ? " input" : " inputs") + " and " +
         std::to_string(request.results.size()) +
         (request.results.size() == 1 ? " result" : " results") + " takes " +
         format::ByteCountText(need) + ", more than the " + format::ByteCountText(*room) +
         " of memory this process may take; lower N, or the number of --vary inputs or --output "
         "results";
}

// The reasons runs stopped, as the end of the line that counts them.
std::string StoppedBy(const std::map<std::string, std::size_t>& stopped_by) {
  std::string why;
  for (const auto& [message, count] : stopped_by) {
    why += (why.empty() ? ": " : "; ") + std::to_string(count) + " at " + message;
  }
  return why;
}

// The runs of a study that stopped, said on stderr after what it printed:
// its exit status. `why` ends the line (where to look, or the reasons).
int StoppedRuns(const std::string& file, std::size_t stopped, std::size_t runs,
                const std::string& why) {
  if (stopped == 0) return kDone;
  Say(file + ": " +
      (stopped == runs ? "all " + std::to_string(runs)
                       : std::to_string(stopped) + " of " + std::to_string(runs)) +
      " runs stopped" + why);
  return kFailedCase;
}

// --sobol or --morris on the case `c` as set: the inputs of --vary, or the
// default design; the answer on stdout in `form` and its picture. Returns
// the exit status.
int RunGlobal(const Options& o, const tambro_report::GlobalStudy& g, const casedata::Case& c,
              const studies::Engine& engine, report::Form form, tambro_report::Outputs& outputs) {
  using namespace studies;
  const report::GlobalDesign design = report::MakeGlobalDesign(c, g.varied, g.results);
  if (g.method == tambro_report::GlobalStudy::Method::kSobol) {
    const SobolRequest request = report::SobolRequestOf(design, g.size, g.seed);
    if (const std::string too_big = SobolTooBig(request, o.jobs); !too_big.empty()) {
      Say(too_big);
      return kFailedCase;
    }
    const SobolAnswer answer = report::RunSobol(c, engine, design, request, o.jobs);
    report::WriteSobol(std::cout, answer, form, design.default_design);
    if (o.plot) WritePicture(*outputs.plot, report::PlotSobol(*o.plot, answer));
    return StoppedRuns(o.file, answer.stopped, answer.runs, StoppedBy(answer.stopped_by));
  }
  const MorrisRequest request = report::MorrisRequestOf(design, g.size, g.seed);
  const MorrisAnswer answer = report::RunMorris(c, engine, design, request, o.jobs);
  report::WriteMorris(std::cout, answer, form, design.default_design);
  if (o.plot) WritePicture(*outputs.plot, report::PlotMorris(*o.plot, answer));
  return StoppedRuns(o.file, answer.stopped, answer.runs, StoppedBy(answer.stopped_by));
}

int Report(const Options& o) {
  using namespace studies;
  using namespace report;
  using namespace tambro_report;
  StudyRequest study;
  std::optional<OptimizeProblem> optimize;
  std::optional<FrontRequest> front;
  std::optional<GlobalStudy> global;
  try {
    study = ParseStudy(o);
    global = ParseGlobal(o, study);
    optimize = ParseOptimize(o);
    if (optimize) front = ParseFront(o, *optimize);
    if (o.plot) {
      try {
        CheckPlotPath(*o.plot);
      } catch (const InputError& e) {
        throw UsageError("--plot " + format::ShownText(*o.plot, 40) + ": " + e.what());
      }
    }
  } catch (const UsageError& e) {
    Say(e.what());
    return kUsage;
  } catch (const InputError& e) {  // a request the parsers let through
    Say(e.what());
    return kUsage;
  }
  if (study.sweep) {
    const std::string warning = SweepWarning(*study.sweep, *o.sweep);
    if (!warning.empty()) Say("warning: " + warning);
  }
  if (const std::string too_big = MonteCarloTooBig(o, study); !too_big.empty()) {
    Say(too_big);
    return kFailedCase;
  }
  // The outputs' new files are made before anything runs: one that cannot
  // be written stops the program before the work that fills it.
  Outputs outputs;
  try {
    outputs = OpenOutputs(o.file, o.samples, o.plot);
  } catch (const UsageError& e) {
    Say(e.what());
    return kUsage;
  } catch (const OutputError& e) {
    Say(e.what());
    return kFailedCase;
  }

  casedata::Case c;  // outside the try: a stopped run's inputs explain its fault
  try {
    c = ReadCase(o.file);
    ApplySettings(c, study.settings);
    Engine engine;
    ApplyModelSettings(engine, study.model);
    int status = kDone;
    const Form form = FormOf(o.format);
    if (front) {
      const FrontAnswer answer =
          OptimizeFront(c, engine, *optimize, front->second, front->points, o.jobs);
      WriteFront(std::cout, answer, form);
      if (o.plot) WritePicture(*outputs.plot, PlotFront(*o.plot, answer));
      if (answer.points.empty()) {
        Say(o.file + ": no point of the front keeps the limits");
        status = kNoFeasiblePoint;
      }
    } else if (optimize) {
      const OptimizeAnswer answer = Optimize(c, engine, *optimize, o.jobs);
      WriteRunReport(std::cout, form, c, engine, OptimizeText(answer), OptimizeCsvRows(answer),
                     OptimizeJson(answer), "optimize");
      if (o.plot) WritePicture(*outputs.plot, PlotOptimize(*o.plot, answer));
      // As for a solve: an answer whose run gives a result or takes an input
      // that cannot be is no answer to build on.
      std::vector<InputKey> keys;
      for (const SolveInput& in : answer.problem.inputs) keys.push_back(in.key);
      const std::vector<ImpossibleResult> impossible = FindImpossibleResults(c);
      const std::vector<ImpossibleInput> inputs = ConcerningKeys(ImpossibleInputs(c), keys);
      if (!impossible.empty() || !inputs.empty()) {
        Say("warning: " + ImpossibleAnswerWarning(impossible, inputs) +
            " (--check with the inputs found lists them all)");
        status = kImpossible;
      }
      if (answer.status == OptimizeStatus::kInfeasible) {
        Say(o.file + ": no point found keeps the limits; the inputs printed break them least");
        status = kNoFeasiblePoint;
      } else if (answer.status == OptimizeStatus::kRunBudget) {
        Say("warning: the best search used all its runs before it converged");
      }
    } else if (global) {
      status = RunGlobal(o, *global, c, engine, form, outputs);
    } else if (study.sweep) {
      SweepRuns runs;
      const std::size_t stopped = WriteSweep(std::cout, c, engine, *study.sweep, study.results,
                                             o.plot ? &runs : nullptr, o.jobs);
      status = StoppedRuns(o.file, stopped, study.sweep->runs, " (see the error column)");
      if (o.plot) {
        WritePicture(*outputs.plot, PlotSweep(*o.plot, *study.sweep, study.results, runs));
      }
    } else if (!study.solves.empty()) {
      const SolveAnswer answer = Solve(c, engine, study.solves, study.targets, o.jobs);
      // The case holds the run of the answer: a target met by a run that
      // cannot be is no answer to build on.
      const std::vector<ImpossibleResult> impossible = FindImpossibleResults(c);
      const std::vector<ImpossibleInput> inputs = FoundOutOfRange(answer, c);
      WriteRunReport(std::cout, form, c, engine, SolveText(answer), SolveCsvRows(answer),
                     SolveJson(answer, impossible, inputs));
      if (!impossible.empty() || !inputs.empty()) {
        Say("warning: " + ImpossibleAnswerWarning(impossible, inputs) +
            " (--check with the inputs found lists them all)");
        status = kImpossible;
      }
    } else if (study.sensitivity_pct) {
      const SensitivityAnswer answer = Sensitivity(c, engine, study.sensitivity_keys,
                                                   *study.sensitivity_pct, study.results, o.jobs);
      WriteSensitivity(std::cout, answer, form);
      std::size_t stopped = 0;
      for (const SensitivityRow& row : answer.rows) {
        stopped += (row.low_error.empty() ? 0 : 1) + (row.high_error.empty() ? 0 : 1);
      }
      status = StoppedRuns(o.file, stopped, answer.runs,
                           form == Form::kText  ? " (see the inputs marked stopped)"
                           : form == Form::kCsv ? " (see the error column)"
                                                : " (see their \"error\")");
      if (o.plot) WritePicture(*outputs.plot, PlotSensitivity(*o.plot, answer));
    } else if (study.monte_carlo_runs) {
      const MonteCarloAnswer answer =
          MonteCarlo(c, engine, *study.monte_carlo_runs, study.seed, study.varied, study.results,
                     o.samples.has_value(), o.jobs);
      WriteMonteCarlo(std::cout, answer, form);
      if (o.samples) {
        WriteSamples(outputs.samples->stream(), answer);
        outputs.samples->Commit();
      }
      if (o.plot) WritePicture(*outputs.plot, PlotMonteCarlo(*o.plot, answer));
      status = StoppedRuns(o.file, answer.stopped, answer.runs, StoppedBy(answer.stopped_by));
    } else if (study.check) {
      engine.Run(c);
      if (!WriteCheckReport(std::cout, c, engine.model)) status = kImpossible;
      const std::string warning = ReactionHeatWarning(c, engine.model);
      if (!warning.empty()) Say("warning: " + warning + " (--set heat.o2 sets it)");
    } else {
      engine.Run(c);
      WriteRunReport(std::cout, form, c, engine);
    }
    std::cout.flush();
    if (!std::cout) {
      Say("cannot write the report");
      return kFailedCase;
    }
    if (const std::optional<ThreadShortfall> shortfall = FirstThreadShortfall()) {
      Say("warning: the system let only " + std::to_string(shortfall->started) + " of " +
          std::to_string(shortfall->wanted) + " threads start (" + std::strerror(shortfall->error) +
          "): the study ran on those, and its results are the same");
    }
    return status;
  } catch (const CaseError& e) {
    Say(e.what());
  } catch (const OptimizeInputError& e) {  // one the options' checks let through
    Say(OptimizeMessage(o, e));
    return kUsage;
  } catch (const StudyError& e) {
    Say(o.file + ": " + e.what());
  } catch (const simulation::RunFault& e) {
    Say(o.file + ": " + StoppedRunText(StoppedRunOf(c, e)));
  } catch (const psychro::ArithmeticFault& e) {
    Say(o.file + ": the run stopped: " + e.what());
  } catch (const std::bad_alloc&) {
    Say("out of memory: the study needs more memory than this machine gives it");
  } catch (const std::exception& e) {
    Say(e.what());
  }
  return kFailedCase;
}

}  // namespace

int main(int argc, char** argv) {
  tambro_report::InstallOutputSignals();
  std::ios::sync_with_stdio(false);
  Options o;
  const std::unique_ptr<CLI::App> made = tambro_report::MakeApp(o);
  CLI::App& app = *made;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      app.exit(e);
      std::cout.flush();
      if (!std::cout) {
        Say("cannot write to standard output");
        return kFailedCase;
      }
      return kDone;
    }
    Say(std::string(e.what()) + " (see --help)");
    return kUsage;
  }
  tambro_report::NoteGiven(app, o);
  try {
    o.jobs = o.jobs_text ? tambro_report::ParseJobs(*o.jobs_text) : studies::AvailableCores();
  } catch (const tambro_report::UsageError& e) {
    Say(e.what());
    return kUsage;
  }
  if (o.list) {
    report::WriteList(std::cout);
    std::cout.flush();
    if (!std::cout) {
      Say("cannot write to standard output");
      return kFailedCase;
    }
    return kDone;
  }
  return Report(o);
}
