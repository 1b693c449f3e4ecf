// The gnuplot scripts of the studies' pictures, and gnuplot run on them:
// real, and fakes that hang, fail or refuse the script.
#include "report/plot.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "studies/results.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;
using namespace report;
using study_testing::ExampleCase;
using study_testing::FloatOf;
using namespace std::chrono_literals;

TEST(Plot, ScriptsNameTheAxesWithUnitsAndEverySeries) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const Sweep sweep = MakeSweep(FindKey("A1"), 30, 60, 10);
  const std::vector<const ResultName*> results = {
      FindResult("moisture_OUT_3"), FindResult("cooling_load_1"), FindResult("cooling_load_2")};
  SweepRuns runs;
  std::ostringstream csv;
  WriteSweep(csv, c, engine, sweep, results, &runs);
  ASSERT_EQ(runs.x.size(), 4u);
  const std::string script = SweepScript(sweep, results, runs);
  for (const char* text :
       {"set xlabel 'A1 [C]'", "set ylabel 'moisture_OUT_3 [%]'", "set ylabel '[kJ/day]'",
        "title 'cooling_load_2'", "multiplot layout 2,1"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  }
}

// What SweepScript gave for this sweep before long sweeps were thinned: a
// short one stays so, byte for byte.
constexpr char kShortSweepScript[] = R"(set datafile missing '?'
set grid
set key outside right top
set multiplot layout 2,1 title 'Sweep of A3'
$data << EOD
96 63.66716 3224504.5 68670928
98 63.667187 3224504.5 142869008
100 63.660564 3224504.5 40044494848
102 ? ? ?
104 ? ? ?
EOD
set xlabel 'A3 [C]'
set ylabel 'moisture_OUT_3 [%]'
plot $data using 1:2 with linespoints pt 7 ps 0.5 title 'moisture_OUT_3'
set ylabel '[kJ/day]'
plot $data using 1:3 with linespoints pt 7 ps 0.5 title 'cooling_load_1', $data using 1:4 with linespoints pt 7 ps 0.5 title 'cooling_load_2'
unset multiplot
)";

TEST(Plot, AShortSweepDrawsEveryRun) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const Sweep sweep = MakeSweep(FindKey("A3"), 96, 104, 2);  // the runs above 100 C stop
  const std::vector<const ResultName*> results = {
      FindResult("moisture_OUT_3"), FindResult("cooling_load_1"), FindResult("cooling_load_2")};
  SweepRuns runs;
  std::ostringstream csv;
  WriteSweep(csv, c, engine, sweep, results, &runs);
  EXPECT_EQ(SweepScript(sweep, results, runs), kShortSweepScript);
}

// The rows of the $data block of a sweep's script, split at blanks.
std::vector<std::vector<std::string>> DataRows(const std::string& script) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(script.substr(script.find("$data << EOD\n")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line != "EOD") {
    std::istringstream fields(line);
    rows.emplace_back();
    for (std::string field; fields >> field;) rows.back().push_back(field);
  }
  return rows;
}

