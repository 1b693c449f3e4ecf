// The real tambro-report program: its exit statuses, its one-line errors on
// stderr, and that what it prints is what the library writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "format/shown_text.h"
#include "report/report_csv.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "report/study_report.h"
#include "report/sweep.h"
#include "studies/closure_check.h"
#include "studies/overrides.h"
#include "tests/studies/study_test_support.h"
#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testing_support::ProgramOutcome;
using testing_support::ReadFile;

// Each test in a folder of its own, which holds a copy of the example case
// as DIGESTER.DEF unless a test removes it.
class Program : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's of the name in place, so the name is read only after the call. A
  // fatal failure here makes gtest skip the body of the test, which therefore can count on the
  // folder and the case being there.
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "tambro-report-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    fs::copy_file(testing_support::ExampleDefaultsPath(), dir_ / "DIGESTER.DEF");
  }
  // The error_code overload does not throw, so a folder that cannot be removed does not turn a
  // passed test into a failed one.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static constexpr const char* kClosed = testing_support::kClosedStdout;

  // Runs the program in the folder with `args`; stdout and stderr to files
  // (stdout to `stdout_path` when given).
  Outcome Run(const std::vector<std::string>& args, const std::string& stdout_path = "",
              const std::string& stdin_path = "/dev/null") {
    // The test folder serves both as the program's working folder and as the scratch folder for
    // its output. A bare file name in the arguments, such as OTHER.DEF or runs.csv, therefore
    // means a file in dir_, where the test can prepare it before the run or read it afterwards.
    std::vector<std::string> argv{TAMBRO_REPORT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(argv, dir_, dir_, stdout_path, stdin_path);
  }

  // Set by SetUp and different for each test, so tests that run at the same time do not see each
  // other's files.
  fs::path dir_;
};

// A command line with what it should end in. The message is given without its line end, which the
// checks add. The two tests that use this type read "..." differently: the first one treats it as
// a mark at the end of the message only, the other one wherever it stands.
struct Failure {
  std::vector<std::string> args;
  int status;
  std::string message;  // the one line on stderr; the start of it when it ends in "..."
};

