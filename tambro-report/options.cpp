/*
 * Turns a command line into an Options and composes the --help text. MakeApp registers the options
 * with CLI11, each bound to a field of the caller's Options, and then applies the relations table
 * to them; the parse fills the fields, and NoteGiven afterwards records which options of that
 * table were typed. The same table serves GoesWith, which words an option's companions. Most
 * values stay text here, checked for little more than being non-empty, so reading numbers, keys
 * and limits is left to later code. The help is put together from the formatter, from paragraphs
 * written by hand and from constants asked of the studies.
 */
#include "tambro-report/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>

#include "format/float_text.h"
#include "studies/closure_check.h"
#include "studies/monte_carlo.h"
#include "studies/morris.h"
#include "studies/optimize.h"
#include "studies/overrides.h"
#include "studies/sensitivity.h"
#include "studies/sobol.h"
#include "tambro_version.h"

namespace tambro_report {

namespace {

// An option's value that must hold something: an empty one is a usage
// error, not the option left out.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? "the value is empty" : std::string(); },
    "", "NOT_EMPTY");

// --help: each option with its value's form, then what it does, then the
// options it needs or cannot go with, in words.
class HelpFormatter : public CLI::Formatter {
 public:
  // CLI11 calls this for the part after an option's name. A flag has type size 0 and gets nothing,
  // since it takes no value. For --format the result is " text|csv|json (default text)"; the
  // default shows only where MakeApp called capture_default_str.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    if (opt->get_type_size() == 0) return out;
    if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
    if (!opt->get_default_str().empty()) out += " (default " + opt->get_default_str() + ")";
    return out;
  }
  // Works from what was registered on the option, not from the table: "only with" therefore
  // appears for a single needed option, such as --front for --points. An option that needs one of
  // several says so only in its own description or in the footer.
  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string out = opt->get_description();
    auto names = [](const std::set<CLI::Option*>& options) {
      std::vector<std::string> list;
      list.reserve(options.size());
      for (const CLI::Option* o : options) list.push_back(o->get_name());
      // The sets hold pointers, so their order follows addresses; sorting by name keeps the help
      // the same from run to run.
      std::sort(list.begin(), list.end());
      std::string text;
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Two names give "A or B", three give "A, B or C"; the test for the last one comes after
        // the test for the first, so a single name gets no "or".
        text += (i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + list[i];
      }
      return text;
    };
    if (!opt->get_needs().empty()) out += "\nonly with " + names(opt->get_needs());
    // CLI11 records an exclusion on both options, so this also lists options whose own rows name
    // this one. --format has no row in the table, yet reads "not with --check, --list or --sweep".
    if (!opt->get_excludes().empty()) out += "\nnot with " + names(opt->get_excludes());
    return out;
  }
};

// `form` must take exactly one double. The text is cut at 31 characters, the room that the buffer
// leaves beside the closing null.
std::string Printed(const char* form, double value) {
  char text[32];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// `text` in lines of at most `width` characters, broken at blanks.
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. With width 77, a line of 70 characters still takes a
    // word of 6 (70 + 1 + 6 = 77), while a word of 7 starts the next line. The test for an empty
    // line lets a word longer than the width stand alone, unbroken, instead of putting out a blank
    // line before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Steps over the blank. After the last word this passes the end of the text, which ends the
    // loop.
    start = end + 1;
  }
  // The line still being filled has not been put out by the loop; it always ends with a newline,
  // so an empty text gives one empty line.
  return out + line + '\n';
}

// The key ranges of the registry, each followed by what its keys are.
std::string KeysParagraph() {
  // The four ranges are used by position and without a check of the count: a change of their
  // number or order in KeyRangeTexts has to be matched by the descriptions in parentheses below.
  const std::vector<std::string> r = studies::KeyRangeTexts();
  return Wrapped("Keys of --set, --sweep, --solve and --vary, in any case: " + r[0] +
                     " (inlet air flow, temperature, relative humidity as a fraction); " + r[1] +
                     " and " + r[2] + " (inlet waste items); " + r[3] +
                     " (compartment conditions: row A inside temperature, B CO2 content, C air "
                     "bypass, D water added, E water temperature; the digit is the compartment).",
                 77);
}

