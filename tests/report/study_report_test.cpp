// The text tables of the studies: columns that hold whatever numbers come.
#include "report/study_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "format/float_text.h"
#include "studies/case_run.h"
#include "studies/optimize.h"
#include "studies/results.h"
#include "tests/support/source_dir.h"

namespace {

using namespace studies;
using namespace report;

// The fields of a line split at runs of blanks.
std::vector<std::string> Fields(const std::string& line) {
  // Reading with >> skips leading blanks and takes a run of them as one separator, so an empty
  // column leaves no empty field and a text of two words counts as two fields. An empty line gives
  // no fields.
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// getline drops the newline and adds no empty line after a final one, so the counts checked below
// are those of the lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The widest texts a float has (-3.4028235e+38 and its like) in every column
// keep a blank between them, and each column starts where its heading does.
TEST(StudyTables, NumbersOfAnyLengthKeepABlankBetweenColumns) {
  MonteCarloAnswer a;
  a.runs = 3;
  a.results = {FindResult("cooling_load_1"), FindResult("water_evaporated_total")};
  ResultStats wide;
  wide.mean = -3.2326898e+37;
  wide.sd = 1.4162627e+36;
  wide.p5 = -5.7326771e+11;
  wide.p50 = -3.4028235e+38;
  wide.p95 = -1.17549435e-38;
  wide.min = -3.4028235e+38;
  wide.max = 3400449.8;
  wide.runs = 123456789;
  // The second row holds one-digit numbers under the same headings, so alignment is checked for
  // short texts as well as for the longest.
  a.stats = {wide, ResultStats{1, 2, 3, 4, 5, 6, 7, 3}};
  std::ostringstream out;
  WriteMonteCarlo(out, a, Form::kText);
  const std::vector<std::string> lines = Lines(out.str());
  // The rows are read at index 2 and 3, below a first line and the headings at index 1; with fewer
  // lines the indexing below would run past the end.
  ASSERT_GE(lines.size(), 4u) << out.str();
  const std::string& heading = lines[1];
  const std::vector<std::string> names = Fields(heading);
  ASSERT_EQ(names.size(), 10u) << heading;
  // Two numbers that run together would split into one field, so the count falls short of the ten
  // headings.
  for (std::size_t row = 2; row <= 3; ++row) {
    SCOPED_TRACE(lines[row]);
    EXPECT_EQ(Fields(lines[row]).size(), names.size());
    // Each field starts below the heading of its column.
    std::size_t at = 0;
    // The search goes on from the end of the heading before, so a name that also occurs earlier in
    // the line is not found there again. The character before each column is read too, so even the
    // first heading has to be indented by a blank.
    for (const std::string& name : names) {
      const std::size_t column = heading.find(name, at);
      ASSERT_NE(column, std::string::npos);
      EXPECT_NE(lines[row][column], ' ') << name;
      EXPECT_EQ(lines[row][column - 1], ' ') << name;
      at = column + name.size();
    }
  }

  SensitivityAnswer s;
  s.pct = 10;
  s.results = {FindResult("cooling_load_3")};
  // The base, low and high values are lists with one entry for each result, here a single one.
  s.base = {-3.4028235e+38f};
  SensitivityRow row;
  row.key = FindKey("A1");
  row.base_input = 40;
  row.low_input = -1.17549435e-38f;
  row.high_input = -3.4028235e+38f;
  row.low = {3.4028235e+38f};
  row.high = {-3.4028235e+38f};
  s.rows = {row};
  std::ostringstream text;
  WriteSensitivity(text, s, Form::kText);
  const std::vector<std::string> table = Lines(text.str());
  ASSERT_EQ(table.size(), 3u) << text.str();
  // A missing blank between two of these long numbers would leave fewer than five fields.
  EXPECT_EQ(Fields(table[2]).size(), 5u) << table[2];
}

// The samples of 10000 runs, two inputs and two results, some stopped for
// one of two reasons (one with a comma, so quoted): a row for each run in
// its order, the same bytes whatever the number of jobs that make them.
TEST(StudyTables, TheSamplesAreEveryRunInOrderForAnyJobs) {
  MonteCarloAnswer a;
  a.runs = 10'000;
  a.inputs = {{FindKey("A1"), {}}, {FindKey("waste.3"), {}}};
  a.results = {FindResult("cooling_load_1"), FindResult("moisture_OUT_3")};
  a.messages = {"Overflow", "stopped, at \"3\""};
  // The values of all runs lie in one array, run after run: result r of run i is at 2 * i + r. The
  // drawn inputs are laid out in the same way.
  a.values.resize(2 * a.runs);
  a.stop.resize(a.runs);
  a.drawn.resize(2 * a.runs);
  for (std::size_t i = 0; i < a.runs; ++i) {
    // 0 marks a run that went through; another number is the place of its message counted from 1.
    // So i = 4 gives "Overflow" and i = 5 the quoted message. Where both conditions hold, as at i
    // = 121 (121 % 13 = 4, 121 % 29 = 5), the first one wins.
    a.stop[i] = static_cast<std::uint16_t>(i % 13 == 4 ? 1 : i % 29 == 5 ? 2 : 0);
    // Steps of an eighth are exact in single precision, so the expected texts are short: i = 4
    // gives 40.5 and i = 9999 gives 1289.875.
    a.drawn[2 * i] = 40 + static_cast<float>(i) / 8;
    a.drawn[2 * i + 1] = 0.5F;
    // Negating 0 gives minus zero, so the first run has to read "-0". The NaN of a stopped run has
    // to come out as an empty field.
    a.values[2 * i] = a.stop[i] != 0 ? std::nanf("") : -static_cast<float>(i);
    a.values[2 * i + 1] = a.stop[i] != 0 ? std::nanf("") : 1.25F;
  }
  // Without kept samples the input fields are empty but their commas stay, so the columns do not
  // move.
  for (const bool keep : {true, false}) {
    a.keep_samples = keep;
    a.jobs = 1;
    std::ostringstream one;
    WriteSamples(one, a);
    const std::vector<std::string> lines = Lines(one.str());
    // Neither message holds a line break, so each run is one line even where its error is quoted.
    // Run n is then at index n, below the header at index 0.
    ASSERT_EQ(lines.size(), a.runs + 1);
    EXPECT_EQ(lines[0], "run,A1,waste.3,cooling_load_1,moisture_OUT_3,error");
    EXPECT_EQ(lines[1], keep ? "1,40,0.5,-0,1.25," : "1,,,-0,1.25,");
    EXPECT_EQ(lines[5], keep ? "5,40.5,0.5,,,Overflow" : "5,,,,,Overflow");
    EXPECT_EQ(lines[6], keep ? "6,40.625,0.5,,,\"stopped, at \"\"3\"\"\""
                             : "6,,,,,\"stopped, at \"\"3\"\"\"");
    EXPECT_EQ(lines[10'000], keep ? "10000,1289.875,0.5,-9999,1.25," : "10000,,,-9999,1.25,");
    // 10000 runs divide evenly among 2 jobs but not among 7 or 15, so uneven shares are covered
    // too.
    for (const std::size_t jobs : {2, 7, 15}) {
      a.jobs = jobs;
      std::ostringstream more;
      WriteSamples(more, a);
      EXPECT_EQ(more.str(), one.str()) << jobs << " jobs";
    }
  }
}

}  // namespace

namespace {

// The answer of an optimisation as JSON and text, its figures those of the
// answer, for one that keeps its limits and one that cannot.
TEST(OptimizeReport, JsonAndTextCarryTheAnswer) {
  for (const char* limit : {"cooling_load_3>=0", "cooling_load_3>=1e9"}) {
    SCOPED_TRACE(limit);
    // The case and the engine are made anew for each limit, so nothing is carried from the first
    // optimisation into the second.
    casedata::Case c = studies::LoadCase(testing_support::ExampleDefaultsPath());
    Engine engine;
    OptimizeProblem p;
    // The objective is the input B3 itself, with false for minimising, so the objective's value
    // and the input found must be the same number.
    p.objective = {"B3", false};
    p.inputs = {MakeSolveInput(FindKey("B3"), 0, 10)};
    p.limits = {ParseLimit(limit)};
    p.starts = 3;
    const OptimizeAnswer a = Optimize(c, engine, p);
    const nlohmann::json j = nlohmann::json::parse(OptimizeJson(a));
    EXPECT_EQ(j.at("inputs").size(), 1u);
    EXPECT_EQ(j.at("inputs").at("B3").get<float>(), a.found[0]);
    EXPECT_EQ(j.at("objective").at("name"), "B3");
    EXPECT_EQ(j.at("objective").at("sense"), "minimize");
    EXPECT_EQ(j.at("objective").at("value").get<float>(), a.found[0]);
    // The key comes from the parsed limit, so the lookup does not depend on how the limit writes
    // its number.
    const nlohmann::json& at = j.at("limits").at(p.limits[0].Text());
    EXPECT_EQ(at.at("value").get<float>(), a.limits[0].value);
    EXPECT_EQ(at.at("kept"), a.limits[0].kept);
    EXPECT_EQ(at.at("binds"), a.limits[0].binds);
    EXPECT_EQ(j.at("status"), StatusName(a.status));
    EXPECT_EQ(j.at("starts"), 3u);
    EXPECT_EQ(j.at("runs"), a.runs);
    ASSERT_EQ(j.at("path").size(), a.path.size());
    EXPECT_EQ(j.at("path").back().at("violation").get<float>(),
              static_cast<float>(a.path.back().violation));
    const std::vector<std::string> lines = Lines(OptimizeText(a));
    ASSERT_EQ(lines.size(), 4u);
    const std::string head = "MINIMISED B3 = " + format::FloatText(a.found[0]) + " (" +
                             std::string(StatusName(a.status)) + ") in " + std::to_string(a.runs) +
                             " balance runs from 3 starts";
    // Only the start of the line is compared; text after the number of starts is left open.
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(Fields(lines[1])[3], format::FloatText(a.found[0]));
    EXPECT_EQ(Fields(lines[2])[1], p.limits[0].Text() + ":");
    // Minimising B3 is expected to end right on the first limit, so a limit that is kept must read
    // "binds" here.
    EXPECT_EQ(Fields(lines[2]).back(), a.limits[0].kept ? "binds" : "broken");
  }
}

}  // namespace

namespace {

// A front of two points out of three levels: two inputs and a limit.
FrontAnswer TwoPointFront() {
  FrontAnswer a;
  a.problem.objective = {"air.1", false};
  a.problem.inputs = {MakeSolveInput(FindKey("air.1"), 500, 3000),
                      MakeSolveInput(FindKey("B3"), 0, 10)};
  a.problem.limits = {ParseLimit("exhaust_O2_pct_3>=15")};
  a.second = {"moisture_OUT_3", true};
  // The two points and the one left out make up the three levels. The 321 runs are more than the
  // 120 + 99 of the points, so a total summed from the points would not pass.
  a.levels = 3;
  a.left_out = 1;
  a.runs = 321;
  a.stopped_runs = 2;
  FrontPoint p;
  p.found = {1000.5f, 4.125f};
  p.objective = 1000.5;
  p.second = 45.25;
  p.bound = 45;
  // The margin is the value less the limit's 15: 16.5 leaves 1.5, and the second point's 15 leaves
  // 0, where the limit binds.
  p.limits = {{16.5f, 16.5, 1.5, true, false}};
  p.runs = 120;
  a.points.push_back(p);
  // The same object is filled again for the second point. The first was copied with the status
  // left at its default, which the reports have to show as "converged".
  p.found = {2000.25f, 0.5f};
  p.objective = 2000.25;
  p.second = 60.5;
  p.bound = 60.5;
  p.limits = {{15.0f, 15, 0, true, true}};
  p.status = OptimizeStatus::kRunBudget;
  p.runs = 99;
  a.points.push_back(p);
  return a;
}

std::string Written(const FrontAnswer& a, Form form) {
  std::ostringstream out;
  WriteFront(out, a, form);
  return out.str();
}

// Each form of a front carries every point: its bound, both objectives,
// the inputs, each limit's result and the status, and the front's counts.
TEST(FrontReport, EachFormCarriesEveryPoint) {
  const FrontAnswer a = TwoPointFront();
  // air.1 heads two columns, once as the objective and once as an input, with equal values in each
  // row.
  EXPECT_EQ(Written(a, Form::kCsv),
            "point,bound,air.1,moisture_OUT_3,air.1,B3,exhaust_O2_pct_3>=15,status\n"
            "1,45,1000.5,45.25,1000.5,4.125,16.5,converged\n"
            "2,60.5,2000.25,60.5,2000.25,0.5,15,run budget\n");

  const nlohmann::json j = nlohmann::json::parse(Written(a, Form::kJson));
  ASSERT_EQ(j.size(), 1u);
  const nlohmann::json& front = j.at("front");
  EXPECT_EQ(front.at("objectives"),
            nlohmann::json::parse(R"([{"name": "air.1", "sense": "minimize"},
                                      {"name": "moisture_OUT_3", "sense": "maximize"}])"));
  EXPECT_EQ(front.at("levels"), 3);
  EXPECT_EQ(front.at("left_out"), 1);
  EXPECT_EQ(front.at("runs"), 321);
  EXPECT_EQ(front.at("stopped_runs"), 2);
  ASSERT_EQ(front.at("points").size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const FrontPoint& p = a.points[i];
    const nlohmann::json& got = front.at("points")[i];
    EXPECT_EQ(got.at("inputs").at("air.1").get<float>(), p.found[0]);
    EXPECT_EQ(got.at("inputs").at("B3").get<float>(), p.found[1]);
    EXPECT_EQ(got.at("objective").get<double>(), p.objective);
    EXPECT_EQ(got.at("second").get<double>(), p.second);
    EXPECT_EQ(got.at("bound").get<double>(), p.bound);
    const nlohmann::json& limit = got.at("limits").at("exhaust_O2_pct_3>=15");
    EXPECT_EQ(limit.at("value").get<float>(), p.limits[0].value);
    EXPECT_EQ(limit.at("margin").get<double>(), p.limits[0].margin);
    EXPECT_EQ(limit.at("binds"), p.limits[0].binds);
    EXPECT_EQ(got.at("status"), StatusName(p.status));
    EXPECT_EQ(got.at("runs"), p.runs);
  }

  const std::vector<std::string> lines = Lines(Written(a, Form::kText));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "FRONT of minimised air.1 against maximised moisture_OUT_3: 2 points of 3 levels, 1 "
            "left out, in 321 balance runs, 2 stopped");
  EXPECT_EQ(Fields(lines[1]),
            (std::vector<std::string>{"point", "bound", "air.1", "moisture_OUT_3", "air.1", "B3",
                                      "exhaust_O2_pct_3>=15", "status", "runs"}));
  // Only the first point is compared field by field: the status "run budget" of the second would
  // split into two fields.
  EXPECT_EQ(Fields(lines[2]), (std::vector<std::string>{"1", "45", "1000.5", "45.25", "1000.5",
                                                        "4.125", "16.5", "converged", "120"}));
  // Each column starts where its heading does, the status of several words too.
  EXPECT_EQ(lines[3].find("run budget"), lines[1].find("status"));
  // The blanks around 0.5 keep the search from matching inside 60.5, which stands earlier in the
  // row.
  EXPECT_EQ(lines[3].find(" 0.5 ") + 1, lines[1].find(" B3 ") + 1);
}

}  // namespace