// The rows run one after another in the same folder, so a row must not change DIGESTER.DEF,
// SHORT.DEF or BAD.DEF, or later rows would read something else.
TEST_F(Program, EachErrorIsOneLineOnStderrWithItsExitStatus) {
  {
    // 31 values are fewer than a case needs, so reading runs into the end of the file. The braces
    // around this block close the stream, and so write its buffer out, before the program opens
    // the file.
    std::ofstream short_case(dir_ / "SHORT.DEF");
    for (int i = 0; i < 31; ++i) short_case << " 1 ";
  }
  // Four numbers come before the x, which makes it value 5 in the message. The temporary stream is
  // closed at the end of the statement, so the file is complete when the first row runs.
  std::ofstream(dir_ / "BAD.DEF") << "7000 20 .6 3000 x\r\n";
  // Rows that name missing.DEF and still expect status 2 prove the order of the checks: had the
  // file been opened first, they would give 1. Some numbers are chosen for how they would go
  // wrong: -18446744073709551615 wraps round to 1 in 64 bits, a valid count, and
  // 18446744073709551616 is one more than the largest seed. The row of 100 k's shows two cuts, to
  // 40 characters for the setting and to 20 for the key.
  const Failure cases[] = {
      // A case that cannot be read or run: 1.
      {{"missing.DEF"}, 1, "tambro-report: missing.DEF: File not found"},
      {{"SHORT.DEF"}, 1, "tambro-report: SHORT.DEF: Input past end of file"},
      {{"BAD.DEF"}, 1, "tambro-report: BAD.DEF: value 5 \"x\" is not a number"},
      // A run that stops says where and, when an input's value explains it, which.
      {{"--set", "waste.1=0"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 1, waste balance, specific "
       "heat of the SUPPLY waste: Division by zero; check waste.1 = 0: a batch weight of 0 feeds "
       "no waste"},
      {{"--format", "csv", "--set", "air.1=0"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 3, air balance, bypass share "
       "of the SUPPLY air: Division by zero; check air.1 = 0: no air is supplied"},
      {{"--set", "air.2=404", "--set", "air.3=0"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 3, air balance, moist-air "
       "state of the SUPPLY air (the inlet air): Illegal function call; check air.2 = 404: beyond "
       "the range of the moist-air correlations (-273.16 C to about 403.7 C)"},
      {{"--format", "json", "--set", "air.3=60"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 3, air balance, moist-air "
       "state of the SUPPLY air (the inlet air): Overflow; check air.3 = 60: a relative humidity "
       "is a fraction (0 to 1)"},
      {{"--check", "--set", "A2=101"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 2, air balance, moist-air "
       "state of the OUT air (saturated at the inside temperature): Overflow; check A2 = 101: "
       "above 100 C, saturated air would be all water vapour"},
      // At 20 kPa air saturated at 65 C (3.63 psia of vapour in 2.9 psia)
      // has no humidity ratio.
      {{"--set", "pressure=20"},
       1,
       "tambro-report: DIGESTER.DEF: the run stopped at compartment 3, ..."},
      // A command line that cannot be carried out: 2, before the file is read.
      {{"--set", "A1=abc"}, 2, "tambro-report: --set A1=abc: \"abc\" is not a number"},
      {{"--set", "A1=1e39"},
       2,
       "tambro-report: --set A1=1e39: 1e39 is outside the single-precision range"},
      {{"--set", "G1=1", "missing.DEF"}, 2, "tambro-report: --set G1=1: unknown key \"G1\"..."},
      {{"--sweep", "A1=30:60:0"}, 2, "tambro-report: --sweep A1=30:60:0: STEP must not be 0"},
      {{"--set", "heat.o2=13600", "--set", "heat.organics=20000", "missing.DEF"},
       2,
       "tambro-report: --set heat.organics=20000: heat.organics and heat.o2 exclude each other"},
      {{"--set", "heat.o2=0"}, 2, "tambro-report: --set heat.o2=0: the heat must be above 0 kJ/kg"},
      {{"--set", "heat.organics=x"},
       2,
       "tambro-report: --set heat.organics=x: \"x\" is not a number"},
      {{"--set", "pressure=-84"},
       2,
       "tambro-report: --set pressure=-84: the pressure must be above 0 kPa"},
      {{"--check", "--set", "pressure=1e39"},
       2,
       "tambro-report: --set pressure=1e39: 1e39 is outside the single-precision range"},
      // A model setting is no input of the case: nothing to sweep.
      {{"--sweep", "heat.o2=13000:14000:500"},
       2,
       "tambro-report: --sweep heat.o2=13000:14000:500: unknown key \"heat.o2\"..."},
      {{"--set"}, 2, "tambro-report: ..."},
      // What the user typed is shown in printable ASCII, long texts cut.
      {{"--set", "\x1b[31mX=1"},
       2,
       R"(tambro-report: --set \x1B[31mX=1: unknown key "\x1B[31mX"...)"},
      {{"--set", "A1=1\n2"}, 2, R"(tambro-report: --set A1=1\x0A2: "1\x0A2" is not a number)"},
      {{"--set", std::string(100, 'k') + "=1"},
       2,
       "tambro-report: --set " + std::string(40, 'k') + "...: unknown key \"" +
           std::string(20, 'k') + "...\"..."},
      {{"--sweep", "A1=30:60:\x9b"},
       2,
       R"(tambro-report: --sweep A1=30:60:\x9B: "\x9B" is not a number)"},
      {{"--format", "\a"},
       2,
       R"(tambro-report: --format: \x07 not in {text,csv,json} (see --help))"},
      {{"mi\x1bssing.DEF"}, 1, R"(tambro-report: mi\x1Bssing.DEF: File not found)"},
      // An empty value is refused, not taken as no value.
      {{"--sweep", ""}, 2, "tambro-report: --sweep: the value is empty (see --help)"},
      {{"--set", ""}, 2, "tambro-report: --set: the value is empty (see --help)"},
      {{"--set", "A1=45", "--set", ""}, 2, "tambro-report: --set: the value is empty (see --help)"},
      {{"--format", ""}, 2, "tambro-report: --format: the value is empty (see --help)"},
      {{""}, 2, "tambro-report: FILE: the value is empty (see --help)"},
      {{"--format", "xml"}, 2, "tambro-report: ..."},
      {{"--check", "--format", "csv"}, 2, "tambro-report: ..."},
      {{"--sweep", "A1=30:60:10", "--check"}, 2, "tambro-report: ..."},
      {{"--bogus"}, 2, "tambro-report: ..."},
      {{"--set", "A1=45", "B1=6"},
       2,
       "tambro-report: B1=6: not a case file but a setting? Each --set takes one KEY=VALUE: "
       "--set A1=45 --set B1=6"},
      // The studies' command lines.
      {{"--solve", "B3=0:10"},
       2,
       "tambro-report: --solve and --target: 1 inputs for 0 targets (give one --target for each "
       "--solve)"},
      {{"--target", "cooling_load_3=0"}, 2, "tambro-report: ..."},
      {{"--solve", "B3=5:1", "--target", "cooling_load_3=0"},
       2,
       "tambro-report: --solve B3=5:1: LO must be below HI"},
      {{"--solve", "B3=0:10", "--target", "cooling_load_9=0"},
       2,
       "tambro-report: --target cooling_load_9=0: unknown result \"cooling_load_9\" "
       "(tambro-report --list names them)"},
      {{"--sweep", "B1=4:6:1", "--set", "B1=5"},
       2,
       "tambro-report: --set B1: that input is swept; --set would be overridden"},
      {{"--solve", "B3=0:10", "--target", "cooling_load_3=0", "--set", "b3=1"},
       2,
       "tambro-report: --set B3: that input is solved for; --set would be overridden"},
      {{"--monte-carlo", "10", "--vary", "waste.3=normal(58,2)", "--set", "waste.3=50"},
       2,
       "tambro-report: --set waste.3: that input is varied; --set would be overridden"},
      {{"--monte-carlo", "10"},
       2,
       "tambro-report: --monte-carlo: name the inputs with --vary KEY=DIST"},
      {{"--monte-carlo", "10", "--vary", "waste.3=gauss(58,2)"},
       2,
       "tambro-report: --vary waste.3=gauss(58,2): unknown distribution \"gauss\"..."},
      {{"--monte-carlo", "10", "--vary", "waste.3=normal(58)"},
       2,
       "tambro-report: --vary waste.3=normal(58): expected normal(MEAN,SD)"},
      {{"--monte-carlo", "10", "--vary", "waste.3=uniform(60,50)"},
       2,
       "tambro-report: --vary waste.3=uniform(60,50): LO must be below HI"},
      {{"--vary", "A1"},
       2,
       "tambro-report: --vary: goes with --sensitivity, --monte-carlo, --sobol or --morris"},
      {{"--sensitivity", "--vary", "A1,A1"}, 2, "tambro-report: A1 is varied twice"},
      {{"--sensitivity", "150"},
       2,
       "tambro-report: --sensitivity 150: PCT must lie between 0 and 100"},
      {{"--sensitivity", "--output", "cooling_load_1,cooling_load_1"},
       2,
       "tambro-report: --output: cooling_load_1 is named twice"},
      {{"--sweep", "A1=30:40:5", "--plot", "out.gif"},
       2,
       "tambro-report: --plot out.gif: the file must end in .svg, .png or .pdf"},
      {{"--seed", "4"}, 2, "tambro-report: ..."},
      // N and the seed are decimal whole numbers (a seed of 64 bits): not
      // wrapped round, clamped, nor read as hex or octal.
      {{"--monte-carlo", "10", "--vary", "A1=uniform(30,40)", "--seed=-1"},
       2,
       "tambro-report: --seed -1: S must be a whole number from 0 to 18446744073709551615, in "
       "decimal digits"},
      {{"--monte-carlo", "10", "--vary", "A1=uniform(30,40)", "--seed", "18446744073709551616"},
       2,
       "tambro-report: --seed 18446744073709551616: S must be a whole number from 0 to "
       "18446744073709551615, in decimal digits"},
      {{"--monte-carlo", "10", "--vary", "A1=uniform(30,40)", "--seed", "+3"},
       2,
       "tambro-report: --seed +3: S must be a whole number from 0 to 18446744073709551615, in "
       "decimal digits"},
      {{"--monte-carlo", "10", "--vary", "A1=uniform(30,40)", "--seed", "0x10"},
       2,
       "tambro-report: --seed 0x10: S must be a whole number from 0 to 18446744073709551615, in "
       "decimal digits"},
      {{"--monte-carlo", "0x10", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --monte-carlo 0x10: N must be a whole number from 1 to 100000000, in "
       "decimal digits"},
      {{"--monte-carlo=-18446744073709551615", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --monte-carlo -1844674407370955161...: N must be a whole number from 1 to "
       "100000000, in decimal digits"},
      {{"--monte-carlo", "0", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --monte-carlo 0: N must be a whole number from 1 to 100000000, in decimal "
       "digits"},
      {{"--monte-carlo", "100000001", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --monte-carlo 100000001: N must be a whole number from 1 to 100000000, in "
       "decimal digits"},
      {{"--monte-carlo", "1e3", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --monte-carlo 1e3: N must be a whole number from 1 to 100000000, in "
       "decimal digits"},
      {{"--solve", "B3=0:10", "--target", "cooling_load_3=0", "--output", "cooling_load_1"},
       2,
       "tambro-report: ..."},
      // A study that finds no answer: 1, saying what failed.
      {{"--solve", "B3=3:10", "--target", "cooling_load_3=0"},
       1,
       "tambro-report: DIGESTER.DEF: no root in the bracket: cooling_load_3 is ..."},
      {{"--solve", "air.1=0:7000", "--target", "cooling_load_3=0"},
       1,
       "tambro-report: DIGESTER.DEF: a run inside the search stopped at air.1=0: Division by "
       "zero"},
      {{"ONE.DEF", "TWO.DEF"}, 2, "tambro-report: ..."},
      // --jobs N: a whole number from 1 to 1024, with or without a study.
      {{"--jobs", "0", "--sweep", "A1=30:60:10"},
       2,
       "tambro-report: --jobs 0: N must be a whole number from 1 to 1024"},
      {{"--jobs", "1025", "--monte-carlo", "10", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --jobs 1025: N must be a whole number from 1 to 1024"},
      {{"--jobs", "99999999999999999999", "--sensitivity"},
       2,
       "tambro-report: --jobs 99999999999999999999: N must be a whole number from 1 to 1024"},
      {{"--jobs=-2"}, 2, "tambro-report: --jobs -2: N must be a whole number from 1 to 1024"},
      {{"--jobs", "2.5"}, 2, "tambro-report: --jobs 2.5: N must be a whole number from 1 to 1024"},
      {{"--jobs", "+4"}, 2, "tambro-report: --jobs +4: N must be a whole number from 1 to 1024"},
      {{"--jobs", "four", "--list"},
       2,
       "tambro-report: --jobs four: N must be a whole number from 1 to 1024"},
      {{"--jobs", ""}, 2, "tambro-report: --jobs: the value is empty (see --help)"},
      // Options that would change nothing.
      {{"--plot", "x.svg"},
       2,
       "tambro-report: --plot: goes with --sweep, --sensitivity, --monte-carlo, --sobol, --morris, "
       "--minimize or --maximize"},
      {{"--output", "cooling_load_1", "--format", "csv"},
       2,
       "tambro-report: --output: goes with --sweep, --sensitivity, --monte-carlo, --sobol or "
       "--morris"},
      // The global sensitivity and the screening.
      {{"--sobol", "1"},
       2,
       "tambro-report: --sobol 1: N must be a whole number from 2 to 1048576, in decimal digits"},
      {{"--sobol", "2097152", "missing.DEF"},
       2,
       "tambro-report: --sobol 2097152: N must be a whole number from 2 to 1048576, in decimal "
       "digits"},
      {{"--morris", "0x10"},
       2,
       "tambro-report: --morris 0x10: R must be a whole number from 1 to 100000, in decimal "
       "digits"},
      {{"--sobol", "8", "--morris", "4"},
       2,
       "tambro-report: --sobol excludes --morris (see --help)"},
      {{"--morris", "4", "--monte-carlo", "4"},
       2,
       "tambro-report: --monte-carlo excludes --morris (see --help)"},
      {{"--sobol", "8", "--samples", "s.csv"},
       2,
       "tambro-report: --samples requires --monte-carlo (see --help)"},
      {{"--sobol", "8", "--vary", "A1=uniform(30,40)", "--vary", "a1=normal(35,1)"},
       2,
       "tambro-report: A1 is varied twice"},
      {{"--morris", "8", "--set", "A1=35", "--vary", "A1=uniform(30,40)"},
       2,
       "tambro-report: --set A1: that input is varied; --set would be overridden"},
      {{"--morris", "8", "--vary", "A1,B1"},
       2,
       "tambro-report: --vary A1,B1: expected KEY=DIST, DIST one of ..."},
      {{"--sobol", "8", "--seed", "-3"},
       2,
       "tambro-report: --seed -3: S must be a whole number from 0 to 18446744073709551615, in "
       "decimal digits"},
      {{"--sobol", "8", "--plot", "indices.gif"},
       2,
       "tambro-report: --plot indices.gif: the file must end in .svg, .png or .pdf"},
      {{"--jobs"}, 2, "tambro-report: ..."},
      // An optimisation that cannot be.
      {{"--over", "B3=0:10"}, 2, "tambro-report: --over: goes with --minimize or --maximize"},
      {{"--minimize", "B3", "--maximize", "B3", "--over", "B3=0:10"},
       2,
       "tambro-report: --minimize excludes --maximize (see --help)"},
      {{"--minimize", "B3"},
       2,
       "tambro-report: --over: from 1 to 16 inputs to optimise over, not 0"},
      {{"--minimize", "B3", "--over", "B3=10:0"},
       2,
       "tambro-report: --over B3=10:0: LO must be below HI"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--over", "b3=1:2"},
       2,
       "tambro-report: --over: B3 is named twice"},
      {{"--maximize", "cooling_load_9", "--over", "B3=0:10"},
       2,
       "tambro-report: --maximize: the objective \"cooling_load_9\" is neither a result nor an "
       "input optimised over"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--subject-to", "cooling_load_3<0"},
       2,
       "tambro-report: --subject-to: limit \"cooling_load_3<0\": not NAME<=VALUE, NAME>=VALUE or "
       "NAME=VALUE"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--starts", "0"},
       2,
       "tambro-report: --starts 0: N must be a whole number from 1 to 4096"},
      // A front that cannot be.
      {{"--front", "B3"}, 2, "tambro-report: --front: goes with --minimize or --maximize"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--points", "5"},
       2,
       "tambro-report: --points requires --front (see --help)"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "max:A1"},
       2,
       "tambro-report: --front: the second objective \"A1\" is neither a result nor an input "
       "optimised over"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "MAX:cooling_load_3"},
       2,
       "tambro-report: --front: the second objective \"MAX:cooling_load_3\" is neither a result "
       "nor an input optimised over"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "max:b3"},
       2,
       "tambro-report: --front: the second objective \"b3\" is the first"},
      {{"--maximize", "cooling_load_3", "--over", "B3=0:10", "--front", "COOLING_LOAD_3"},
       2,
       "tambro-report: --front: the second objective \"COOLING_LOAD_3\" is the first"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "cooling_load_3", "--points", "1"},
       2,
       "tambro-report: --points 1: N must be a whole number from 2 to 200"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "cooling_load_3", "--points", "201"},
       2,
       "tambro-report: --points 201: N must be a whole number from 2 to 200"},
      {{"--minimize", "B3", "--over", "B3=0:10", "--front", "cooling_load_3", "--points", "0x10"},
       2,
       "tambro-report: --points 0x10: N must be a whole number from 2 to 200"},
  };
  for (const Failure& f : cases) {
    std::string command;
    for (const std::string& a : f.args) command += " " + a;
    // Some arguments hold an escape byte, a bell or a line end, so the command goes through
    // ShownText before it is put in the trace, with no limit on its length.
    SCOPED_TRACE("tambro-report" + format::ShownText(command, std::string::npos));
    const Outcome o = Run(f.args);
    EXPECT_EQ(o.status, f.status);
    // Nothing may reach stdout before the error is found, so that a script which reads the report
    // does not take a part of one for the whole.
    EXPECT_EQ(o.out, "");
    // Fatal, because the next check takes 1 from the size, which would wrap round for an empty
    // text. A failure here ends the test, and the rows after it are not run.
    ASSERT_TRUE(o.err.ends_with('\n')) << o.err;
    // The first line end found has to be the last character, which rules out a second line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    const std::string& message = f.message;
    // Only "..." at the very end shortens the comparison. Elsewhere it is literal text that the
    // program prints where it cut a long argument: the message for -1844674407370955161... is
    // compared in full, and the one for the k's is compared literally up to its last three dots.
    if (message.ends_with("...")) {
      EXPECT_TRUE(o.err.starts_with(message.substr(0, message.size() - 3))) << o.err;
    } else {
      EXPECT_EQ(o.err, message + "\n");
    }
  }
}

TEST_F(Program, WithoutAFileItReportsDigesterDefInTheCurrentFolder) {
  const Outcome o = Run({});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The expected text is worked out in this process by the library the program is built on, with a
  // default engine, which is what the program should use when no --set is given. The comparison
  // then covers the whole output without a stored copy of the report.
  casedata::Case c = study_testing::ExampleCase();
  studies::Engine engine;
  std::ostringstream text;
  report::WriteTextReport(text, report::RunReportScreens(c, engine));
  EXPECT_EQ(o.out, text.str());

  // With the file gone, the same empty command line has to fail on that name. This shows that the
  // first run did read the file in the folder.
  fs::remove(dir_ / "DIGESTER.DEF");
  const Outcome missing = Run({});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tambro-report: DIGESTER.DEF: File not found\n");
}

TEST_F(Program, CsvAndJsonOfTheNamedFile) {
  // After the rename no DIGESTER.DEF is left to fall back on, so the output can only come from the
  // file named in the arguments.
  fs::rename(dir_ / "DIGESTER.DEF", dir_ / "OTHER.DEF");
  const Outcome csv = Run({"--format", "csv", "OTHER.DEF"});
  EXPECT_EQ(csv.status, 0);
  const auto rows = study_testing::ParseCsv(csv.out);
  // One header row, then 27 + 45 + 13 = 85 rows for each of the three compartments: 256 rows in
  // total.
  EXPECT_EQ(rows.size(), 1u + 3 * (27 + 45 + 13));
  // Here the file comes before the options and the format is joined by an equals sign, the other
  // way round from the CSV run, so both ways to write a command line are covered.
  const Outcome json = Run({"OTHER.DEF", "--format=json", "--set", "A1=45"});
  EXPECT_EQ(json.status, 0);
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report.at("inputs").at("A1").get<double>(), 45);
  // The value set for A1 has to come back twice, as an input and as the temperature of the air
  // leaving compartment 1. 45 is exact in single precision, so it can be compared without a
  // tolerance.
  EXPECT_EQ(report.at("compartments").at("1").at("air").at("temperature").at("OUT").get<double>(),
            45);
}

// An optimisation whose limits hold exits 0, and one whose limits no point
// keeps exits 4 and names the least violating point; both with the report
// of the case at the inputs found.
TEST_F(Program, OptimisationsExitZeroOrFourWhenNoPointKeepsTheLimits) {
  // The same search under a limit that can be kept and under one far out of reach. Only the limit
  // differs, so a change of status comes from the limit alone.
  const struct {
    const char* limit;
    int status;
    const char* status_name;
  } cases[] = {
      {"cooling_load_3>=0", 0, "converged"},
      {"cooling_load_3>=1e9", 4, "no point keeps the limits"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.limit);
    const Outcome o = Run({"--minimize", "B3", "--over", "B3=0:10", "--subject-to", t.limit,
                           "--format", "json", "--starts", "3", "--seed", "5"});
    EXPECT_EQ(o.status, t.status);
    const nlohmann::json report = nlohmann::json::parse(o.out);
    const nlohmann::json& optimize = report.at("optimize");
    EXPECT_EQ(optimize.at("status"), t.status_name);
    EXPECT_EQ(optimize.at("starts"), 3);
    const double b3 = optimize.at("inputs").at("B3").get<double>();
    // The report below the answer must be of the case at the B3 that was found, not of the case as
    // read from the file, so both places in the JSON have to give the same number.
    EXPECT_EQ(report.at("inputs").at("B3").get<double>(), b3);
    // The least violating point's run also gives results that cannot be,
    // which a warning before says.
    if (t.status == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      // The text looked for begins with a line end, so at least one other line has to stand before
      // it: the warning about the results. The message on the limits comes last.
      EXPECT_TRUE(
          o.err.ends_with("\ntambro-report: DIGESTER.DEF: no point found keeps the "
                          "limits; the inputs printed break them least\n"))
          << o.err;
    }
    // The same answer as text, for any number of jobs.
    const Outcome one =
        Run({"--minimize", "B3", "--over", "B3=0:10", "--subject-to", t.limit, "--jobs", "1"});
    // These two runs leave --starts and --seed at their defaults, unlike the JSON run above, so
    // they are compared with each other and not with its numbers.
    const Outcome many =
        Run({"--minimize", "B3", "--over", "B3=0:10", "--subject-to", t.limit, "--jobs", "7"});
    EXPECT_EQ(one.status, t.status);
    EXPECT_TRUE(one.out.starts_with("MINIMISED B3 = ")) << one.out;
    EXPECT_EQ(one.out, many.out);
  }
}

// Splits a text into lines without their line ends. A line end at the very end adds no empty line,
// so "a\nb\n" gives two lines, while blank lines in between are kept and count for the indexes
// used by the callers.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A front exits 0 with its points, and 4 when no point keeps the limits;
// its CSV and text carry the points of its JSON, the same for any number of
// jobs.
TEST_F(Program, AFrontExitsZeroOrFourAndEachFormCarriesItsPoints) {
  // air.1 is both the first objective and one of the inputs, which is why it appears twice in the
  // header expected below. Five points are asked for, and two starts keep the searches short.
  const std::vector<std::string> front = {"--minimize", "air.1",    "--over",   "air.1=100:5000",
                                          "--over",     "A1=30:70", "--front",  "moisture_OUT_3",
                                          "--points",   "5",        "--starts", "2"};
  // Puts the common arguments in front of those of one case. The vector is taken by value, so the
  // case itself stays as it is and can be used for all three formats.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), front.begin(), front.end());
    return more;
  };
  // A water content of at most -5 % is beyond what the front can reach, so no level gives a point.
  // The limit of 52 % leaves room for points and adds a column to the CSV.
  const struct {
    std::vector<std::string> more;
    int status;
  } cases[] = {
      {{}, 0},
      {{"--subject-to", "moisture_OUT_3>=52"}, 0},
      {{"--subject-to", "moisture_OUT_3<=-5"}, 4},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.more.empty() ? "" : t.more.back());
    // The CSV is made by seven jobs, and the text and the JSON by the default number. Comparing
    // the three forms below therefore also checks that the number of jobs does not change a point.
    std::vector<std::string> json_args = with(t.more), csv_args = with(t.more);
    json_args.insert(json_args.end(), {"--format", "json"});
    csv_args.insert(csv_args.end(), {"--format", "csv", "--jobs", "7"});
    const Outcome text = Run(with(t.more));
    const Outcome parsed = Run(json_args);
    const Outcome csv = Run(csv_args);
    for (const Outcome* o : {&text, &parsed, &csv}) {
      EXPECT_EQ(o->status, t.status) << o->err;
      EXPECT_EQ(o->err, t.status == 0 ? ""
                                      : "tambro-report: DIGESTER.DEF: no point of the front keeps "
                                        "the limits\n");
    }
    const nlohmann::json answer = nlohmann::json::parse(parsed.out).at("front");
    const nlohmann::json& points = answer.at("points");
    EXPECT_EQ(answer.at("levels"), 5);
    // Five levels were asked for, and a level either gives a point or is counted as left out, so
    // the two counts add up to 5. With no point kept, as in the last case, the table is empty and
    // the loop over the points does nothing.
    EXPECT_EQ(points.size() + answer.at("left_out").get<std::size_t>(), 5u);
    EXPECT_EQ(points.empty(), t.status == 4);
    const auto rows = study_testing::ParseCsv(csv.out);
    ASSERT_EQ(rows.size(), points.size() + 1);
    std::vector<std::string> header = {"point", "bound", "air.1", "moisture_OUT_3", "air.1", "A1"};
    // The extra arguments come in pairs of option and limit, so a step of 2 picks up the limits,
    // each of which heads a column of its own. Without extra arguments i + 1 is 1, not below the
    // size 0, and nothing is added.
    for (std::size_t i = 0; i + 1 < t.more.size(); i += 2) header.push_back(t.more[i + 1]);
    header.emplace_back("status");
    EXPECT_EQ(rows[0], header);
    const std::vector<std::string> lines = Lines(text.out);
    // Two lines stand above the points in the text, so point p is on line p + 2. Being fatal, the
    // check also keeps the indexes used in the loop within the lines.
    ASSERT_EQ(lines.size(), points.size() + 2) << text.out;
    EXPECT_TRUE(lines[0].starts_with("FRONT of minimised air.1 against minimised moisture_OUT_3: " +
                                     std::to_string(points.size()) + " points of 5 levels, "))
        << lines[0];
    for (std::size_t p = 0; p < points.size(); ++p) {
      SCOPED_TRACE(p);
      const nlohmann::json& point = points[p];
      // In the order of the header from its second column on: bound, first objective, second
      // objective, then the two inputs. They are read as float because the program's texts are
      // read back as float too, and the comparison is exact.
      const std::vector<float> want = {
          point.at("bound").get<float>(), point.at("objective").get<float>(),
          point.at("second").get<float>(), point.at("inputs").at("air.1").get<float>(),
          point.at("inputs").at("A1").get<float>()};
      ASSERT_EQ(rows[p + 1].size(), header.size());
      EXPECT_EQ(rows[p + 1][0], std::to_string(p + 1));
      // The columns of the text are padded with blanks, so the fields are taken by white space:
      // first the number of the point, then the five values in the same order as in the CSV.
      std::istringstream fields(lines[p + 2]);
      std::string number;
      fields >> number;
      EXPECT_EQ(number, std::to_string(p + 1));
      for (std::size_t i = 0; i < want.size(); ++i) {
        // Element i of the wanted values is column i + 1 of the CSV row, since column 0 holds the
        // number of the point.
        EXPECT_EQ(study_testing::FloatOf(rows[p + 1][i + 1]), want[i]) << header[i + 1];
        std::string field;
        fields >> field;
        EXPECT_EQ(study_testing::FloatOf(field), want[i]) << header[i + 1];
      }
      EXPECT_EQ(rows[p + 1].back(), point.at("status").get<std::string>());
      // Each point keeps its bound, the second objective made least, within
      // a limit's tolerance (below 0.01 % at a water content under 100 %).
      EXPECT_LE(point.at("second").get<double>(), point.at("bound").get<double>() + 0.01);
    }
  }
}

// The least total load with the temperatures free is found where the
// waste's water falls below zero: an answer that cannot be, as a solve's.
TEST_F(Program, AnOptimumWhoseRunCannotBeExitsThree) {
  const Outcome o =
      Run({"--minimize", "cooling_load_total", "--over", "A1=30:90", "--over", "A2=30:90", "--over",
           "A3=30:90", "--over", "B3=0:10", "--subject-to", "moisture_OUT_3<=45"});
  // Status 3 and not 4: the limit on the water content is kept, but the run at the point found
  // gives values that cannot occur. The answer is still printed in full on stdout, with a warning
  // on stderr, so a caller has to look at the status.
  EXPECT_EQ(o.status, 3);
  EXPECT_TRUE(o.out.starts_with("MINIMISED cooling_load_total = ")) << o.out;
  EXPECT_TRUE(o.err.starts_with("tambro-report: warning: the answer gives ")) << o.err;
}

TEST_F(Program, CheckExitsThreeWhenAResultCannotBe) {
  // The built-in heat lies outside the measured range: a warning, which
  // leaves the exit status alone.
  const std::string warning =
      "tambro-report: warning: the reaction heat, 17.929 MJ per kg O2, is outside the 12.5 to "
      "14.8 MJ per kg O2 measured in composting (--set heat.o2 sets it)\n";
  const Outcome fine = Run({"--check"});
  EXPECT_EQ(fine.status, 0);
  // The output has to end with this line, so a case without impossible results gets no list of
  // inputs to look at after it.
  EXPECT_TRUE(fine.out.ends_with("\nIMPOSSIBLE RESULTS: none\n")) << fine.out;
  EXPECT_EQ(fine.err, warning);

  const Outcome impossible = Run({"--check", "--set", "B1=30"});
  EXPECT_EQ(impossible.status, 3);
  // The text stops right after the minus sign, so what is checked is that the oxygen leaving
  // compartment 1 is negative, not how far below zero it is.
  EXPECT_NE(impossible.out.find("\n  compartment 1, air, row 4 (O2), OUT = -"), std::string::npos)
      << impossible.out;
  // The impossible results are part of the report on stdout. On stderr there is still the warning
  // about the heat and nothing more, although the status has changed.
  EXPECT_EQ(impossible.err, warning);

  // An input that cannot be: its own heading, before the results, and the
  // inputs to look at after them; status 3 even with no result that cannot
  // be.
  const struct {
    std::vector<std::string> set;
    std::string inputs;   // the heading and lines of the impossible inputs
    std::string results;  // the heading of the impossible results
    std::string look_at;  // the inputs to look at
  } kInputs[] = {
      {{"air.1=-7000"},
       "IMPOSSIBLE INPUTS: 1\n  air.1 = -7000: negative flow\n",
       "IMPOSSIBLE RESULTS: 70\n",
       "INPUTS TO LOOK AT: 1\n  air.1: negative flow\n"},
      {{"waste.3=150"},
       "IMPOSSIBLE INPUTS: 2\n  waste.3 = 150: share by weight above 100 %\n  waste.3 to waste.E = "
       "192: the waste's components (% of the batch weight) sum to 192 %, not 100 %\n",
       "IMPOSSIBLE RESULTS: none\n",
       "INPUTS TO LOOK AT: 2\n  waste.3: share by weight above 100 %\n  waste.3 to waste.E: "},
      {{"B1=30"},
       "IMPOSSIBLE INPUTS: none\n",
       "IMPOSSIBLE RESULTS: 26\n",
       "INPUTS TO LOOK AT: 1\n  B1: the CO2 content set for compartment 1 takes more O2"},
  };
  for (const auto& t : kInputs) {
    SCOPED_TRACE(t.set.front());
    // Starts with --check and adds a --set in front of each setting, so a row of the table could
    // hold more than one.
    std::vector<std::string> args = {"--check"};
    for (const std::string& s : t.set) args.insert(args.end(), {"--set", s});
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 3);
    // The blank lines are part of the text looked for: one before the heading of the inputs and
    // one between them and the heading of the results. In the row for 150 % the sum of 192 % comes
    // from 150 plus the 42 % of the other components.
    const std::size_t inputs = o.out.find("\n\n" + t.inputs + "\n" + t.results);
    EXPECT_NE(inputs, std::string::npos) << o.out;
    const std::size_t look = o.out.find("\n\n" + t.look_at);
    // The second comparison fixes the order, with the inputs to look at after the results. If the
    // first text was not found its position is the largest value there is, and this check fails as
    // well.
    EXPECT_TRUE(look != std::string::npos && look > inputs) << o.out;
    EXPECT_EQ(o.err, warning);
  }

  // 13600 kJ is 13.6 MJ per kg O2, between 12.5 and 14.8, so the warning gives way to a line in
  // the report and stderr stays empty.
  const Outcome measured = Run({"--check", "--set", "heat.o2=13600"});
  EXPECT_EQ(measured.status, 0);
  EXPECT_NE(measured.out.find("\nREACTION HEAT: 13.600 MJ per kg O2 consumed, within the 12.5 to "
                              "14.8 measured in composting\n"),
            std::string::npos)
      << measured.out;
  EXPECT_NE(measured.out.find("heat released: 13600.00 kJ per kg O2 consumed"), std::string::npos);
  EXPECT_EQ(measured.err, "");
}

// heat.organics, heat.o2 and pressure reach every form of the report: each
// prints what the library writes for a run with the same model, which is
// not the built-in model's.
TEST_F(Program, ModelSettingsReachEveryOutput) {
  // Two engines that differ in their model only: one is left as it is built, and the other gets
  // the two settings that the program is given on its command line.
  studies::Engine builtin;
  studies::Engine study;
  study.model.heat_per_kg_o2 = 13600;
  // The library takes the pressure in psia while --set takes kPa: 84 / 6.894757 = 12.18317. The
  // constant has to be the same float as the program's own conversion gives, since whole outputs
  // are compared below.
  study.pk.TotalPressure = 12.1831703f;  // 84 kPa
  // The key is in capitals here and in small letters elsewhere, so this also checks that the case
  // of its letters does not matter.
  const std::vector<std::string> settings = {"--set", "heat.o2=13600", "--set", "PRESSURE=84"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), settings.begin(), settings.end());
    return Run(args);
  };
  // Takes a fresh copy of the example for each call, because a run stores its results in the case.
  // Reusing one would carry values from one form of the report to the next.
  const auto library = [](studies::Engine& engine, auto write) {
    casedata::Case c = study_testing::ExampleCase();
    std::ostringstream out;
    write(out, c, engine);
    return out.str();
  };
  const auto text = [](std::ostream& out, casedata::Case& c, studies::Engine& engine) {
    report::WriteTextReport(out, report::RunReportScreens(c, engine));
  };
  const auto csv = [](std::ostream& out, casedata::Case& c, studies::Engine& engine) {
    engine.Run(c);
    report::WriteCsvReport(out, c);
  };
  const auto json = [](std::ostream& out, casedata::Case& c, studies::Engine& engine) {
    engine.Run(c);
    report::WriteJsonReport(out, c);
  };
  // The check report also needs the model, to judge the reaction heat, so the engine's model goes
  // to the writer along with the case.
  const auto check = [](std::ostream& out, casedata::Case& c, studies::Engine& engine) {
    engine.Run(c);
    report::WriteCheckReport(out, c, engine.model);
  };
  // The writer of the sweep makes the runs itself, so there is no call of Run before it. From 40
  // to 45 in steps of 5 there are two runs, the same as in the command line A1=40:45:5 below.
  const auto sweep = [](std::ostream& out, casedata::Case& c, studies::Engine& engine) {
    report::WriteSweep(out, c, engine, studies::MakeSweep(studies::FindKey("A1"), 40, 45, 5));
  };
  const struct {
    std::vector<std::string> args;
    std::string expected, builtin;
  } forms[] = {
      {{}, library(study, text), library(builtin, text)},
      {{"--format", "csv"}, library(study, csv), library(builtin, csv)},
      {{"--format", "json"}, library(study, json), library(builtin, json)},
      {{"--check"}, library(study, check), library(builtin, check)},
      {{"--sweep", "A1=40:45:5"}, library(study, sweep), library(builtin, sweep)},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.args.empty() ? "text" : form.args[0]);
    const Outcome o = with(form.args);
    EXPECT_EQ(o.status, 0);
    // Empty for the check report too, since a heat of 13600 kJ/kg O2 lies within the measured
    // range and gives no warning.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, form.expected);
    // Guards the comparison above: if the settings had no effect on some form, the program and the
    // library could agree on the output of the built-in model and the test would prove nothing.
    EXPECT_NE(o.out, form.builtin);
  }

  // The loads of balance_reference.py --heat-o2 13600 on the example.
  const auto rows = study_testing::ParseCsv(Run({"--format", "csv", "--set", "heat.o2=13600"}).out);
  // Only the heat is set in this run and the pressure stays at its built-in value, so these are
  // not the loads of the forms above. They come from a separate calculation, which makes this a
  // check of the library as well as of the program.
  const float loads[] = {2693519.75f, 3091779.0f, -1446784.88f};
  int found = 0;
  for (const auto& row : rows) {
    if (row.size() == 5 && row[1] == "result" && row[2] == "CoolingLoad") {
      // The first column holds the number of the compartment, from 1 to 3, while the array starts
      // at 0.
      const int k = std::stoi(row[0]);
      EXPECT_EQ(study_testing::FloatOf(row[4]), loads[k - 1]) << k;
      ++found;
    }
  }
  // Without this count the loop would also pass when no row matched, for instance after a change
  // of the names in the CSV.
  EXPECT_EQ(found, 3);
}

// 101.35293 kPa is the built-in 14.7 psia, and heat.organics at the formula's
// 25917.7871 kJ/kg is its heat: together they are the built-in model, to
// the last bit of every output.
TEST_F(Program, TheBuiltInModelGivenAsSettingsChangesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--format", "json"}, {"--format", "csv"}}) {
    std::vector<std::string> set = args;
    // Each setting becomes two arguments, --set and the pair. Both values are decimal texts that
    // have to come out of the conversion as the very floats that are built in: 101.35293 /
    // 6.894757 gives 14.7 in single precision.
    for (const char* s : {"pressure=101.35293", "heat.organics=25917.7871"}) {
      set.push_back("--set");
      set.push_back(s);
    }
    const Outcome builtin = Run(args);
    const Outcome given = Run(set);
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(given.out, builtin.out) << (args.empty() ? "text" : args[1]);
  }
}