// The built-in model that the model settings replace, from its constants.
std::string ModelParagraph() {
  return "Model settings of --set, for studies (tambro itself keeps the built-in\n"
         "model): heat.organics=KJ_PER_KG, the heat released per kg of organic\n"
         "matter oxidised, or heat.o2=KJ_PER_KG_O2, per kg of O2 consumed, in place\n"
         "of the formula's " +
         Printed("%.0f", studies::BuiltInHeatPerKgOrganics()) + " kJ/kg (" +
         Printed("%.0f", studies::BuiltInHeatPerKgO2()) +
         " per kg O2); pressure=KPA, the\nbarometric pressure, in place of " +
         format::FloatText(studies::BuiltInPressurePsia()) + " psia (" +
         Printed("%.6g", studies::BuiltInPressureKpa()) + " kPa).\n";
}

// The line breaks are set by hand, except in the keys paragraph. The paragraph on which options go
// together is prose too, not derived from Relations(), so a change to the table must be repeated
// here.
std::string Footer() {
  return "Runs the balance of a tambro case (FILE, or - for standard input) and prints\n"
         "its reports: the six report screens as text, or every value as CSV or JSON.\n"
         "Studies: --sweep runs once per value of one input; --solve finds inputs\n"
         "for targets; --sensitivity moves each input down and up; --monte-carlo\n"
         "draws inputs from distributions; --sobol gives the share of each result's\n"
         "variance each drawn input explains (Sobol indices, with intervals);\n"
         "--morris screens the inputs by their elementary effects; --minimize and\n"
         "--maximize find the best inputs of --over within --subject-to limits, and\n"
         "with --front the points that trade the objective against a second one\n"
         "best. --list names every input and result.\n"
         "\n" +
         KeysParagraph() +
         "\n"
         "One study at a time: --sweep, --solve, --sensitivity, --monte-carlo,\n"
         "--sobol, --morris and --check exclude each other, and --minimize and\n"
         "--maximize them and each other; --output goes with --sweep, --sensitivity,\n"
         "--monte-carlo, --sobol and --morris; --plot with the same five, --minimize\n"
         "and --maximize; --target with --solve; --vary with --sensitivity,\n"
         "--monte-carlo, --sobol or --morris; --samples with --monte-carlo; --seed\n"
         "with --monte-carlo, --sobol, --morris, --minimize or --maximize; --over,\n"
         "--subject-to, --starts and --front with --minimize or --maximize; --points\n"
         "with --front.\n"
         "\n"
         "--jobs N shares the runs of a sweep, a sensitivity, a Monte Carlo, --sobol,\n"
         "--morris, a solve of several inputs, the starts of an optimisation or the\n"
         "ends of a front among N jobs (default: the cores this process may use; never\n"
         "more workers than those cores); what is printed is the same for any N. With\n"
         "anything else it changes nothing. N of --monte-carlo, --sobol and --jobs, R\n"
         "of --morris, and the seed, are whole numbers in decimal digits (017 is 17).\n"
         "\n" +
         ModelParagraph() +
         "\n"
         "Exit status: 0 done; 1 the case cannot be read, a run or some runs of a study\n"
         "stopped, a study found no answer or would not fit in memory, or an output\n"
         "cannot be written; 2 usage error; 3 --check found an impossible input or\n"
         "result, or the answer of --solve, --minimize or --maximize gives one; 4\n"
         "--minimize or --maximize found no point that keeps the --subject-to limits\n"
         "(it prints the one that breaks them least), or --front found no point of\n"
         "the front that keeps them.\n";
}

}  // namespace