TEST(Plot, ALongSweepDrawsEachGroupsEndsExtremesAndGaps) {
  // 100000 runs at x = 0, 1, ...: a slow wave with a sharp low at run 31337
  // and a sharp high at run 77777, a rising line, and runs 50010 to 50012
  // stopped, inside a group where both curves are monotonic.
  constexpr std::size_t kRuns = 100000;
  SweepRuns runs;
  runs.y.assign(2, std::vector<float>(kRuns));
  for (std::size_t i = 0; i < kRuns; ++i) {
    runs.x.push_back(static_cast<float>(i));
    runs.y[0][i] = static_cast<float>(std::sin(static_cast<double>(i) / 1000.0));
    runs.y[1][i] = static_cast<float>(i) * 0.5f;
  }
  runs.y[0][31337] = -5;
  runs.y[0][77777] = 5;
  for (std::size_t i = 50010; i <= 50012; ++i) {
    runs.y[0][i] = runs.y[1][i] = std::numeric_limits<float>::quiet_NaN();
  }
  const std::vector<const ResultName*> results = {FindResult("moisture_OUT_3"),
                                                  FindResult("cooling_load_1")};
  const auto rows = DataRows(SweepScript(MakeSweep(FindKey("A1"), 0, 99999, 1), results, runs));

  // 2000 groups, each at most its first and last run and, per result, those
  // of its least and greatest value and its first missing one.
  EXPECT_LE(rows.size(), 2000u * (2 + 3 * 2));
  ASSERT_GE(rows.size(), 2u);
  std::vector<std::size_t> drawn;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const std::optional<float> x = FloatOf(row[0]);
    ASSERT_TRUE(x.has_value()) << row[0];
    const auto i = static_cast<std::size_t>(*x);
    ASSERT_LT(i, kRuns);
    ASSERT_TRUE(drawn.empty() || i > drawn.back()) << "out of run order at " << row[0];
    drawn.push_back(i);
    for (std::size_t r = 0; r < 2; ++r) {
      // Each value is the run's own, or ? where it is missing.
      if (std::isnan(runs.y[r][i])) {
        EXPECT_EQ(row[r + 1], "?") << i;
      } else {
        EXPECT_EQ(FloatOf(row[r + 1]), runs.y[r][i]) << i;
      }
    }
  }
  EXPECT_EQ(drawn.front(), 0u);
  EXPECT_EQ(drawn.back(), kRuns - 1);
  for (const std::size_t i : {std::size_t{31337}, std::size_t{77777}}) {
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), i), drawn.end()) << i;
  }
  // The stopped runs break both lines: a missing row between the last run
  // drawn before them and the first after.
  std::size_t missing = 0;
  for (std::size_t k = 1; k + 1 < drawn.size(); ++k) {
    if (drawn[k] < 50010 || drawn[k] > 50012) continue;
    ++missing;
    EXPECT_EQ(rows[k][1], "?");
    EXPECT_LT(drawn[k - 1], 50010u);
    EXPECT_GT(drawn[k + 1], 50012u);
  }
  EXPECT_EQ(missing, 1u);
}

