// tambro-report: the balance of a tambro case from the command line, without
// a terminal: the report screens as text, every value as CSV or JSON, one
// input swept over a range, or a check of the balance.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "casedata/defaults_file.h"
#include "format/number_text.h"
#include "format/shown_text.h"
#include "report/plot.h"
#include "report/report_csv.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "report/study_report.h"
#include "report/sweep.h"
#include "simulation/balance.h"
#include "studies/case_run.h"
#include "studies/closure_check.h"
#include "studies/jobs.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/stopped_run.h"
#include "studies/studies.h"
#include "tambro-report/output_file.h"
#include "tambro-report/usage_error.h"
#include "tambro_version.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailedCase = 1;  // the file cannot be read, a run stopped, stdout failed
constexpr int kUsage = 2;       // the command line cannot be carried out
constexpr int kImpossible = 3;  // --check found a result that cannot be

struct Options {
  std::string file = casedata::kDefaultsFileName;
  std::string format = "text";
  std::vector<std::string> settings;
  std::optional<std::string> sweep;
  bool check = false;
  bool list = false;
  std::optional<std::string> output;
  std::vector<std::string> solves, targets, varies;
  std::optional<std::string> sensitivity;
  std::optional<std::string> monte_carlo;  // N, read as a decimal whole number
  std::string seed = "1";
  std::optional<std::string> samples, plot;
  std::optional<std::string> jobs_text;
  std::size_t jobs = 1;  // from jobs_text, or the cores available
};

// An option's value that must hold something: an empty one is a usage
// error, not the option left out.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? "the value is empty" : std::string(); },
    "", "NOT_EMPTY");

// --help: each option with its value's form, then what it does, then the
// options it needs or cannot go with, in words.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    if (opt->get_type_size() == 0) return out;
    if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
    if (!opt->get_default_str().empty()) out += " (default " + opt->get_default_str() + ")";
    return out;
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string out = opt->get_description();
    auto names = [](const std::set<CLI::Option*>& options) {
      std::vector<std::string> list;
      list.reserve(options.size());
      for (const CLI::Option* o : options) list.push_back(o->get_name());
      std::sort(list.begin(), list.end());
      std::string text;
      for (std::size_t i = 0; i < list.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + list[i];
      }
      return text;
    };
    if (!opt->get_needs().empty()) out += "\nonly with " + names(opt->get_needs());
    if (!opt->get_excludes().empty()) out += "\nnot with " + names(opt->get_excludes());
    return out;
  }
};

// An error or a warning: one line on stderr. Messages hold what the user
// typed (paths, option values, CLI11's echo of an argument): no byte of it
// reaches the terminal raw.
void Say(const std::string& message) {
  std::cerr << "tambro-report: " << format::ShownText(message, std::string::npos) << '\n';
}

// The study a command line asks for, its parts parsed.
struct Study {
  std::vector<studies::Setting> settings;
  studies::ModelSettings model;
  std::optional<studies::Sweep> sweep;
  std::vector<studies::SolveInput> solves;
  std::vector<studies::SolveTarget> targets;
  std::vector<studies::InputKey> sensitivity_keys;
  std::vector<studies::VaryInput> varied;
  std::vector<const studies::ResultName*> results;
  double pct = 10;
  std::size_t runs = 0;  // of a Monte Carlo
  std::uint64_t seed = 1;
};

// The inputs a study moves, each named once, and none also set with --set.
void CheckMovedInputs(const Study& s, const std::vector<studies::InputKey>& moved,
                      const char* how) {
  using tambro_report::UsageError;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (moved[i] == moved[j]) throw UsageError(moved[i].Name() + " is " + how + " twice");
    }
    for (const studies::Setting& set : s.settings) {
      if (set.key == moved[i]) {
        throw UsageError("--set " + moved[i].Name() + ": that input is " + how +
                         "; --set would be overridden");
      }
    }
  }
}