// Each exclusion need stand in only one of the two rows, because CLI11 applies it both ways:
// --solve does not name --sweep, as the --sweep row already does. Keep one row per option, since
// GoesWith stops at the first match, and use only names that MakeApp registers, since looking up
// an unknown one there throws. The views point at string literals, so they stay valid for the
// whole run.
const std::vector<Relation>& Relations() {
  // The studies exclude each other; the options that only shape a study go
  // with the studies they shape.
  static const std::vector<Relation> relations = {
      {"--sweep",
       {},
       {"--solve", "--sensitivity", "--monte-carlo", "--sobol", "--morris", "--check", "--list",
        "--format"}},
      {"--solve",
       {},
       {"--sensitivity", "--monte-carlo", "--sobol", "--morris", "--check", "--list"}},
      {"--minimize",
       {},
       {"--maximize", "--sweep", "--solve", "--sensitivity", "--monte-carlo", "--sobol", "--morris",
        "--check", "--list"}},
      {"--maximize",
       {},
       {"--sweep", "--solve", "--sensitivity", "--monte-carlo", "--sobol", "--morris", "--check",
        "--list"}},
      {"--over", {"--minimize", "--maximize"}, {}},
      {"--subject-to", {"--minimize", "--maximize"}, {}},
      {"--starts", {"--minimize", "--maximize"}, {}},
      {"--front", {"--minimize", "--maximize"}, {}},
      {"--points", {"--front"}, {}},
      {"--sensitivity", {}, {"--monte-carlo", "--sobol", "--morris", "--check", "--list"}},
      {"--monte-carlo", {}, {"--sobol", "--morris", "--check", "--list"}},
      {"--sobol", {}, {"--morris", "--check", "--list"}},
      {"--morris", {}, {"--check", "--list"}},
      {"--check", {}, {"--list", "--format"}},
      {"--list", {}, {"--format"}},
      {"--plot",
       {"--sweep", "--sensitivity", "--monte-carlo", "--sobol", "--morris", "--minimize",
        "--maximize"},
       {"--solve", "--check", "--list"}},
      {"--output",
       {"--sweep", "--sensitivity", "--monte-carlo", "--sobol", "--morris"},
       {"--solve", "--check", "--list"}},
      {"--vary", {"--sensitivity", "--monte-carlo", "--sobol", "--morris"}, {"--sweep", "--solve"}},
      {"--target", {"--solve"}, {}},
      {"--seed", {"--monte-carlo", "--sobol", "--morris", "--minimize", "--maximize"}, {}},
      {"--samples", {"--monte-carlo"}, {}},
  };
  return relations;
}

// For --over the answer is "--minimize or --maximize", in the order of the table rather than
// sorted as in the help.
std::string GoesWith(std::string_view option) {
  for (const Relation& r : Relations()) {
    if (r.option != option) continue;
    std::string text;
    for (std::size_t i = 0; i < r.goes_with.size(); ++i) {
      text += (i == 0 ? "" : i + 1 == r.goes_with.size() ? " or " : ", ");
      text += r.goes_with[i];
    }
    return text;
  }
  // Reached by options without a row, such as --set or --jobs. A row with an empty goes_with, such
  // as that of --sweep, gives the same "" through the return above.
  return "";
}