TEST_F(Program, ASweepWithAFailedRunGoesOnAndExitsOne) {
  // Three runs, at -1000, 0 and 1000. A negative weight makes no sense but can be calculated with,
  // so only the run at 0 stops, by a division by zero.
  const Outcome o = Run({"--sweep", "waste.1=-1000:1000:1000"});
  EXPECT_EQ(o.status, 1);
  const auto rows = study_testing::ParseCsv(o.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][0], "-1000");
  // Column 13 is the error column. It is empty for a run that went through, and for one that
  // stopped it holds the same explanation as a single run prints.
  EXPECT_EQ(rows[1][13], "");
  EXPECT_EQ(rows[2][0], "0");
  EXPECT_EQ(rows[2][13],
            "the run stopped at compartment 1, waste balance, specific heat of the SUPPLY waste: "
            "Division by zero; check waste.1 = 0: a batch weight of 0 feeds no waste");
  EXPECT_EQ(rows[3][0], "1000");
  EXPECT_EQ(rows[3][13], "");
  // The count goes to stderr after the table, which stays complete: a failed run does not cost the
  // rows after it.
  EXPECT_EQ(o.err, "tambro-report: DIGESTER.DEF: 1 of 3 runs stopped (see the error column)\n");

  // 3, 3.5 and 4 give three rows under the header, and no run stops, so the status is 0.
  const Outcome fine = Run({"--sweep", "B2=3:4:0.5", "--set", "A1=45"});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(study_testing::ParseCsv(fine.out).size(), 4u);
}