Study ParseStudy(const Options& o) {
  using namespace studies;
  using namespace report;
  using namespace tambro_report;
  Study s;
  // Options that would do nothing.
  const bool many_runs = o.sweep || o.sensitivity || o.monte_carlo;
  if (o.plot && !many_runs)
    throw UsageError("--plot: goes with --sweep, --sensitivity or --monte-carlo");
  if (o.output && !many_runs) {
    throw UsageError("--output: goes with --sweep, --sensitivity or --monte-carlo");
  }
  // "--set A1=45 B1=6": the second setting would be taken for the case file.
  if (o.file.find('=') != std::string::npos && o.file != "-" && !std::filesystem::exists(o.file)) {
    throw UsageError(format::ShownText(o.file, 40) +
                     ": not a case file but a setting? Each --set takes one KEY=VALUE: --set A1=45 "
                     "--set B1=6");
  }
  for (const std::string& text : o.settings) {
    if (!ParseModelSetting(text, s.model)) s.settings.push_back(ParseSetting(text));
  }
  std::vector<InputKey> moved;
  if (o.sweep) {
    s.sweep = ParseSweep(*o.sweep);
    moved.push_back(s.sweep->key);
    CheckMovedInputs(s, moved, "swept");
  }
  for (const std::string& text : o.solves) {
    s.solves.push_back(ParseSolveInput(text));
    moved.push_back(s.solves.back().key);
  }
  for (const std::string& text : o.targets) s.targets.push_back(ParseSolveTarget(text));
  if (!o.solves.empty()) {
    CheckMovedInputs(s, moved, "solved for");
    if (s.solves.size() != s.targets.size()) {
      throw UsageError("--solve and --target: " + std::to_string(s.solves.size()) + " inputs for " +
                       std::to_string(s.targets.size()) +
                       " targets (give one --target for each --solve)");
    }
  } else if (!o.targets.empty()) {
    throw UsageError("--target: goes with --solve");
  }
  if (o.sensitivity) {
    if (!o.sensitivity->empty()) {
      s.pct = static_cast<double>(ParseValue(*o.sensitivity, "--sensitivity"));
      if (!(s.pct > 0 && s.pct < 100)) {
        throw UsageError("--sensitivity " + format::ShownText(*o.sensitivity) +
                         ": PCT must lie between 0 and 100");
      }
    }
    for (const std::string& text : o.varies) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = text.find(',', start);
        s.sensitivity_keys.push_back(
            ParseKey(std::string_view(text).substr(start, comma - start), "--vary"));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    if (s.sensitivity_keys.empty()) s.sensitivity_keys = AllInputKeys();
    CheckMovedInputs(s, s.sensitivity_keys, "varied");
  } else if (o.monte_carlo) {
    const std::optional<std::uint64_t> runs =
        format::ParseDecimalWhole(*o.monte_carlo, kMaxMonteCarloRuns);
    if (!runs || *runs == 0) {
      throw UsageError("--monte-carlo " + format::ShownText(*o.monte_carlo) +
                       ": N must be a whole number from 1 to " +
                       std::to_string(kMaxMonteCarloRuns) + ", in decimal digits");
    }
    s.runs = static_cast<std::size_t>(*runs);
    const std::optional<std::uint64_t> seed = format::ParseDecimalWhole(o.seed);
    if (!seed) {
      throw UsageError(
          "--seed " + format::ShownText(o.seed, 24) + ": S must be a whole number from 0 to " +
          std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", in decimal digits");
    }
    s.seed = *seed;
    for (const std::string& text : o.varies) s.varied.push_back(ParseVaryInput(text));
    if (s.varied.empty()) throw UsageError("--monte-carlo: name the inputs with --vary KEY=DIST");
    std::vector<InputKey> keys;
    for (const VaryInput& v : s.varied) keys.push_back(v.key);
    CheckMovedInputs(s, keys, "varied");
  } else if (!o.varies.empty()) {
    throw UsageError("--vary: goes with --sensitivity or --monte-carlo");
  }
  if (o.output) {
    s.results = ParseResultList(*o.output, "--output");
  } else {
    s.results = s.sweep ? DefaultSweepResults() : DefaultStudyResults();
  }
  return s;
}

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

