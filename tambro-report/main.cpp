// tambro-report: the balance of a tambro case from the command line, without
// a terminal: the report screens as text, every value as CSV or JSON, one
// input swept over a range, or a check of the balance.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "casedata/defaults_file.h"
#include "format/shown_text.h"
#include "psychro/checked_math.h"
#include "simulation/balance.h"
#include "tambro-report/case_run.h"
#include "tambro-report/closure_check.h"
#include "tambro-report/overrides.h"
#include "tambro-report/report_csv.h"
#include "tambro-report/report_json.h"
#include "tambro-report/report_text.h"
#include "tambro-report/sweep.h"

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
};

// An option's value that must hold something: an empty one is a usage
// error, not the option left out.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? "the value is empty" : std::string(); },
    "", "NOT_EMPTY");

// An error or a warning: one line on stderr. Messages hold what the user
// typed (paths, option values, CLI11's echo of an argument): no byte of it
// reaches the terminal raw.
void Say(const std::string& message) {
  std::cerr << "tambro-report: " << format::ShownText(message, std::string::npos) << '\n';
}

int Report(const Options& o) {
  using namespace tambro_report;
  std::vector<Setting> settings;
  ModelSettings model_settings;
  std::optional<Sweep> sweep;
  try {
    for (const std::string& text : o.settings) {
      if (!ParseModelSetting(text, model_settings)) settings.push_back(ParseSetting(text));
    }
    if (o.sweep) sweep = ParseSweep(*o.sweep);
  } catch (const UsageError& e) {
    Say(e.what());
    return kUsage;
  }
  if (sweep) {
    const std::string warning = RepeatedValuesWarning(*sweep, *o.sweep);
    if (!warning.empty()) Say("warning: " + warning);
  }

  try {
    casedata::Case c = LoadCase(o.file);
    ApplySettings(c, settings);
    Engine engine;
    ApplyModelSettings(engine, model_settings);
    int status = kDone;
    if (sweep) {
      const std::size_t stopped = WriteSweep(std::cout, c, engine, *sweep);
      if (stopped > 0) {
        Say(o.file + ": " + std::to_string(stopped) + " of " + std::to_string(sweep->runs) +
            " runs stopped (see the error column)");
        status = kFailedCase;
      }
    } else if (o.check) {
      engine.Run(c);
      if (!WriteCheckReport(std::cout, c, engine.model)) status = kImpossible;
      const std::string warning = ReactionHeatWarning(c, engine.model);
      if (!warning.empty()) Say("warning: " + warning);
    } else if (o.format == "text") {
      WriteTextReport(std::cout, RunReportScreens(c, engine));
    } else {
      engine.Run(c);
      if (o.format == "csv") {
        WriteCsvReport(std::cout, c);
      } else {
        WriteJsonReport(std::cout, c);
      }
    }
    std::cout.flush();
    if (!std::cout) {
      Say("cannot write the report");
      return kFailedCase;
    }
    return status;
  } catch (const CaseError& e) {
    Say(e.what());
  } catch (const psychro::ArithmeticFault& e) {
    Say(o.file + ": the run stopped: " + e.what());
  } catch (const std::exception& e) {
    Say(e.what());
  }
  return kFailedCase;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CLI::App app{
      "Runs the balance of a tambro case and prints its reports: the six report\n"
      "screens as text, or every value as CSV or JSON; one CSV row per value of a\n"
      "swept input; or the closure of the balance and the impossible results.\n"
      "\n"
      "Keys of --set and --sweep, in any case: air.1 to air.3 (inlet air flow,\n"
      "temperature, relative humidity); waste.1 to waste.9 and waste.A to waste.E\n"
      "(inlet waste items); A1 to E3 (compartment conditions: row A inside\n"
      "temperature, B CO2 content, C air bypass, D water added, E water\n"
      "temperature; the digit is the compartment).\n"
      "\n"
      "Model settings of --set, for studies (tambro itself keeps the built-in\n"
      "model): heat.organics=KJ_PER_KG, the heat released per kg of organic\n"
      "matter oxidised, or heat.o2=KJ_PER_KG_O2, per kg of O2 consumed, in place\n"
      "of the formula's 25918 kJ/kg (17929 per kg O2); pressure=KPA, the\n"
      "barometric pressure, in place of 14.7 psia (101.353 kPa).\n"
      "\n"
      "Exit status: 0 done; 1 the case cannot be read, a run stopped or standard\n"
      "output cannot be written; 2 usage error; 3 --check found an impossible\n"
      "result.\n",
      "tambro-report"};
  Options o;
  app.add_option("FILE", o.file, "The case file")->check(kNotEmpty)->capture_default_str();
  CLI::Option* format = app.add_option("--format", o.format, "Output form")
                            ->check(kNotEmpty)
                            ->check(CLI::IsMember({"text", "csv", "json"}))
                            ->capture_default_str();
  app.add_option("--set", o.settings, "Change one input before the run (repeatable)")
      ->type_name("KEY=VALUE")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  CLI::Option* sweep = app.add_option("--sweep", o.sweep, "Run once per value; one CSV row per run")
                           ->type_name("KEY=FROM:TO:STEP")
                           ->check(kNotEmpty);
  CLI::Option* check = app.add_flag("--check", o.check,
                                    "Print the closure of the balance, the reaction heat per "
                                    "kg of O2 against the measured range, and the impossible "
                                    "results");
  sweep->excludes(check);
  sweep->excludes(format);
  check->excludes(format);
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
  return Report(o);
}