TEST_F(Program, ASweepThatRepeatsAValueWarnsOnceAndRunsEveryRow) {
  // Between 2^26 and 2^27 neighbouring floats are 8 apart, so a step of 1 from 100000000 to
  // 100000010 can give no more than 100000000 and 100000008. All 11 runs are still made, and the
  // status stays 0 because nothing failed.
  const Outcome o = Run({"--sweep", "air.1=100000000:100000010:1"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err,
            "tambro-report: warning: --sweep air.1=100000000:100000010:1: STEP is below the "
            "single-precision resolution of the values: 2 distinct values in 11 runs\n");
  const auto rows = study_testing::ParseCsv(o.out);
  ASSERT_EQ(rows.size(), 12u);
  // Row 5 is the start plus 4, halfway between the two floats, and rounds to the even one,
  // 100000000, shown as 1e+08. Row 6 is the start plus 5 and rounds up to 100000008.
  EXPECT_EQ(rows[5][0], "1e+08");
  EXPECT_EQ(rows[6][0], "100000008");

  // A step of 8 is exactly the distance between neighbouring floats here, so the 11 values are
  // distinct and there is nothing to warn about.
  const Outcome fine = Run({"--sweep", "air.1=100000000:100000080:8"});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
  EXPECT_EQ(study_testing::ParseCsv(fine.out).size(), 12u);
}

TEST_F(Program, AFullDiskEndsALongSweepAtOnceWithStatusOne) {
  const auto start = std::chrono::steady_clock::now();
  // Writing to /dev/full fails with "no space left" as soon as a buffer is flushed. The sweep has
  // to notice that and give up, rather than calculate the rest of its million rows for nobody.
  const Outcome o = Run({"--sweep", "air.1=1:1000000:1"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot write the report"), std::string::npos) << o.err;
  // A million runs take a second or more; a sweep that stops at once takes far less.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// Whatever the number of jobs, the same bytes on stdout, stderr and in the
// samples file, and the same exit status, as one job gives; without --jobs,
// as many jobs as there are cores.
TEST_F(Program, EveryNumberOfJobsPrintsWhatOneJobPrints) {
  // The mix covers the ways in which jobs could change an output: runs that stop for different
  // reasons, samples written to a file, a solve with several starts, one that fails altogether,
  // and studies with random draws. The last row is a plain report without a study, where --jobs
  // must be accepted and change nothing.
  const std::vector<std::vector<std::string>> studies = {
      // Runs stop from 115 C on, beyond 403.7 C for another reason.
      {"--sweep", "air.2=-60:420:0.2", "--output", "moisture_OUT_3,cooling_load_1"},
      // Runs stop at inside temperatures above 100 C and inlet air beyond
      // the correlations, in each of four blocks.
      {"--monte-carlo", "15000", "--vary", "A3=normal(65,11)", "--vary", "air.2=lognormal(3,0.9)",
       "--samples", "runs.csv", "--seed", "5"},
      {"--monte-carlo", "9000", "--vary", "A3=normal(65,11)", "--format", "json"},
      // Temperatures move by 49.5 K: some runs stop.
      {"--sensitivity", "99"},
      {"--sensitivity", "99", "--format", "csv", "--output", "moisture_OUT_3,cooling_load_total"},
      // Found from a later start: the search from the middle leaves D1's bracket.
      {"--solve", "A1=20:95", "--solve", "D1=0:3000", "--target", "moisture_OUT_3=55", "--target",
       "cooling_load_1=0", "--format", "csv"},
      // None: every start fails.
      {"--solve", "A1=30:40", "--solve", "B3=0:10", "--target", "moisture_OUT_3=55", "--target",
       "cooling_load_3=0"},
      // Runs stop at inside temperatures above 100 C.
      {"--sobol", "64", "--vary", "A3=normal(65,11)", "--vary", "waste.3=uniform(53,63)"},
      // The default design, every input of the case that is not 0.
      {"--sobol", "16", "--format", "csv", "--output", "moisture_OUT_3,cooling_load_3"},
      {"--morris", "30", "--format", "json"},
      {"--format", "json"},
  };
  for (const std::vector<std::string>& study : studies) {
    SCOPED_TRACE(study[0] + " " + study[1]);
    const Outcome one = [&] {
      std::vector<std::string> args = study;
      args.insert(args.end(), {"--jobs", "1"});
      return Run(args);
    }();
    // At least one of the two streams has to hold something, or the comparisons below would be
    // between empty texts. The failing solve writes on stderr only, so stdout alone cannot be
    // asked for.
    EXPECT_NE(one.out + one.err, "");
    // Read before the next runs overwrite it. In studies without --samples the file is either
    // missing, which reads as an empty text, or left over from the earlier study, and in both
    // cases it has to stay as it was.
    const std::string samples = ReadFile(dir_ / "runs.csv");
    // The empty text stands for a command line without --jobs. 2, 3 and 7 divide the runs in
    // different ways, so a result that depended on where the work is split would show.
    for (const char* jobs : {"2", "3", "7", ""}) {
      SCOPED_TRACE(*jobs == '\0' ? "the default" : jobs);
      std::vector<std::string> args = study;
      if (*jobs != '\0') args.insert(args.end(), {"--jobs", jobs});
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, one.status);
      EXPECT_EQ(o.err, one.err);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, and
      // some of these outputs have thousands of lines.
      EXPECT_TRUE(o.out == one.out) << "stdout differs";
      EXPECT_TRUE(ReadFile(dir_ / "runs.csv") == samples) << "the samples differ";
    }
  }
}

// Every study says on stderr, after its output, when runs stopped, and
// exits 1 then, as a sweep does; a solve whose answer gives a result that
// cannot be says so and exits 3, as --check does.
TEST_F(Program, AStudyWhoseRunsStopOrWhoseAnswerCannotBeSaysSo) {
  // The counts follow from the designs. 404 to 410 is 7 runs, and of 95, 100 and 105 C only the
  // last is above 100 C. One input of a sensitivity takes 3 runs: base, low and high. Sobol
  // indices of 2 inputs take 16 * (2 + 2) = 64 runs, of 1 input 32 * (1 + 2) = 96, and a screening
  // of 2 inputs 5 * (2 + 1) = 15.
  const Failure cases[] = {
      {{"--sweep", "air.2=404:410:1"},
       1,
       "tambro-report: DIGESTER.DEF: all 7 runs stopped (see the error column)"},
      {{"--sweep", "A3=95:105:5"},
       1,
       "tambro-report: DIGESTER.DEF: 1 of 3 runs stopped (see the error column)"},
      // Temperatures move by 49.5 K: A3 of 65 C to 114.5 C, saturated air
      // above 100 C.
      {{"--sensitivity", "99", "--vary", "A3", "--format", "csv"},
       1,
       "tambro-report: DIGESTER.DEF: 1 of 3 runs stopped (see the error column)"},
      {{"--sensitivity", "99", "--output", "cooling_load_3"},
       1,
       "tambro-report: DIGESTER.DEF: ...runs stopped (see the inputs marked stopped)"},
      {{"--monte-carlo", "100", "--vary", "A3=uniform(102,110)"},
       1,
       "tambro-report: DIGESTER.DEF: all 100 runs stopped: 100 at Overflow"},
      {{"--monte-carlo", "1000", "--vary", "A3=uniform(90,110)", "--format", "csv"},
       1,
       "tambro-report: DIGESTER.DEF: ... of 1000 runs stopped: ... at Overflow"},
      {{"--monte-carlo", "1000", "--vary", "A3=uniform(60,90)", "--format", "json"}, 0, ""},
      // N (k + 2) runs of the Sobol indices, R (k + 1) of a screening.
      {{"--sobol", "16", "--vary", "A3=uniform(102,110)", "--vary", "A1=uniform(30,40)"},
       1,
       "tambro-report: DIGESTER.DEF: all 64 runs stopped: 64 at Overflow"},
      {{"--sobol", "32", "--vary", "A3=uniform(90,110)", "--format", "json"},
       1,
       "tambro-report: DIGESTER.DEF: ... of 96 runs stopped: ... at Overflow"},
      {{"--morris", "5", "--vary", "A3=uniform(102,110)", "--vary", "A1=uniform(30,40)", "--format",
        "csv"},
       1,
       "tambro-report: DIGESTER.DEF: all 15 runs stopped: 15 at Overflow"},
      {{"--morris", "5", "--vary", "A3=uniform(60,90)"}, 0, ""},
      // Their pictures, with no index or effect to draw, are drawn all the same.
      {{"--morris", "5", "--vary", "A3=uniform(102,110)", "--vary", "A1=uniform(30,40)", "--plot",
        "effects.svg"},
       1,
       "tambro-report: DIGESTER.DEF: all 15 runs stopped: 15 at Overflow"},
      {{"--sobol", "16", "--vary", "A3=uniform(102,110)", "--vary", "A1=uniform(30,40)", "--plot",
        "indices.svg"},
       1,
       "tambro-report: DIGESTER.DEF: all 64 runs stopped: 64 at Overflow"},
      // The air flow found is negative.
      {{"--solve", "air.1=-1e6:10000", "--target", "cooling_load_3=0"},
       3,
       "tambro-report: warning: the answer gives ..."},
      // Inputs found that cannot be, though every result of their run can:
      // the waste's water above 100 %, and its components summing past 100 %.
      {{"--solve", "waste.3=0:1000", "--target", "moisture_OUT_1=80"},
       3,
       "tambro-report: warning: the answer gives 2 inputs that cannot be, the first: waste.3 = "
       "...: share by weight above 100 % (--check with the inputs found lists them all)"},
  };
  for (const Failure& f : cases) {
    std::string command;
    for (const std::string& a : f.args) command += " " + a;
    SCOPED_TRACE("tambro-report" + command);
    const Outcome o = Run(f.args);
    EXPECT_EQ(o.status, f.status);
    // A study prints its output even when all of its runs stopped; the message on stderr comes on
    // top of it and does not replace it.
    EXPECT_NE(o.out, "");
    // "..." stands for what the case's numbers decide.
    const std::string& message = f.message;
    // The part before the first mark has to begin the line and the part after the last mark has to
    // end it. In "... of 1000 runs stopped: ... at Overflow" the text between the two marks is not
    // compared. A message that ends with a mark leaves just the line end for the second check.
    if (const std::size_t cut = message.find("..."); cut != std::string::npos) {
      EXPECT_TRUE(o.err.starts_with(message.substr(0, cut))) << o.err;
      EXPECT_TRUE(o.err.ends_with(message.substr(message.rfind("...") + 3) + "\n")) << o.err;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    } else {
      // An empty message means that stderr must be empty, so no line end is added to it.
      EXPECT_EQ(o.err, message.empty() ? "" : message + "\n");
    }
  }
}

// A Monte Carlo whose runs cannot all be kept in the memory the process may
// take says so, and what to lower, before any run: here under a limit of
// 2 GB of address space, 10^8 runs of 5 results. (The address sanitizer's
// shadow memory alone is far beyond such a limit.)
TEST_F(Program, AMonteCarloTooBigForMemorySaysSoBeforeAnyRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under a small address-space limit";
#endif
  // sh takes the argument after the script as $0 and the rest as $@, so exec starts the program
  // with its arguments unchanged and under the limit of the shell. ulimit -v counts in KiB, so
  // 2000000 is about 2 GB. If the limit cannot be set, && keeps the program from running without
  // it.
  const auto limited = [&](const std::string& runs) {
    return testing_support::RunProgram(
        {"/bin/sh", "-c", "ulimit -v 2000000 && exec \"$0\" \"$@\"", TAMBRO_REPORT_BIN,
         "--monte-carlo", runs, "--vary", "A1=uniform(35,45)", "--output",
         "cooling_load_1,cooling_load_2,cooling_load_3,moisture_OUT_3,moisture_OUT_1"},
        dir_, dir_);
  };
  const Outcome big = limited("100000000");
  EXPECT_EQ(big.status, 1);
  // No heading and no part of a table: the estimate is made before the study writes anything.
  EXPECT_EQ(big.out, "");
  EXPECT_TRUE(
      big.err.starts_with("tambro-report: --monte-carlo 100000000: keeping every run of 5 "
                          "results takes 4.2 GB, more than the "))
      << big.err;
  EXPECT_TRUE(big.err.ends_with(
      " of memory this process may take; lower N or the number of --output results\n"))
      << big.err;
  // The same limit with few runs has to work. This shows that the refusal above comes from the
  // number of runs and not from a program that cannot start in 2 GB at all.
  const Outcome small = limited("1000");
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_TRUE(small.out.starts_with("MONTE CARLO: 1000 runs")) << small.out;
}

// So do the Sobol indices, which keep every run's results too: 2^20 rows of
// the 27 inputs of the example's default design, 29 runs a row, 10 results.
TEST_F(Program, SobolIndicesTooBigForMemorySaySoBeforeAnyRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under a small address-space limit";
#endif
  const auto limited = [&](const std::string& base) {
    return testing_support::RunProgram(
        {"/bin/sh", "-c", "ulimit -v 2000000 && exec \"$0\" \"$@\"", TAMBRO_REPORT_BIN, "--sobol",
         base, "--plot", "indices.svg", "--output",
         "cooling_load_1,cooling_load_2,cooling_load_3,moisture_OUT_1,moisture_OUT_2,"
         "moisture_OUT_3,exhaust_O2_pct_1,exhaust_O2_pct_2,exhaust_O2_pct_3,cooling_load_total"},
        dir_, dir_);
  };
  // 1048576 rows of 29 runs are about 30.4 million runs, and 10 results of 8 bytes from each make
  // some 2.43 GB, more than the limit. It is also the largest base that --sobol accepts, so the
  // refusal is about memory and not about the range of N.
  const Outcome big = limited("1048576");
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.out, "");
  // About 2.4 GB of results, and a few MB more for each worker of the bootstrap.
  EXPECT_TRUE(big.err.starts_with(
      "tambro-report: --sobol 1048576: keeping the runs of 27 inputs and 10 results takes 2."))
      << big.err;
  EXPECT_NE(big.err.find(" GB, more than the "), std::string::npos) << big.err;
  EXPECT_TRUE(
      big.err.ends_with(" of memory this process may take; lower N, or the number of "
                        "--vary inputs or --output results\n"))
      << big.err;
  // The plot was asked for as well, and a refused study must not leave a picture behind. The small
  // run below does write it, so the name and the option are right.
  EXPECT_FALSE(fs::exists(dir_ / "indices.svg"));
  const Outcome small = limited("64");
  EXPECT_EQ(small.status, 0) << small.err;
  // 64 rows of 27 + 2 runs each make 1856.
  EXPECT_TRUE(small.out.starts_with("SOBOL INDICES: base 64, 27 inputs, 1856 runs")) << small.out;
  EXPECT_TRUE(fs::exists(dir_ / "indices.svg"));
}

// Leading zeros are decimal: 017 runs are seventeen, seed 010 is seed ten,
// and 09 is a seed like any other.
TEST_F(Program, CountsAndSeedsAreReadInDecimal) {
  // Passes both numbers on as text, exactly as a user would type them, so that the zeros in front
  // reach the program.
  const auto monte_carlo = [&](const char* runs, const char* seed) {
    return Run(
        {"--monte-carlo", runs, "--seed", seed, "--vary", "A1=uniform(35,45)", "--format", "json"});
  };
  const Outcome seventeen = monte_carlo("017", "1");
  ASSERT_EQ(seventeen.status, 0) << seventeen.err;
  // Read as octal, 017 would be 15 and 010 would be 8, and 09 would not be a number at all. The
  // values in the JSON tell which reading was used, and the comparison with the plain 17, 10 and 9
  // covers the rest of the output.
  EXPECT_EQ(nlohmann::json::parse(seventeen.out).at("runs"), 17);
  EXPECT_EQ(seventeen.out, monte_carlo("17", "1").out);
  const Outcome ten = monte_carlo("50", "010");
  EXPECT_EQ(nlohmann::json::parse(ten.out).at("seed"), 10);
  EXPECT_EQ(ten.out, monte_carlo("50", "10").out);
  const Outcome nine = monte_carlo("50", "09");
  EXPECT_EQ(nine.status, 0) << nine.err;
  EXPECT_EQ(nine.out, monte_carlo("50", "9").out);
}

// A system that lets only a few threads start (here: an account of its own
// allowed four processes, threads included) gets the output of one job, and
// a warning, from a study that asks for many jobs: it neither hangs nor
// stops. Only root may run the program as another user.
TEST_F(Program, AStudyGoesOnWithTheThreadsTheSystemLetsStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user of its own";
  // mkdtemp gave the folder mode 0700. The program runs as another user below and has to enter the
  // folder to read DIGESTER.DEF, so group and others get read and search permission.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // Both studies have some 30000 runs, enough work to share between jobs, and neither has a run
  // that stops, so the status is 0 whatever the number of threads.
  const std::vector<std::vector<std::string>> studies = {
      {"--sweep", "A1=30:60:0.001"},
      {"--monte-carlo", "30000", "--vary", "A1=uniform(35,45)", "--format", "csv"},
  };
  for (const std::vector<std::string>& study : studies) {
    SCOPED_TRACE(study[0]);
    std::vector<std::string> one = study;
    one.insert(one.end(), {"--jobs", "1"});
    // The reference is made by the current user without a limit and with one job, so it needs no
    // further threads.
    const Outcome expected = Run(one);
    ASSERT_EQ(expected.status, 0) << expected.err;
    // A hang ends at the deadline with status 124.
    std::vector<std::string> argv = {"/usr/bin/timeout",
                                     "60",
                                     "/usr/bin/prlimit",
                                     "--nproc=4",
                                     "--",
                                     "/usr/bin/setpriv",
                                     "--reuid=54321",
                                     "--regid=54321",
                                     "--clear-groups",
                                     TAMBRO_REPORT_BIN};
    // The order of the tools matters. The limit is set first, while the process is still root, and
    // takes hold once setpriv has changed to user 54321, since root is exempt from it. The system
    // counts the processes of the whole user, so the test relies on a user id that nothing else
    // runs under.
    argv.insert(argv.end(), study.begin(), study.end());
    argv.insert(argv.end(), {"--jobs", "16"});
    // Calls RunProgram directly, because Run would put the report program at the front of the
    // arguments, where timeout has to stand.
    const Outcome o = testing_support::RunProgram(argv, dir_, dir_);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == expected.out) << "stdout differs";
    // Only the beginning of the warning is fixed, as the number of threads that did start depends
    // on the system.
    EXPECT_NE(o.err.find("tambro-report: warning: the system let only "), std::string::npos)
        << o.err;
  }
}

TEST_F(Program, HelpAndVersion) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tambro-report [OPTIONS] [FILE]"), std::string::npos) << help.out;
  // These are looked for anywhere in the text, so the help may be put in another order without
  // breaking the test.
  for (const char* option : {"--format", "--set", "--sweep", "--check", "--version",
                             "heat.organics=KJ_PER_KG", "heat.o2=KJ_PER_KG_O2", "pressure=KPA"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // What the help says of the model, the keys and the forms is worked out
  // from them, and reads as written.
  for (const char* text :
       {"of the formula's 25918 kJ/kg (17929 per kg O2); pressure=KPA, the\n"
        "barometric pressure, in place of 14.7 psia (101.353 kPa).\n",
        "in any case: air.1 to air.3\n(inlet air flow, temperature, relative humidity as a "
        "fraction); waste.1 to\nwaste.9 and waste.A to waste.E (inlet waste items); A1 to E3 "
        "(compartment\nconditions:",
        "KEY=DIST with DIST normal(MEAN,SD), uniform(LO,HI), triangular(LO,MODE,HI) or "
        "lognormal(MU,SIGMA); repeatable",
        "(default 10; temperatures by PCT/2 K)"}) {
    // Adjacent literals in the list join into one text, so there are four texts here, with their
    // line breaks. A change in how the help is wrapped or in one of the figures it works out makes
    // the search fail.
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Compared as a whole, with its line end. TAMBRO_VERSION has to be a string literal, since it is
  // joined to its neighbours by the compiler.
  EXPECT_EQ(version.out, "tambro-report " TAMBRO_VERSION "\n");
}

// What stdout cannot take is a failure, whatever the program was asked for.
TEST_F(Program, AStdoutThatCannotBeWrittenIsStatusOne) {
  // The help and the version have a message of their own, and the two report forms share another,
  // so the table also fixes which of the two is used where.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--help"}, "tambro-report: cannot write to standard output\n"},
      {{"--version"}, "tambro-report: cannot write to standard output\n"},
      {{}, "tambro-report: cannot write the report\n"},
      {{"--format", "json"}, "tambro-report: cannot write the report\n"},
  };
  for (const auto& c : cases) {
    // Two different failures: /dev/full can be opened but refuses the data, while with the closed
    // stdout there is no descriptor to write to in the first place. The second is easily missed,
    // because a file opened later may be given the free number.
    for (const char* to : {"/dev/full", kClosed}) {
      SCOPED_TRACE(testing::Message() << (c.args.empty() ? "" : c.args[0]) << " to " << to);
      const Outcome o = Run(c.args, to);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, c.message);
    }
  }
}

}  // namespace