// The lines of a script.
std::vector<std::string> Lines(const std::string& script) {
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
// The quoted text of a line "PREFIX'TEXT'", or nothing for another line.
std::optional<std::string> QuotedAfter(const std::string& line, std::string_view prefix) {
  if (!line.starts_with(prefix) || line.size() < prefix.size() + 2 || line.back() != '\'' ||
      line[prefix.size()] != '\'') {
    return std::nullopt;
  }
  return line.substr(prefix.size() + 1, line.size() - prefix.size() - 2);
}
// "NAME [UNIT]" or "[UNIT]" into its name and unit.
std::pair<std::string, std::string> NameAndUnit(const std::string& label) {
  const std::size_t open = label.rfind('[');
  EXPECT_TRUE(open != std::string::npos && label.ends_with(']')) << label;
  if (open == std::string::npos || !label.ends_with(']')) return {};
  const std::string name = open == 0 ? "" : label.substr(0, open - 1);
  EXPECT_TRUE(open == 0 || label.substr(open - 1, 1) == " ") << label;
  return {name, label.substr(open + 1, label.size() - open - 2)};
}

// Every result but two in one sweep, so that moisture_OUT_1 is the one of
// its unit: each series sits in the panel whose y axis carries its own unit,
// reads its own result's column, and is drawn once; each unit has one panel.
TEST(Plot, ASweepDrawsEachSeriesOnTheAxisOfItsUnit) {
  std::vector<const ResultName*> results;
  std::set<std::string> units;
  for (const ResultName& r : AllResults()) {
    if (r.name == "moisture_OUT_2" || r.name == "moisture_OUT_3") continue;
    results.push_back(&r);
    units.insert(r.unit);
  }
  ASSERT_GE(units.size(), 5u);
  Sweep sweep;
  sweep.key = {InputKey::Kind::kCompartment, 1, 'A'};
  sweep.from = 30;
  sweep.step = 10;
  sweep.runs = 2;
  SweepRuns runs;
  runs.x = {30, 40};
  runs.y.assign(results.size(), {1, 2});

  std::optional<std::pair<std::string, std::string>> axis;  // of the panel being drawn
  std::set<std::string> panels;
  std::set<std::string> single;  // the series alone in their panels
  std::vector<int> drawn(results.size(), 0);
  for (const std::string& line : Lines(SweepScript(sweep, results, runs))) {
    if (const auto label = QuotedAfter(line, "set ylabel ")) {
      axis = NameAndUnit(*label);
      EXPECT_TRUE(panels.insert(axis->second).second) << "a second panel of " << *label;
      continue;
    }
    if (!line.starts_with("plot ")) continue;
    ASSERT_TRUE(axis.has_value()) << "a plot before its y axis: " << line;
    SCOPED_TRACE(line.substr(0, 120));
    std::vector<std::string> series;
    for (std::size_t at = line.find(" using 1:"); at != std::string::npos;
         at = line.find(" using 1:", at + 1)) {
      const std::size_t column = std::stoul(line.substr(at + 9));
      const std::size_t title = line.find("title '", at);
      ASSERT_NE(title, std::string::npos);
      const std::string name = line.substr(title + 7, line.find('\'', title + 7) - title - 7);
      ASSERT_GE(column, 2u);
      ASSERT_LT(column - 2, results.size());
      EXPECT_EQ(results[column - 2]->name, name) << "column " << column;
      ASSERT_NE(FindResult(name), nullptr) << name;
      EXPECT_EQ(FindResult(name)->unit, axis->second) << name;
      ++drawn[column - 2];
      series.push_back(name);
    }
    // A panel of one series names it on its axis.
    if (!axis->first.empty()) {
      EXPECT_EQ(series, std::vector<std::string>{axis->first});
      single.insert(axis->first);
    }
    axis.reset();
  }
  EXPECT_EQ(panels, units);
  EXPECT_TRUE(single.contains("moisture_OUT_1"));
  for (std::size_t r = 0; r < results.size(); ++r) EXPECT_EQ(drawn[r], 1) << results[r]->name;
}

// Results of every unit, one panel each: each panel's x axis names its own
// result and that result's unit, and its plot draws that result's block.
TEST(Plot, SensitivityAndMonteCarloPanelsNameTheirResultAndUnit) {
  std::vector<const ResultName*> results;
  for (const ResultName& r : AllResults()) results.push_back(&r);
  const std::size_t nr = results.size();

  SensitivityAnswer sensitivity;
  sensitivity.pct = 10;
  sensitivity.results = results;
  sensitivity.base.assign(nr, 1);
  for (const char row : {'A', 'B'}) {
    SensitivityRow r;
    r.key = {InputKey::Kind::kCompartment, 1, row};
    r.low.assign(nr, row == 'A' ? 0.5f : 0.9f);
    r.high.assign(nr, row == 'A' ? 1.5f : 1.1f);
    sensitivity.rows.push_back(r);
  }
  MonteCarloAnswer monte_carlo;
  monte_carlo.runs = 3;
  monte_carlo.results = results;
  monte_carlo.stats.assign(
      nr, {.mean = 2, .sd = 1, .p5 = 1, .p50 = 2, .p95 = 3, .min = 1, .max = 3, .runs = 3});
  for (std::size_t i = 0; i < monte_carlo.runs; ++i) {
    for (std::size_t r = 0; r < nr; ++r) monte_carlo.values.push_back(static_cast<float>(i + 1));
  }
  monte_carlo.stop.assign(monte_carlo.runs, 0);

  const struct {
    const char* study;
    std::string script;
    std::string block;          // the data of panel r: this followed by r
    std::string before, after;  // around "NAME [UNIT]" in the x axis's label
  } cases[] = {
      {"sensitivity", SensitivityScript(sensitivity), "$t", "change of ", " from 1"},
      {"Monte Carlo", MonteCarloScript(monte_carlo), "$h", "", ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.study);
    std::size_t panel = 0;
    bool labelled = false;  // the x axis of `panel` is set
    for (const std::string& line : Lines(t.script)) {
      if (const auto label = QuotedAfter(line, "set xlabel ")) {
        ASSERT_LT(panel, nr) << *label;
        ASSERT_TRUE(label->starts_with(t.before) && label->ends_with(t.after)) << *label;
        const auto [name, unit] = NameAndUnit(
            label->substr(t.before.size(), label->size() - t.before.size() - t.after.size()));
        EXPECT_EQ(name, results[panel]->name);
        ASSERT_NE(FindResult(name), nullptr) << name;
        EXPECT_EQ(unit, FindResult(name)->unit) << name;
        labelled = true;
      } else if (line.starts_with("plot ")) {
        EXPECT_TRUE(labelled) << "panel " << panel << " has no x axis";
        EXPECT_TRUE(line.starts_with("plot " + t.block + std::to_string(panel) + " "))
            << "panel " << panel << ": " << line.substr(0, 40);
        ++panel;
        labelled = false;
      }
    }
    EXPECT_EQ(panel, nr);
  }
}

// Runs `plot` on a thread of its own: one that has not come back by a
// deadline far past any limit here ends the test program, being stuck.
template <typename Plot>
std::string Within(Plot plot) {
  std::packaged_task<std::string()> task(plot);
  std::future<std::string> picture = task.get_future();
  std::thread(std::move(task)).detach();
  if (picture.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the plot has not come back";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return picture.get();
}

// A sensitivity of the example case to every input, for 128 results: a
// script and a picture each larger than a pipe holds.
class PlotProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<const ResultName*> results;
    for (const ResultName& r : AllResults()) {
      if (results.size() < 128) results.push_back(&r);
    }
    Engine engine;
    answer_ =
        new SensitivityAnswer(Sensitivity(ExampleCase(), engine, AllInputKeys(), 10, results));
  }
  static void TearDownTestSuite() {
    delete answer_;
    answer_ = nullptr;
  }

  // A fake gnuplot: a shell script in a folder of its own.
  std::string FakeGnuplot(const std::string& body) {
    std::string folder = ::testing::TempDir() + "plot_test_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) ADD_FAILURE() << "cannot make " << folder;
    folders_.push_back(folder);
    std::string path = folder + "/gnuplot";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  void TearDown() override {
    for (const std::string& folder : folders_) std::filesystem::remove_all(folder);
  }

  static SensitivityAnswer* answer_;

 private:
  std::vector<std::string> folders_;
};

SensitivityAnswer* PlotProgramTest::answer_ = nullptr;

TEST_F(PlotProgramTest, GnuplotDrawsASensitivityOfManyResults) {
  ASSERT_EQ(answer_->results.size(), 128u);
  ASSERT_GT(SensitivityScript(*answer_).size(), 65536u);
  const std::string svg = Within([] { return PlotSensitivity("s.svg", *answer_); });
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 80);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find(answer_->results.back()->name), std::string::npos);
  // 128 panels in one column would be taller than cairo draws an image or
  // a PDF reader opens a page: they go in three columns.
  EXPECT_NE(SensitivityScript(*answer_).find("set multiplot layout 43,3 columnsfirst"),
            std::string::npos);
  const std::string png = Within([] { return PlotSensitivity("s.png", *answer_); });
  ASSERT_GT(png.size(), 24u);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  auto big_endian = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<unsigned char>(png[i]);
    return v;
  };
  EXPECT_EQ(big_endian(16), 2700u);             // width
  EXPECT_EQ(big_endian(20), 80u + 43u * 320u);  // height
  const std::string pdf = Within([] { return PlotSensitivity("s.pdf", *answer_); });
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 20);
}