void WriteReport(const std::string& format, const casedata::Case& c, studies::Engine& engine,
                 const std::string& before_text, const std::string& csv_rows,
                 const std::string& json_object) {
  using namespace studies;
  using namespace report;
  using namespace tambro_report;
  if (format == "csv") {
    std::cout << "compartment,table,quantity,column,value\n" << csv_rows;
    WriteCsvReport(std::cout, c, false);
  } else if (format == "json") {
    WriteJsonReport(std::cout, c, json_object);
  } else {
    std::cout << before_text;
    casedata::Case copy = c;
    WriteTextReport(std::cout, RunReportScreens(copy, engine));
  }
}

void WritePicture(tambro_report::OutputFile& plot, const std::string& picture) {
  plot.stream() << picture;
  plot.Commit();
}

// "4.2 GB", "350 MB".
std::string Bytes(std::size_t bytes) {
  const double b = static_cast<double>(bytes);
  char text[32];
  if (b >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", std::ceil(b / 1e6));
  }
  return text;
}

// Why a Monte Carlo cannot keep its runs in the memory this process may
// take, said before any run; "" when it can (or nothing tells).
std::string MonteCarloTooBig(const Options& o, const Study& study) {
  if (!o.monte_carlo) return "";
  const std::size_t need = studies::MonteCarloBytes(
      study.runs, study.results.size(), study.varied.size(), o.samples.has_value(), o.jobs);
  const std::optional<std::size_t> room = studies::AvailableMemory();
  if (!room || need <= *room) return "";
  return "--monte-carlo " + std::to_string(study.runs) + ": keeping every run of " +
         std::to_string(study.results.size()) +
         (study.results.size() == 1 ? " result" : " results") +
         (o.samples ? " and its inputs" : "") + " takes " + Bytes(need) + ", more than the " +
         Bytes(*room) +
         " of memory this process may take; lower N or the number of --output results" +
         (o.samples ? ", or leave out --samples" : "");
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

int Report(const Options& o) {
  using namespace studies;
  using namespace report;
  using namespace tambro_report;
  Study study;
  try {
    study = ParseStudy(o);
    if (o.plot) CheckPlotPath(*o.plot);
  } catch (const UsageError& e) {
    Say(e.what());
    return kUsage;
  } catch (const InputError& e) {
    Say(e.what());
    return kUsage;
  }
  if (study.sweep) {
    const std::string warning = RepeatedValuesWarning(*study.sweep, *o.sweep);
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
    if (study.sweep) {
      SweepRuns runs;
      const std::size_t stopped = WriteSweep(std::cout, c, engine, *study.sweep, study.results,
                                             o.plot ? &runs : nullptr, o.jobs);
      status = StoppedRuns(o.file, stopped, study.sweep->runs, " (see the error column)");
      if (o.plot) {
        WritePicture(*outputs.plot, PlotSweep(*o.plot, *study.sweep, study.results, runs));
      }
    } else if (!study.solves.empty()) {
      const SolveAnswer answer = Solve(c, engine, study.solves, study.targets, o.jobs);
      WriteReport(o.format, c, engine, SolveText(answer), SolveCsvRows(answer), SolveJson(answer));
      // The case holds the run of the answer: a target met by a run that
      // cannot be is no answer to build on.
      const std::vector<ImpossibleResult> impossible = FindImpossibleResults(c);
      if (!impossible.empty()) {
        Say("warning: the answer gives " + std::to_string(impossible.size()) +
            " results that cannot be, the first: " + impossible.front().Text() +
            " (--check with the inputs found lists them all)");
        status = kImpossible;
      }
    } else if (o.sensitivity) {
      const SensitivityAnswer answer =
          Sensitivity(c, engine, study.sensitivity_keys, study.pct, study.results, o.jobs);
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
    } else if (o.monte_carlo) {
      const MonteCarloAnswer answer = MonteCarlo(c, engine, study.runs, study.seed, study.varied,
                                                 study.results, o.samples.has_value(), o.jobs);
      WriteMonteCarlo(std::cout, answer, form);
      if (o.samples) {
        WriteSamples(outputs.samples->stream(), answer);
        outputs.samples->Commit();
      }
      if (o.plot) WritePicture(*outputs.plot, PlotMonteCarlo(*o.plot, answer));
      std::string why;
      for (const auto& [message, count] : answer.stopped_by) {
        why += (why.empty() ? ": " : "; ") + std::to_string(count) + " at " + message;
      }
      status = StoppedRuns(o.file, answer.stopped, answer.runs, why);
    } else if (o.check) {
      engine.Run(c);
      if (!WriteCheckReport(std::cout, c, engine.model)) status = kImpossible;
      const std::string warning = ReactionHeatWarning(c, engine.model);
      if (!warning.empty()) Say("warning: " + warning);
    } else {
      engine.Run(c);
      WriteReport(o.format, c, engine, "", "", "");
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
  } catch (const StudyError& e) {
    Say(o.file + ": " + e.what());
  } catch (const simulation::RunFault& e) {
    Say(o.file + ": " + StoppedRunText(c, e));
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
  // No description before the usage line: the help starts with it.
  CLI::App app{"", "tambro-report"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(34);
  app.footer(
      "Runs the balance of a tambro case (FILE, or - for standard input) and prints\n"
      "its reports: the six report screens as text, or every value as CSV or JSON.\n"
      "Studies: --sweep runs once per value of one input; --solve finds inputs\n"
      "for targets; --sensitivity moves each input down and up; --monte-carlo\n"
      "draws inputs from distributions. --list names every input and result.\n"
      "\n"
      "Keys of --set, --sweep, --solve and --vary, in any case: air.1 to air.3\n"
      "(inlet air flow, temperature, relative humidity as a fraction); waste.1 to\n"
      "waste.9 and waste.A to waste.E (inlet waste items); A1 to E3 (compartment\n"
      "conditions: row A inside temperature, B CO2 content, C air bypass, D water\n"
      "added, E water temperature; the digit is the compartment).\n"
      "\n"
      "One study at a time: --sweep, --solve, --sensitivity, --monte-carlo and\n"
      "--check exclude each other; --output goes with --sweep, --sensitivity and\n"
      "--monte-carlo; --plot with the same three; --target with --solve; --vary\n"
      "with --sensitivity or --monte-carlo; --seed and --samples with\n"
      "--monte-carlo.\n"
      "\n"
      "--jobs N shares the runs of a sweep, a sensitivity, a Monte Carlo or a solve\n"
      "of several inputs among N jobs (default: the cores this process may use; never\n"
      "more workers than those cores); what is printed is the same for any N. With\n"
      "anything else it changes nothing. N of --monte-carlo and --jobs, and the seed,\n"
      "are whole numbers in decimal digits (017 is 17).\n"
      "\n"
      "Model settings of --set, for studies (tambro itself keeps the built-in\n"
      "model): heat.organics=KJ_PER_KG, the heat released per kg of organic\n"
      "matter oxidised, or heat.o2=KJ_PER_KG_O2, per kg of O2 consumed, in place\n"
      "of the formula's 25918 kJ/kg (17929 per kg O2); pressure=KPA, the\n"
      "barometric pressure, in place of 14.7 psia (101.353 kPa).\n"
      "\n"
      "Exit status: 0 done; 1 the case cannot be read, a run or some runs of a study\n"
      "stopped, a study found no answer or would not fit in memory, or an output\n"
      "cannot be written; 2 usage error; 3 --check found an impossible result, or\n"
      "the answer of --solve gives one.\n");
  Options o;
  app.add_option("FILE", o.file, "The case file; - reads it from standard input")
      ->type_name("FILE")
      ->check(kNotEmpty)
      ->capture_default_str();
  CLI::Option* format = app.add_option("--format", o.format, "Output form")
                            ->type_name("text|csv|json")
                            ->check(kNotEmpty)
                            ->check(CLI::IsMember({"text", "csv", "json"}))
                            ->capture_default_str();
  app.add_option("--set", o.settings,
                 "Change one input before the run; one KEY=VALUE per --set, repeat it for more")
      ->type_name("KEY=VALUE")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  CLI::Option* sweep = app.add_option("--sweep", o.sweep, "Run once per value; one CSV row per run")
                           ->type_name("KEY=FROM:TO:STEP")
                           ->check(kNotEmpty);
  CLI::Option* solve =
      app.add_option("--solve", o.solves,
                     "Find the input within [LO, HI] that meets a --target; repeat for several")
          ->type_name("KEY=LO:HI")
          ->check(kNotEmpty)
          ->allow_extra_args(false);
  CLI::Option* target =
      app.add_option("--target", o.targets, "The result a --solve meets; one for each --solve")
          ->type_name("NAME=VALUE")
          ->check(kNotEmpty)
          ->allow_extra_args(false);
  CLI::Option* sensitivity =
      app.add_option("--sensitivity", o.sensitivity,
                     "Move each input down and up by PCT percent (default 10; temperatures by "
                     "PCT/2 K) and rank the effects")
          ->type_name("[PCT]")
          ->expected(0, 1);
  CLI::Option* monte_carlo =
      app.add_option("--monte-carlo", o.monte_carlo, "Run N times with inputs drawn by --vary")
          ->type_name("N")
          ->check(kNotEmpty);
  CLI::Option* vary =
      app.add_option("--vary", o.varies,
                     "--sensitivity: the inputs to move (KEY,...; default all); --monte-carlo: "
                     "KEY=DIST with DIST normal(MEAN,SD), uniform(LO,HI), triangular(LO,MODE,HI) "
                     "or lognormal(MU,SIGMA); repeatable")
          ->type_name("KEY,...|KEY=DIST")
          ->check(kNotEmpty)
          ->allow_extra_args(false);
  CLI::Option* seed = app.add_option("--seed", o.seed, "Seed of --monte-carlo, in decimal digits")
                          ->type_name("S")
                          ->check(kNotEmpty)
                          ->capture_default_str();
  CLI::Option* samples =
      app.add_option("--samples", o.samples, "Write every run of --monte-carlo to FILE as CSV")
          ->type_name("FILE")
          ->check(kNotEmpty);
  CLI::Option* output =
      app.add_option("--output", o.output,
                     "The results of a sweep, sensitivity or Monte Carlo (see --list)")
          ->type_name("NAME,...")
          ->check(kNotEmpty);
  CLI::Option* plot =
      app.add_option("--plot", o.plot,
                     "Draw a sweep, sensitivity or Monte Carlo to FILE (.svg, .png or .pdf)")
          ->type_name("FILE")
          ->check(kNotEmpty);
  CLI::Option* check = app.add_flag("--check", o.check,
                                    "Print the closure of the balance, the reaction heat per "
                                    "kg of O2 against the measured range, and the impossible "
                                    "results");
  CLI::Option* list = app.add_flag("--list", o.list, "List every input key and result name");
  app.add_option("--jobs", o.jobs_text,
                 "Share the runs of a sweep, sensitivity, Monte Carlo or solve of several inputs "
                 "among N jobs; the output is the same for any N (default: the cores available)")
      ->type_name("N")
      ->check(kNotEmpty);
  const std::vector<CLI::Option*> studies = {sweep, solve, sensitivity, monte_carlo, check, list};
  for (std::size_t i = 0; i < studies.size(); ++i) {
    for (std::size_t j = i + 1; j < studies.size(); ++j) studies[i]->excludes(studies[j]);
  }
  sweep->excludes(format);
  check->excludes(format);
  list->excludes(format);
  target->needs(solve);
  for (CLI::Option* only_mc : {seed, samples}) only_mc->needs(monte_carlo);
  for (CLI::Option* o2 : {output, plot}) {
    o2->excludes(solve);
    o2->excludes(check);
    o2->excludes(list);
  }
  vary->excludes(sweep);
  vary->excludes(solve);
  app.set_version_flag("--version", "tambro-report " TAMBRO_VERSION);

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
  try {
    o.jobs = o.jobs_text ? studies::ParseJobs(*o.jobs_text) : studies::AvailableCores();
  } catch (const studies::InputError& e) {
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