// The value of one row of a CSV report: `table`, `quantity`, `column`.
std::optional<float> CsvValue(const std::string& csv, std::string_view table,
                              std::string_view quantity, std::string_view column,
                              std::string_view compartment = "") {
  // Rows have the columns compartment, table, quantity, column and value. The first row that
  // matches wins, and without a match there is no value. The answers of a solve belong to no
  // compartment, so the default of an empty first column finds them: ("solve", "A1", "found")
  // matches ",solve,A1,found,...".
  for (const auto& row : study_testing::ParseCsv(csv)) {
    if (row.size() == 5 && row[0] == compartment && row[1] == table && row[2] == quantity &&
        row[3] == column) {
      return study_testing::FloatOf(row[4]);
    }
  }
  return std::nullopt;
}

// An optimisation as CSV: its rows say what its JSON says, and the report
// after them is that of the case at the inputs found.
TEST_F(Program, AnOptimisationAsCsvHoldsItsAnswerThenTheReportAtThePointFound) {
  // The CSV and the JSON come from two separate runs. The same starts and the same seed make both
  // find the same point, without which the values could not be compared exactly.
  const std::vector<std::string> args = {
      "--minimize",        "B3",       "--over", "B3=0:10", "--over", "A3=40:60", "--subject-to",
      "cooling_load_3>=0", "--starts", "2",      "--seed",  "3"};
  std::vector<std::string> csv_args = args, json_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  json_args.insert(json_args.end(), {"--format", "json"});
  const Outcome csv = Run(csv_args);
  const Outcome json = Run(json_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out).at("optimize");
  // Keyed by quantity and column, since B3 has several rows that differ in their column only. The
  // rows of the report itself are left out.
  std::map<std::pair<std::string, std::string>, std::string> rows;
  for (const auto& row : study_testing::ParseCsv(csv.out)) {
    ASSERT_EQ(row.size(), 5u);
    if (row[1] == "optimize") rows[{row[2], row[3]}] = row[4];
  }
  // Gives no value for a missing row. The comparison with the JSON then fails for that row with
  // its trace, and the others are still checked.
  const auto number = [&](const std::string& quantity, const std::string& column) {
    const auto at = rows.find({quantity, column});
    return at == rows.end() ? std::nullopt : std::optional(study_testing::FloatOf(at->second));
  };
  const std::string limit = "cooling_load_3>=0";
  const nlohmann::json& at = answer.at("limits").at(limit);
  const struct {
    std::string quantity, column;
    nlohmann::json expected;
  } cases[] = {
      {"B3", "found", answer.at("inputs").at("B3")},
      {"A3", "found", answer.at("inputs").at("A3")},
      {"B3", "objective", answer.at("objective").at("value")},
      {limit, "value", at.at("value")},
      {limit, "margin", at.at("margin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity + " " + c.column);
    // The JSON number is narrowed to float before the comparison, because the text in the CSV is
    // read back as a float as well.
    EXPECT_EQ(number(c.quantity, c.column), c.expected.get<float>());
  }
  const std::map<std::pair<std::string, std::string>, std::string> words = {
      {{"B3", "sense"}, "minimize"},
      {{limit, "kept"}, at.at("kept").get<bool>() ? "true" : "false"},
      {{limit, "binds"}, at.at("binds").get<bool>() ? "true" : "false"},
      {{"status", ""}, answer.at("status").get<std::string>()},
      {{"starts", ""}, "2"},
      {{"best_start", ""}, std::to_string(answer.at("best_start").get<int>())},
      {{"runs", ""}, std::to_string(answer.at("runs").get<int>())},
      {{"stopped_runs", ""}, std::to_string(answer.at("stopped_runs").get<int>())},
  };
  // These rows hold words or whole numbers and are compared as text. A missing row is created here
  // as an empty text, which differs from each expected word, so it fails.
  for (const auto& [key, word] : words)
    EXPECT_EQ(rows[key], word) << key.first << " " << key.second;
  // 5 numbers and 8 words make 13 rows. This catches a row in the CSV that neither table expects.
  EXPECT_EQ(rows.size(), std::size(cases) + words.size()) << csv.out.substr(0, 800);
  // Uses the text of the CSV as it stands, without reading it as a number first, so it also checks
  // that the digits printed are enough to give the same float again.
  const auto found = [&](const std::string& key) { return key + "=" + rows[{key, "found"}]; };
  const Outcome again = Run({"--set", found("B3"), "--set", found("A3"), "--format", "csv"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Both outputs are compared from the first air row of compartment 1 on. That skips the rows of
  // the optimisation, which the plain report does not have.
  EXPECT_EQ(csv.out.substr(csv.out.find("\n1,air,")), again.out.substr(again.out.find("\n1,air,")));
}

TEST_F(Program, ASolvedInputFedBackWithSetReproducesTheTarget) {
  // The example asks for the inside temperature of compartment 1 between 30 and 65 C at which the
  // waste leaving compartment 3 holds 55 % of water.
  const Outcome solved =
      Run({"--solve", "A1=30:65", "--target", "moisture_OUT_3=55", "--format", "csv"});
  ASSERT_EQ(solved.status, 0) << solved.err;
  ASSERT_TRUE(solved.out.starts_with("compartment,table,quantity,column,value\n,solve,A1,found,"))
      << solved.out;
  const std::optional<float> found = CsvValue(solved.out, "solve", "A1", "found");
  const std::optional<float> reached = CsvValue(solved.out, "solve", "moisture_OUT_3", "reached");
  const std::optional<float> residual = CsvValue(solved.out, "solve", "moisture_OUT_3", "residual");
  // Fatal, because the three values are dereferenced from here on.
  ASSERT_TRUE(found && reached && residual) << solved.out;
  EXPECT_LT(std::fabs(*residual), 1e-4);
  // The report that follows is that of the solved case.
  const std::string found_text =
      solved.out.substr(solved.out.find(",solve,A1,found,") + 16,
                        solved.out.find('\n', solved.out.find(",solve,A1,found,")) -
                            (solved.out.find(",solve,A1,found,") + 16));
  // found_text is what stands between ",solve,A1,found,", which is 16 characters long, and the end
  // of that line. It goes back as printed, so a loss of digits in the output would show as a
  // different report.
  const Outcome again = Run({"--set", "A1=" + found_text, "--format", "csv"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string report = solved.out.substr(solved.out.find("\n1,air,"));
  EXPECT_EQ(report, again.out.substr(again.out.find("\n1,air,")));
  const float water = CsvValue(again.out, "solid", "water", "OUT", "3").value();
  const float total = CsvValue(again.out, "solid", "total_mass", "OUT", "3").value();
  // Works the target out again from the masses in the report: 100 * water / total. It may miss 55
  // by the residual that the solve admitted, plus 1e-5 for the rounding of the two masses.
  EXPECT_NEAR(100.0 * static_cast<double>(water) / static_cast<double>(total), 55,
              std::fabs(static_cast<double>(*residual)) + 1e-5);

  const Outcome text = Run({"--solve", "A1=30:65", "--target", "moisture_OUT_3=55"});
  EXPECT_TRUE(text.out.starts_with("SOLVED in ")) << text.out;
  // The text form gives A1 with the same digits as the CSV, followed by its unit, and the screens
  // of the solved case come after it.
  EXPECT_NE(text.out.find("  input   A1 = " + found_text + " C"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("AIR CONDITIONS IN COMPARTMENT  3"), std::string::npos);
  const Outcome json =
      Run({"--solve", "A1=30:65", "--target", "moisture_OUT_3=55", "--format", "json"});
  const auto parsed = nlohmann::json::parse(json.out);
  // The value found appears under the solve and again among the inputs of the report, and both
  // have to be the float that the CSV gave.
  EXPECT_EQ(parsed["solve"]["inputs"]["A1"].get<float>(), *found);
  EXPECT_EQ(parsed["inputs"]["A1"].get<float>(), *found);
}

// A sensitivity moves each input from the case's value, the one --set gives
// it too, and every other --set holds.
TEST_F(Program, ASensitivityMovesEachInputAroundTheValueSetForIt) {
  // A1 is set and moved, D1 is set and held, and B1 is moved from the value in the file. Without
  // an argument --sensitivity takes 10 %, which for a temperature means 5 K, so A1 goes from 45 to
  // 40 and 50.
  const Outcome moved = Run({"--sensitivity", "--vary", "A1,B1", "--set", "A1=45", "--set",
                             "D1=300", "--output", "cooling_load_1", "--format", "json"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  const Outcome run = Run({"--set", "A1=45", "--set", "D1=300", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto result = nlohmann::json::parse(moved.out).at("results").at(0);
  const float base = nlohmann::json::parse(run.out)["compartments"]["1"]["results"]["CoolingLoad"];
  // The base result has to be that of a plain run with both settings. If the study had dropped the
  // one for D1, which it does not move, the two would differ.
  EXPECT_EQ(result.at("base").get<float>(), base);
  ASSERT_EQ(result.at("rows").size(), 2u) << moved.out;
  for (const auto& row : result.at("rows")) {
    // Looks for the row by its name, so the order in which the inputs are listed does not matter.
    if (row.at("input") == "A1") {
      EXPECT_EQ(row.at("base_input").get<float>(), 45.0f);
      EXPECT_EQ(row.at("low_input").get<float>(), 40.0f);
      EXPECT_EQ(row.at("high_input").get<float>(), 50.0f);
    }
  }
  // Every input moved by default, those set among them.
  const Outcome all = Run({"--sensitivity", "--set", "waste.3=50", "--format", "csv"});
  EXPECT_EQ(all.status, 0) << all.err;
  // The three numbers are the base, low and high value of the input: 50 and 10 % either side, 45
  // and 55. waste.3 is no temperature, so the share applies and not the 5 K.
  EXPECT_NE(all.out.find(",waste.3,50,45,55,"), std::string::npos) << all.out;
}

TEST_F(Program, AMonteCarloPrintsTheSameForTheSameSeedAndKeepsItsSamples) {
  const std::vector<std::string> args = {
      "--monte-carlo", "3000", "--vary",   "waste.3=normal(58,2.5)",
      "--seed",        "11",   "--format", "csv"};
  const Outcome a = Run(args);
  const Outcome b = Run(args);
  ASSERT_EQ(a.status, 0) << a.err;
  // Without a fixed seed in the arguments this would still hold only if the default seed were
  // fixed; here 11 is given, so both runs draw the same 3000 values.
  EXPECT_EQ(a.out, b.out);
  EXPECT_TRUE(
      a.out.starts_with("result,unit,mean,sd,p5,p50,p95,min,max,runs,stopped,impossible_runs,"
                        "out_of_range\n"
                        "cooling_load_1,kJ/day,"))
      << a.out;
  std::vector<std::string> with_samples = args;
  with_samples.insert(with_samples.end(), {"--samples", "runs.csv"});
  // Runs the same study once more, now with a samples file, which the checks below read. Its
  // stdout must not differ from that of the run without one.
  ASSERT_EQ(Run(with_samples).out, a.out) << "keeping the samples changes nothing";
  const auto rows = study_testing::ParseCsv(ReadFile(dir_ / "runs.csv"));
  // The header and one row for each of the 3000 runs.
  ASSERT_EQ(rows.size(), 3001u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"run", "waste.3", "cooling_load_1", "cooling_load_2",
                                               "cooling_load_3", "error"}));
  // A sample fed back with --set gives its row's results.
  const Outcome one = Run({"--set", "waste.3=" + rows[17][1], "--format", "csv"});
  // Row 17 is the 17th run, as row 0 is the header. Its column 1 is the waste.3 that was drawn and
  // column 3 is cooling_load_2, hence compartment 2 here. Equality is exact, so the samples need
  // enough digits to repeat a run.
  EXPECT_EQ(CsvValue(one.out, "result", "CoolingLoad", "", "2"),
            study_testing::FloatOf(rows[17][3]));
}

// The Sobol indices and the screening on the case: an input that moves a
// result far more than another ranks first in every form, each result of
// --output and each input drawn has its numbers, the seed fixes them, and
// the default design is every input not 0 around its value as --set leaves it.
TEST_F(Program, TheGlobalStudiesRankWhatMovesAResultFirst) {
  // The ranges are chosen to leave no doubt about the ranking: waste.3 moves by no more than 0.2
  // and A1 by 30 K. waste.3 is named first, so an output that lists A1 first must have sorted.
  const std::vector<std::string> drawn = {"--vary",   "waste.3=uniform(57.9,58.1)",
                                          "--vary",   "A1=uniform(30,60)",
                                          "--output", "cooling_load_1"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), drawn.begin(), drawn.end());
    return args;
  };
  const Outcome json = Run(with({"--sobol", "256", "--format", "json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json s = nlohmann::json::parse(json.out).at("sobol");
  // 256 rows of 2 + 2 runs for the two inputs: 1024 runs.
  EXPECT_EQ(s.at("runs"), 256 * 4);
  EXPECT_EQ(s.at("inputs")[1], (nlohmann::json{{"key", "A1"}, {"dist", "uniform(30,60)"}}));
  const nlohmann::json& indices = s.at("results").at("cooling_load_1").at("indices");
  // S1 is the share of the variance that A1 explains alone and ST its share with interactions.
  // Both near 1 mean that A1 decides the result nearly by itself. The bounds are wide, as the
  // indices are estimates from a sample.
  EXPECT_GT(indices.at("A1").at("ST").get<double>(), 0.9) << indices;
  EXPECT_GT(indices.at("A1").at("S1").get<double>(), 0.9) << indices;
  EXPECT_LT(indices.at("waste.3").at("ST").get<double>(), 0.1) << indices;
  EXPECT_LE(indices.at("A1").at("ST_interval")[0].get<double>(),
            indices.at("A1").at("ST").get<double>());

  const Outcome text = Run(with({"--sobol", "256"}));
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(
      text.out.starts_with("SOBOL INDICES: base 256, 2 inputs, 1024 runs, 0 stopped, "
                           "seed 1;"))
      << text.out;
  // The text ranks by effect, so A1 is number 1 although it was given second. The CSV of the
  // screening below keeps the order of the command line instead, with waste.3 in row 1 and A1 in
  // row 2.
  EXPECT_NE(text.out.find("\n  1     A1 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  2     waste.3 "), std::string::npos) << text.out;

  const Outcome morris = Run(with({"--morris", "10", "--format", "csv"}));
  ASSERT_EQ(morris.status, 0) << morris.err;
  const auto rows = study_testing::ParseCsv(morris.out);
  // A header and one row for each pair of result and input: one result and two inputs.
  ASSERT_EQ(rows.size(), 3u) << morris.out;
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"result", "input", "mu", "mu_star", "sigma", "effects"}));
  EXPECT_EQ(rows[1][1], "waste.3");
  EXPECT_EQ(rows[2][1], "A1");
  // Column 3 is mu_star, the mean size of the effects, whatever their sign. That of A1 has to be
  // over a hundred times that of waste.3.
  EXPECT_GT(std::stod(rows[2][3]), 100 * std::stod(rows[1][3])) << morris.out;
  // Ten trajectories give ten effects for the input, so none was lost to a run that stopped.
  EXPECT_EQ(rows[2][5], "10");

  // The seed decides the numbers: the same one gives the same bytes.
  const Outcome again = Run(with({"--sobol", "256", "--format", "json", "--seed", "1"}));
  // The first run had no --seed. Equal bytes show that the default seed is 1, as the heading of
  // the text says.
  EXPECT_EQ(again.out, json.out);
  const Outcome other = Run(with({"--sobol", "256", "--format", "json", "--seed", "2"}));
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.out, json.out);

  // The default design, around the value --set gives; said in the heading.
  const Outcome design = Run({"--morris", "2", "--set", "A1=50", "--set", "B1=0"});
  ASSERT_EQ(design.status, 0) << design.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> l;
    std::istringstream in(design.out);
    for (std::string line; std::getline(in, line);) l.push_back(line);
    return l;
  }();
  // Fatal, since the checks below read the second line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(
      lines[1].starts_with("INPUTS (the default design: every input of the case that is "
                           "not 0, uniform within 10 % either side of its value, "
                           "temperatures within 5 K either side, each within the values it "
                           "can take): air.1 ~ "))
      << lines[1];
  EXPECT_NE(lines[1].find("; A1 ~ uniform(45,55);"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find(" B1 ~ "), std::string::npos) << lines[1];
  for (const char* result :
       {"cooling_load_1 [kJ/day]", "cooling_load_2 [kJ/day]", "cooling_load_3 [kJ/day]"}) {
    // Without --output a screening reports the three cooling loads, each under a line that holds
    // its name and unit and nothing else; std::find compares whole lines.
    EXPECT_NE(std::find(lines.begin(), lines.end(), result), lines.end()) << result;
  }
}

TEST_F(Program, PlotsOfEachStudyNameTheirAxesAndSeries) {
  // A study and the texts that have to appear in its picture.
  struct Picture {
    std::vector<std::string> args;
    std::vector<std::string> texts;  // in the SVG's text and title elements
  };
  // The texts have to be complete labels, not parts of one. In the first picture the two loads
  // share their unit, so their axis shows just [kJ/day], while the water content has its name on
  // the axis. The last row gives its names in small letters and expects them back as the program
  // spells them.
  const Picture pictures[] = {
      {{"--sweep", "A1=30:60:5", "--output", "moisture_OUT_3,cooling_load_1,cooling_load_2"},
       {"A1 [C]", "moisture_OUT_3 [%]", "[kJ/day]", "cooling_load_1", "cooling_load_2"}},
      {{"--sensitivity", "--output", "cooling_load_3"},
       {"change of cooling_load_3 [kJ/day] from -746115.06", "A3", "B3", "input low",
        "input high"}},
      {{"--monte-carlo", "500", "--vary", "waste.3=uniform(53,63)", "--output", "moisture_OUT_3"},
       {"moisture_OUT_3 [%]", "runs", "Monte Carlo: 500 runs, seed 1, 0 stopped"}},
      {{"--sobol", "32", "--vary", "waste.3=uniform(53,63)", "--vary", "A1=normal(55,3)",
        "--output", "moisture_OUT_3"},
       {"moisture_OUT_3 [%]: 32 of 32 rows", "waste.3", "A1", "S1", "ST", "index"}},
      {{"--morris", "4", "--output", "cooling_load_1,cooling_load_2"},
       {"mu* of cooling_load_2 [kJ/day], per a move over the whole grid of an input", "sigma", "A1",
        "A3", "air.1"}},
      {{"--maximize", "exhaust_o2_pct_3", "--over", "b3=0:10", "--subject-to", "cooling_load_3>=0",
        "--starts", "2"},
       {"exhaust_O2_pct_3 [% vol]", "worst violation [share of a limit scale]", "objective",
        "violation", "run of the search"}},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.args[0]);
    std::vector<std::string> args = p.args;
    // The pictures overwrite one another under the same name, so the status is checked before the
    // file is read; after a failed run the file could still be the previous picture.
    args.insert(args.end(), {"--plot", "plot.svg"});
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string svg = ReadFile(dir_ / "plot.svg");
    ASSERT_TRUE(svg.find("<svg") != std::string::npos && svg.find("</svg>") != std::string::npos)
        << svg.size();
    // The texts of the picture, as an SVG reader finds them.
    std::vector<std::string> found;
    for (const char* tag : {"<text", "<title>"}) {
      // "<text" is left open because attributes follow it. The content runs from the next '>' to
      // the next '<', so a label split by further tags inside would be found up to the first of
      // them only.
      for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
        const std::size_t start = svg.find('>', at) + 1;
        std::string inner = svg.substr(start, svg.find('<', start) - start);
        found.push_back(inner);
      }
    }
    for (const std::string& text : p.texts) {
      EXPECT_NE(std::find(found.begin(), found.end(), text), found.end()) << text;
    }
  }
  const Outcome png = Run({"--sweep", "A1=30:60:10", "--plot", "plot.png"});
  ASSERT_EQ(png.status, 0) << png.err;
  // Only the signature at the start of the file is checked, which is enough to show that the
  // ending of the name decides the format.
  EXPECT_TRUE(ReadFile(dir_ / "plot.png").starts_with("\x89PNG\r\n"));
  const Outcome pdf = Run({"--sensitivity", "--vary", "A1,B1", "--plot", "plot.pdf"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_TRUE(ReadFile(dir_ / "plot.pdf").starts_with("%PDF"));
}

TEST_F(Program, ListNamesEveryInputAndResultAndADashReadsTheCaseFromStandardInput) {
  const Outcome list = Run({"--list"});
  ASSERT_EQ(list.status, 0);
  for (const char* line :
       {"  air.3     fraction     inlet air relative humidity (0 to 1)",
        "  B3        % vol        CO2 content of the dry gas leaving",
        "  cooling_load_3                   kJ/day    net cooling load",
        "  moisture_OUT_3                   %         water content of the waste",
        "  exhaust_O2_pct_1                 % vol     O2 in the dry gas leaving",
        "  heat.o2        kJ/kg O2  heat released per kg of O2 consumed"}) {
    // The blanks in these lines are part of the text, so the widths of the columns are fixed along
    // with the names, the units and the descriptions.
    EXPECT_NE(list.out.find(line), std::string::npos) << line;
  }
  // Every result name stands apart from its unit, the longest too.
  EXPECT_NE(list.out.find("  air_relative_humidity_SUPPLY_1   fraction  "), std::string::npos);
  const Outcome from_file = Run({"--format", "csv"});
  // The empty second argument leaves stdout captured as usual, and the third connects the case
  // file to stdin, so both runs read the same bytes by different ways.
  const Outcome from_stdin = Run({"-", "--format", "csv"}, "", (dir_ / "DIGESTER.DEF").string());
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, from_file.out);
  // Here stdin is /dev/null, the default of Run. It ends at once, like a case file with too few
  // values, and the message names standard input in place of a file.
  const Outcome empty = Run({"-"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tambro-report: standard input: Input past end of file\n");
}

TEST_F(Program, ASweepWritesTheChosenResults) {
  // From 2 to 3 in steps of 0.5 there are three runs, so four rows with the header. The columns
  // follow the order of --output, between the swept input and the error.
  const Outcome o = Run({"--sweep", "B3=2:3:0.5", "--output", "cooling_load_3,exhaust_O2_pct_1"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = study_testing::ParseCsv(o.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"B3", "cooling_load_3", "exhaust_O2_pct_1", "error"}));
  EXPECT_EQ(rows[1][0], "2");
  // The example's B3 is 2: its row holds the plain report's values.
  const Outcome plain = Run({"--format", "csv"});
  // Exact equality between a row of the sweep and the plain report: a run inside a study has to
  // give the same float as the same case run by itself.
  EXPECT_EQ(study_testing::FloatOf(rows[1][1]),
            CsvValue(plain.out, "result", "CoolingLoad", "", "3"));
  const float co2 = CsvValue(plain.out, "air", "CO2", "OUT", "1").value();
  EXPECT_GT(co2, 0);
  // An empty last column means that the run did not stop.
  EXPECT_EQ(rows[1][3], "");
  EXPECT_EQ(rows[3][0], "3");
}