// CLI11 keeps references to the fields of `o`, so `o` must stay alive and in place until the parse
// is over. The defaults in the help are those that `o` holds at this moment, because
// capture_default_str reads them now.
std::unique_ptr<CLI::App> MakeApp(Options& o) {
  // No description before the usage line: the help starts with it.
  auto app = std::make_unique<CLI::App>("", "tambro-report");
  app->formatter(std::make_shared<HelpFormatter>());
  // Must follow the line above: it sets the width on whichever formatter the app holds at the
  // time.
  app->get_formatter()->column_width(34);
  app->footer(Footer());
  app->add_option("FILE", o.file, "The case file; - reads it from standard input")
      ->type_name("FILE")
      ->check(kNotEmpty)
      ->capture_default_str();
  // The emptiness check is added before the membership check, so an empty value is reported as
  // empty and not as a word outside the list.
  app->add_option("--format", o.format, "Output form")
      ->type_name("text|csv|json")
      ->check(kNotEmpty)
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();
  // An option bound to a vector would otherwise go on taking the arguments after it: in "--set
  // KEY=VALUE case" the case file would become a second setting. With extra arguments off, each
  // --set takes one value and the next bare word is FILE. The other repeatable options do the
  // same.
  app->add_option("--set", o.settings,
                  "Change one input before the run; one KEY=VALUE per --set, repeat it for more")
      ->type_name("KEY=VALUE")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  // Bound to an optional, which stays empty when the option is not typed, so no default is needed
  // to stand for "absent".
  app->add_option("--sweep", o.sweep, "Run once per value; one CSV row per run")
      ->type_name("KEY=FROM:TO:STEP")
      ->check(kNotEmpty);
  app->add_option("--solve", o.solves,
                  "Find the input within [LO, HI] that meets a --target; repeat for several")
      ->type_name("KEY=LO:HI")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  app->add_option("--target", o.targets, "The result a --solve meets; one for each --solve")
      ->type_name("NAME=VALUE")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  app->add_option("--minimize", o.minimize,
                  "Find the inputs of --over that make a result (or one of them) least, within "
                  "the --subject-to limits")
      ->type_name("NAME")
      ->check(kNotEmpty);
  app->add_option("--maximize", o.maximize, "The same as --minimize, for the greatest")
      ->type_name("NAME")
      ->check(kNotEmpty);
  // The 16 is plain text in this description, unlike the limits of --points, --sobol and --morris,
  // which are taken from constants; a change of the limit has to be made here by hand.
  app->add_option("--over", o.overs,
                  "An input that --minimize or --maximize moves within [LO, HI]; repeat for "
                  "several (up to 16)")
      ->type_name("KEY=LO:HI")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  app->add_option("--subject-to", o.limits,
                  "A limit on a result for --minimize or --maximize (<=, >= or =); repeatable")
      ->type_name("NAME<=VALUE")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  app->add_option("--starts", o.starts,
                  "The searches of --minimize or --maximize, from points spread over the box")
      ->type_name("N")
      ->check(kNotEmpty)
      ->capture_default_str();
  app->add_option("--front", o.front,
                  "Trace the front of --minimize or --maximize against a second objective (a "
                  "result or an input of --over), made least, or greatest with max:")
      ->type_name("[min:|max:]NAME")
      ->check(kNotEmpty);
  app->add_option("--points", o.points,
                  "The points of --front, from 2 to " + std::to_string(studies::kMaxFrontPoints))
      ->type_name("N")
      ->check(kNotEmpty)
      ->capture_default_str();
  // The value may be left out, hence expected(0, 1) and no emptiness check. The divisor for
  // temperatures is derived from the step for 1 percent: a step of 0.5 K would print as "PCT/2 K".
  // It is narrowed to float because it is printed as one.
  app->add_option("--sensitivity", o.sensitivity,
                  "Move each input down and up by PCT percent (default 10; temperatures by PCT/" +
                      format::FloatText(static_cast<float>(1 / studies::TemperatureStep(1))) +
                      " K) and rank the effects")
      ->type_name("[PCT]")
      ->expected(0, 1);
  app->add_option("--monte-carlo", o.monte_carlo,
                  "Run N times with inputs drawn by --vary; counts the runs that cannot be and "
                  "the draws outside an input's range")
      ->type_name("N")
      ->check(kNotEmpty);
  // The cost in the text is worth working out before raising N: a base sample of 100 with 5 inputs
  // makes 100 x (5 + 2) = 700 runs.
  app->add_option("--sobol", o.sobol,
                  "The first-order and total Sobol indices of each --output result for the "
                  "inputs of --vary, from a base sample of N (2 to " +
                      std::to_string(studies::kMaxSobolBase) +
                      "; N (inputs + 2) runs), with bootstrap intervals")
      ->type_name("N")
      ->check(kNotEmpty);
  // Cheaper than --sobol for the same number of inputs: 10 trajectories with 5 inputs make 10 x (5
  // + 1) = 60 runs.
  app->add_option("--morris", o.morris,
                  "Screen the inputs of --vary by their elementary effects (mu*, sigma) along R "
                  "trajectories (1 to " +
                      std::to_string(studies::kMaxMorrisTrajectories) + "; R (inputs + 1) runs)")
      ->type_name("R")
      ->check(kNotEmpty);
  // Two forms share this option, a list of keys or one KEY=DIST. Which of them suits the study is
  // not tested here; both pass as any non-empty text.
  app->add_option(
         "--vary", o.varies,
         "--sensitivity: the inputs to move (KEY,...; default all); --monte-carlo, "
         "--sobol, --morris: KEY=DIST with DIST " +
             studies::DistributionForms(" or ") +
             "; repeatable (--sobol and --morris without it: every input not 0, "
             "uniform within 10 % of its value, temperatures within 5 K, each within its range)")
      ->type_name("KEY,...|KEY=DIST")
      ->check(kNotEmpty)
      ->allow_extra_args(false);
  app->add_option("--seed", o.seed,
                  "Seed of --monte-carlo, --sobol or --morris, or of the starts of --minimize and "
                  "--maximize, in decimal digits")
      ->type_name("S")
      ->check(kNotEmpty)
      ->capture_default_str();
  app->add_option("--samples", o.samples, "Write every run of --monte-carlo to FILE as CSV")
      ->type_name("FILE")
      ->check(kNotEmpty);
  app->add_option("--output", o.output,
                  "The results of a sweep, sensitivity, Monte Carlo, --sobol or --morris (see "
                  "--list)")
      ->type_name("NAME,...")
      ->check(kNotEmpty);
  app->add_option("--plot", o.plot,
                  "Draw a sweep, sensitivity, Monte Carlo, the indices of --sobol, the effects "
                  "of --morris, the search of --minimize or --maximize, or a --front to FILE "
                  "(.svg, .png or .pdf)")
      ->type_name("FILE")
      ->check(kNotEmpty);
  app->add_flag("--check", o.check,
                "Print the closure of the balance, the reaction heat per kg of O2 against the "
                "measured range, the impossible inputs and results, and the inputs to look at");
  app->add_flag("--list", o.list, "List every input key and result name");
  // Has no captured default, as the number of cores is not known to this function; the description
  // words it instead. Only the text is stored, and `o.jobs` is left untouched.
  app->add_option(
         "--jobs", o.jobs_text,
         "Share the runs of a sweep, sensitivity, Monte Carlo, --sobol, --morris, solve "
         "of several inputs, optimisation or front among N jobs; the output is the same for any N "
         "(default: the cores available)")
      ->type_name("N")
      ->check(kNotEmpty);
  // Has to come after the last option that the table names, because get_option throws for a name
  // not registered yet.
  for (const Relation& r : Relations()) {
    CLI::Option* option = app->get_option(std::string(r.option));
    // Needing one of several is no CLI11 relation: Report checks it.
    if (r.goes_with.size() == 1) option->needs(app->get_option(std::string(r.goes_with[0])));
    for (const std::string_view other : r.excludes) {
      // Once set on this option the exclusion holds for the other as well, whichever comes first
      // on the command line.
      option->excludes(app->get_option(std::string(other)));
    }
  }
  // The two strings are joined by the compiler, so TAMBRO_VERSION must be a string literal.
  app->set_version_flag("--version", "tambro-report " TAMBRO_VERSION);
  return app;
}

// Call it after the parse, with an app from MakeApp. It only adds to `o.given`, and options
// outside the table, such as --set, --jobs and FILE, are not recorded.
void NoteGiven(const CLI::App& app, Options& o) {
  // Gathers names from all three columns, so that --format, which appears only as an exclusion, is
  // covered too; the set drops the many repeats.
  std::set<std::string_view> names;
  for (const Relation& r : Relations()) {
    names.insert(r.option);
    names.insert(r.goes_with.begin(), r.goes_with.end());
    names.insert(r.excludes.begin(), r.excludes.end());
  }
  for (const std::string_view name : names) {
    // The count is 0 for an option left at its default, so a default never passes for a typed
    // value. The pointer is used without a null test, which relies on every name in the table
    // being registered in MakeApp.
    if (app.get_option_no_throw(std::string(name))->count() > 0) o.given.emplace(name);
  }
}

}  // namespace tambro_report