TEST_F(PlotProgramTest, SaysWhyAPlotFailed) {
  struct Case {
    std::string body;  // of the fake; "" for a program that is not there
    std::chrono::milliseconds limit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"exec sleep 100", 200ms, "gnuplot did not finish the plot within 0.2 s and was stopped"},
      {"sleep 100 & wait", 1000ms, "gnuplot did not finish the plot within 1 s and was stopped"},
      // Ends without reading its script: no SIGPIPE here.
      {"printf '\\n   \\n  no such terminal \\nmore\\n' >&2; exit 1", 60s,
       "gnuplot could not draw the plot: no such terminal"},
      {"exec 0<&-; echo '<svg/>'; sleep 0.1", 60s, "gnuplot could not draw the plot"},
      {"cat > /dev/null; exit 0", 60s, "gnuplot could not draw the plot"},
      {"cat > /dev/null; echo '<svg/>'; kill -SEGV $$", 60s, "gnuplot could not draw the plot"},
      {"", 60s,
       "cannot run gnuplot (the plots need it: apt-get install gnuplot-nox): No such file or "
       "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const PlotProgram program{
        c.body.empty() ? ::testing::TempDir() + "no-such-folder/gnuplot" : FakeGnuplot(c.body),
        c.limit};
    try {
      Within([&] { return PlotSensitivity("s.svg", *answer_, program); });
      ADD_FAILURE() << "no error";
    } catch (const StudyError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace

namespace {

// The lines of a script's data block `name`, without its ends; none when
// the script has no such block.
std::vector<std::string> Block(const std::string& script, const std::string& name) {
  std::vector<std::string> rows;
  const std::size_t start = script.find(name + " << EOD\n");
  if (start == std::string::npos) return rows;
  std::istringstream in(script.substr(start + name.size() + 8));
  for (std::string line; std::getline(in, line) && line != "EOD";) rows.push_back(line);
  return rows;
}

// The path of a search: a stopped run has no figures and is marked, each
// axis is named as the registry spells it (the name typed in another
// case), and a path with no stopped run draws no marks.
TEST(Plot, AnOptimisationDrawsItsPathWithTheStoppedRunsMarked) {
  OptimizeAnswer a;
  a.problem.objective = {"exhaust_o2_pct_3", true};
  a.starts = 3;
  a.best_start = 1;
  a.path = {{14.5, 0.25, false}, {0, kStoppedViolation, true}, {16.25, 0, false}};
  const std::string script = OptimizeScript(a);
  EXPECT_EQ(Block(script, "$path"),
            (std::vector<std::string>{"1 14.5 0.25", "2 ? ?", "3 16.25 0"}));
  EXPECT_EQ(Block(script, "$stopped"), std::vector<std::string>{"2"});
  for (const char* text :
       {"title 'Optimisation: maximised exhaust_O2_pct_3, the search of start 2 of 3",
        "set ylabel 'exhaust_O2_pct_3 [% vol]'", "multiplot layout 2,1"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  }
  std::size_t marked = 0;
  for (const std::string& line : Lines(script)) {
    if (line.starts_with("plot ")) {
      EXPECT_NE(line.find("$stopped using 1:(1) axes x1y2"), std::string::npos) << line;
      ++marked;
    }
  }
  EXPECT_EQ(marked, 2u);
  a.path = {{3, 0, false}};
  EXPECT_EQ(OptimizeScript(a).find("$stopped"), std::string::npos);
}

// A front: each point at (second, first) with its number; one with no
// point draws its axes and says why they are empty.
TEST(Plot, AFrontDrawsItsNumberedPointsAndSaysWhenThereAreNone) {
  FrontAnswer a;
  a.problem.objective = {"air.1", false};
  a.second = {"moisture_out_3", true};
  a.levels = 4;
  FrontPoint p;
  for (const auto& [first, second] : {std::pair{1000.0, 45.5}, {1500.0, 52.25}, {2250.0, 60.0}}) {
    p.objective = first;
    p.second = second;
    a.points.push_back(p);
  }
  const std::string script = FrontScript(a);
  EXPECT_EQ(Block(script, "$front"),
            (std::vector<std::string>{"45.5 1000 1", "52.25 1500 2", "60 2250 3"}));
  for (const char* text :
       {"set xlabel 'moisture_OUT_3 [%]'", "set ylabel 'air.1 [kg/day]'",
        "title 'Front: minimised air.1 against maximised moisture_OUT_3, 3 points of 4 levels'",
        "$front using 1:2:3 with labels"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  }
  a.points.clear();
  const std::string empty = FrontScript(a);
  EXPECT_TRUE(Block(empty, "$front").empty());
  EXPECT_NE(empty.find("'no point keeps the limits'"), std::string::npos) << empty;
}

}  // namespace
