// The forms of the global sensitivity and of the screening, from answers
// built by hand, the design taken when no input is named, and the texts
// of their option values.
#include "report/global_sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/plot.h"
#include "studies/overrides.h"
#include "studies/physical_ranges.h"
#include "studies/results.h"
#include "studies/sensitivity.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;
using namespace report;

// Stands for a number that could not be computed. NaN equals nothing, itself included, so the
// tests look at how each form writes it: an empty field in the CSV, null in the JSON, ? in the
// plot data.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Looks the form up by its name, so that the answers print it back as text: Uniform(50, 60) reads
// uniform(50,60) in the expected lines.
Distribution Uniform(double lo, double hi) {
  return MakeDistribution(FindDistributionForm("uniform"), {lo, hi});
}

// Three inputs and two results. For cooling_load_1, A1 ranks first by far
// while the ST intervals of waste.3 and B2 overlap; cooling_load_2 had no
// row go through (its numbers are none). Two runs stopped.
SobolAnswer SobolFixture() {
  SobolAnswer a;
  // The order asked, which the CSV and the plot data keep and the text does not. The dists, and
  // the first and total indices of a result, run parallel to it, so an input added here needs an
  // entry in each of them.
  a.request.inputs = {"waste.3", "A1", "B2"};
  a.request.dists = {Uniform(50, 60), Uniform(40, 50), Uniform(5, 7)};
  a.request.results = {"cooling_load_1", "cooling_load_2"};
  a.request.base = 256;
  a.request.seed = 7;
  SobolResult first;
  // Each triple is an index and the low and high ends of its interval: waste.3 has S1 0.1 within
  // [0.05, 0.15].
  first.first = {{0.1, 0.05, 0.15}, {0.6, 0.55, 0.65}, {0.05, 0.0, 0.1}};
  first.total = {{0.2, 0.12, 0.3}, {0.7, 0.66, 0.74}, {0.25, 0.15, 0.45}};
  first.mean = 1500;
  first.variance = 250;
  // One short of the base of 256, so that the heading has to tell the rows that went through from
  // the rows asked for.
  first.rows = 255;
  SobolResult none;
  // The vectors keep one entry per input even without a row, since the CSV and the JSON still list
  // the three inputs under this result.
  none.first.assign(3, {kNaN, kNaN, kNaN});
  none.total.assign(3, {kNaN, kNaN, kNaN});
  none.mean = none.variance = kNaN;
  a.results = {first, none};
  // The base times the number of inputs plus two: 256 x (3 + 2) = 1280, the count the heading
  // prints.
  a.runs = 256 * 5;
  a.stopped = 2;
  a.stopped_by = {{"water balance failed", 2}};
  return a;
}

// One result and two inputs whose mu* lie far apart, 3 and 40, with the larger one second, so that
// ranking has to change the order asked.
MorrisAnswer MorrisFixture() {
  MorrisAnswer a;
  a.request.inputs = {"waste.3", "A1"};
  a.request.dists = {Uniform(50, 60), Uniform(40, 50)};
  a.request.results = {"cooling_load_1"};
  a.request.trajectories = 5;
  a.request.seed = 3;
  // The fields are mu, mu*, sigma and the number of effects. The outer list runs over the results,
  // the inner one over the inputs. The mu of waste.3 is negative while its mu* is not, because mu*
  // averages absolute values; swapping the two would show.
  a.effects = {{{-2.5, 3, 1.5, 5}, {40, 40, 0.25, 4}}};
  // The trajectories times the number of inputs plus one: 5 x (2 + 1) = 15.
  a.runs = 15;
  a.stopped = 1;
  a.stopped_by = {{"air flow too small", 1}};
  return a;
}

// A newline at the end of the text gives no extra empty line here, which the tests that count
// lines or expect a given last line depend on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at any run of blanks, so column widths and padding do not matter to the tests. An
// interval counts as two fields: [0.66, 0.74] becomes "[0.66," and "0.74]".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The rows of a text table under the heading that starts with `heading`
// (its first field), up to the first line that is no row of ranks.
std::vector<std::vector<std::string>> TableAfter(const std::vector<std::string>& lines,
                                                 std::size_t from) {
  // `from` is the index of the line just above the first row, so the caller passes the line of
  // column names, not the title over it.
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = from + 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    // The test for an empty line must come first, since f[0] does not exist there. A row begins
    // with its rank, so a first field with anything but digits, such as NOTE:, ends the table.
    if (f.empty() || f[0].find_first_not_of("0123456789") != std::string::npos) break;
    rows.push_back(f);
  }
  return rows;
}

// The blanks at the start of a line count, so `start` must include the indentation, as in "
// NOTE:". Passing `from` skips the lines of earlier results.
std::size_t LineStarting(const std::vector<std::string>& lines, const std::string& start,
                         std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].starts_with(start)) return i;
  }
  // Marks the test as failed but does not end it; the value returned is then one past the last
  // index, not a line.
  ADD_FAILURE() << "no line starts with " << start;
  return lines.size();
}

TEST(SobolForms, TextRanksByTotalIndexAndSaysWhichOrderIsNotSettled) {
  const SobolAnswer a = SobolFixture();
  const std::string text = SobolText(a);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0],
            "SOBOL INDICES: base 256, 3 inputs, 1280 runs, 2 stopped, seed 7; intervals at 95 % "
            "from 1000 bootstrap resamples");
  EXPECT_EQ(lines[1], "INPUTS: waste.3 ~ uniform(50,60); A1 ~ uniform(40,50); B2 ~ uniform(5,7)");
  EXPECT_EQ(lines[2], "STOPPED: 2 of 1280 runs; 2 at water balance failed");

  const std::size_t heading = LineStarting(lines, "cooling_load_1 [kJ/day]: mean 1500");
  EXPECT_NE(lines[heading].find("255 of 256 rows"), std::string::npos) << lines[heading];
  // The line after the title holds the column names, hence heading + 1. The expected order tells
  // ranking by ST from ranking by S1: by S1, waste.3 (0.1) would come before B2 (0.05), but by ST
  // B2 (0.25) comes before waste.3 (0.2).
  const auto rows = TableAfter(lines, heading + 1);
  // rank, input, ST, [lo, hi], S1, [lo, hi]: the interval's fields split at its blank.
  const std::vector<std::vector<std::string>> want = {
      {"1", "A1", "0.7", "[0.66,", "0.74]", "0.6", "[0.55,", "0.65]"},
      {"2", "B2", "0.25", "[0.15,", "0.45]", "0.05", "[0,", "0.1]"},
      {"3", "waste.3", "0.2", "[0.12,", "0.3]", "0.1", "[0.05,", "0.15]"},
  };
  EXPECT_EQ(rows, want) << text;
  // B2 and waste.3 overlap; A1 stands apart from B2. The widest is B2's.
  const std::size_t note = LineStarting(lines, "  NOTE:", heading);
  // The intervals [0.15, 0.45] of B2 and [0.12, 0.3] of waste.3 share 0.15 to 0.3. The low end of
  // A1, 0.66, lies above the high end of B2, so that order is settled.
  EXPECT_NE(lines[note].find("B2 and waste.3:"), std::string::npos) << lines[note];
  EXPECT_EQ(lines[note].find("A1 and"), std::string::npos) << lines[note];
  // B2's interval is 0.3 wide against 0.18 for waste.3. The width of a sampling interval falls
  // with the square root of the number of rows, so half the width takes four times the base: 4 x
  // 256 = 1024.
  EXPECT_NE(lines[note].find("(B2's) narrows to half with --sobol 1024"), std::string::npos)
      << lines[note];

  // A result with no rows says so, and has no table and no note.
  const std::size_t empty = LineStarting(lines, "cooling_load_2 [kJ/day]: ");
  EXPECT_EQ(lines[empty], "cooling_load_2 [kJ/day]: no row of the base went through: no indices");
  // The sentence about the missing rows is the last line, which proves that neither a table nor a
  // note follows it.
  EXPECT_EQ(empty + 1, lines.size()) << text;
}

// Takes one answer through a series of changes, each building on what the last one left, so the
// steps cannot be reordered freely.
TEST(SobolForms, TheNoteAndTheHeadingFollowTheAnswer) {
  SobolAnswer a = SobolFixture();
  // The results and their names are parallel lists and have to shrink together.
  a.results.pop_back();
  a.request.results.pop_back();
  a.stopped = 0;
  a.stopped_by.clear();
  // Intervals apart: no note, and no line of stopped runs.
  a.results[0].total[2] = {0.4, 0.35, 0.45};
  std::string text = SobolText(a);
  EXPECT_EQ(text.find("NOTE"), std::string::npos) << text;
  EXPECT_EQ(text.find("STOPPED"), std::string::npos) << text;
  // Two inputs that both explain less than 1 % of the variance: their order is no finding.
  a.results[0].total[0] = {0.004, 0.001, 0.009};
  // The intervals overlap from 0.002 to 0.009, but both high ends stay under 0.01, so no note is
  // due.
  a.results[0].total[2] = {0.003, 0.002, 0.0095};
  text = SobolText(a);
  EXPECT_EQ(text.find("NOTE"), std::string::npos) << text;
  // Only the high end moves, from 0.0095 to 0.0105, while the index stays at 0.003. The note
  // appears, so it is the end of the interval that is held against 1 %, not the index itself.
  a.results[0].total[2] = {0.003, 0.002, 0.0105};
  EXPECT_NE(SobolText(a).find("NOTE: the ST intervals overlap for waste.3 and B2:"),
            std::string::npos)
      << SobolText(a);
  // Gives waste.3 its first interval back, so that it overlaps B2 again and the note under test is
  // written at all.
  a.results[0].total[0] = {0.2, 0.12, 0.3};
  // A base whose fourfold passes the largest says so rather than name an N that cannot be.
  a.results[0].total[2] = {0.25, 0.15, 0.45};
  a.request.base = kMaxSobolBase;
  text = SobolText(a, true);
  EXPECT_NE(text.find("4 times the base, " + std::to_string(4 * kMaxSobolBase) +
                      ", beyond the largest, " + std::to_string(kMaxSobolBase)),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("--sobol"), std::string::npos) << text;
  // No run is stopped any more, but the inputs still follow the heading directly, at index 1. The
  // true passed to SobolText is what adds the words on the default design.
  EXPECT_NE(Lines(text)[1].find("INPUTS (" + DefaultDesignText() + "):"), std::string::npos);
  // A result that does not vary has no indices, which the text and the picture say.
  {
    // A copy, because the pairs below need the indices that are wiped out here.
    SobolAnswer still = a;
    // Sobol indices are shares of the variance, so a variance of 0 leaves nothing to divide. This
    // differs from a result without rows: the mean and the row count are still known and printed.
    still.results[0].variance = 0;
    still.results[0].first.assign(3, {kNaN, kNaN, kNaN});
    still.results[0].total.assign(3, {kNaN, kNaN, kNaN});
    const std::vector<std::string> l = Lines(SobolText(still));
    ASSERT_EQ(l.size(), 5u) << SobolText(still);
    EXPECT_EQ(l[3], "cooling_load_1 [kJ/day]: mean 1500, variance 0, 255 of 1048576 rows");
    EXPECT_EQ(l[4], "  no indices: the result does not vary over the rows");
    EXPECT_NE(SobolScript(still).find("set label 1 'the result does not vary'"), std::string::npos);
  }
  // Pairs asked for get their second-order table.
  a.request.second_order = {0, 2};
  a.results[0].second = {{0.03, -0.01, 0.07}};
  text = SobolText(a);
  const std::vector<std::string> lines = Lines(text);
  const std::size_t pair = LineStarting(lines, "  pair");
  ASSERT_LT(pair + 1, lines.size());
  // The estimate may have an interval that reaches below 0, and the low end is printed as it is,
  // not cut at 0.
  EXPECT_EQ(Fields(lines[pair + 1]),
            (std::vector<std::string>{"waste.3,B2", "0.03", "[-0.01,", "0.07]"}));
}

TEST(SobolForms, CsvHasARowPerResultAndInputInTheOrderAsked) {
  // The rows follow the order asked, not the rank. A result without rows keeps its lines, with six
  // empty fields after the input, so the table stays rectangular.
  EXPECT_EQ(SobolCsv(SobolFixture()),
            "result,input,S1,S1_lo,S1_hi,ST,ST_lo,ST_hi\n"
            "cooling_load_1,waste.3,0.1,0.05,0.15,0.2,0.12,0.3\n"
            "cooling_load_1,A1,0.6,0.55,0.65,0.7,0.66,0.74\n"
            "cooling_load_1,B2,0.05,0,0.1,0.25,0.15,0.45\n"
            "cooling_load_2,waste.3,,,,,,\n"
            "cooling_load_2,A1,,,,,,\n"
            "cooling_load_2,B2,,,,,,\n");
}

TEST(SobolForms, JsonCarriesTheDesignEachIndexAndItsInterval) {
  SobolAnswer a = SobolFixture();
  nlohmann::json j = nlohmann::json::parse(SobolJson(a));
  ASSERT_EQ(j.size(), 1u);
  const nlohmann::json& s = j.at("sobol");
  EXPECT_EQ(s.at("base"), 256);
  EXPECT_EQ(s.at("seed"), 7);
  EXPECT_EQ(s.at("runs"), 1280);
  EXPECT_EQ(s.at("stopped"), 2);
  EXPECT_EQ(s.at("stopped_by"), (nlohmann::json{{"water balance failed", 2}}));
  EXPECT_EQ(s.at("bootstrap"), 1000);
  // Read back as a float and compared within a few units in the last place, so the test does not
  // hang on how many digits the JSON carries.
  EXPECT_FLOAT_EQ(s.at("level").get<float>(), 0.95f);
  EXPECT_EQ(s.at("inputs")[1], (nlohmann::json{{"key", "A1"}, {"dist", "uniform(40,50)"}}));
  const nlohmann::json& r = s.at("results").at("cooling_load_1");
  EXPECT_FLOAT_EQ(r.at("mean").get<float>(), 1500);
  EXPECT_FLOAT_EQ(r.at("variance").get<float>(), 250);
  EXPECT_EQ(r.at("rows"), 255);
  const nlohmann::json& b2 = r.at("indices").at("B2");
  EXPECT_FLOAT_EQ(b2.at("S1").get<float>(), 0.05f);
  EXPECT_FLOAT_EQ(b2.at("S1_interval")[1].get<float>(), 0.1f);
  EXPECT_FLOAT_EQ(b2.at("ST").get<float>(), 0.25f);
  EXPECT_FLOAT_EQ(b2.at("ST_interval")[0].get<float>(), 0.15f);
  EXPECT_FLOAT_EQ(b2.at("ST_interval")[1].get<float>(), 0.45f);
  // With no pairs asked for, the key is absent rather than present and empty.
  EXPECT_FALSE(r.contains("second"));
  const nlohmann::json& none = s.at("results").at("cooling_load_2");
  // JSON has no NaN, so a missing number is written as null. The keys stay, down to both ends of
  // an interval.
  EXPECT_TRUE(none.at("mean").is_null());
  EXPECT_TRUE(none.at("indices").at("A1").at("ST_interval")[0].is_null());

  a.request.second_order = {0, 1, 2};
  // Three inputs give three pairs, in the order (0,1), (0,2), (1,2). Hence 0.03 below belongs to
  // A1,B2, and the high end 0.04 to waste.3,B2.
  a.results[0].second = {{0.01, 0, 0.02}, {0.02, 0, 0.04}, {0.03, 0, 0.06}};
  a.results[1].second.assign(3, {kNaN, kNaN, kNaN});
  // This replaces the tree that s, r, b2 and none refer to, so none of them may be used from here
  // on.
  j = nlohmann::json::parse(SobolJson(a));
  const nlohmann::json& second = j.at("sobol").at("results").at("cooling_load_1").at("second");
  ASSERT_EQ(second.size(), 3u);
  EXPECT_FLOAT_EQ(second.at("A1,B2").at("S2").get<float>(), 0.03f);
  EXPECT_FLOAT_EQ(second.at("waste.3,B2").at("S2_interval")[1].get<float>(), 0.04f);
}

TEST(SobolForms, WriteSobolWritesEachForm) {
  const SobolAnswer a = SobolFixture();
  for (const auto& [form, want] :
       {std::pair{Form::kText, SobolText(a, true)}, std::pair{Form::kCsv, SobolCsv(a)},
        std::pair{Form::kJson, SobolJson(a)}}) {
    // WriteSobol has to give exactly what the function of that form returns. The flag for the
    // default design must reach the text; the CSV and the JSON functions are called without one.
    std::ostringstream out;
    WriteSobol(out, a, form, true);
    EXPECT_EQ(out.str(), want);
  }
}

TEST(MorrisForms, EachFormCarriesEveryEffect) {
  const MorrisAnswer a = MorrisFixture();
  const std::vector<std::string> lines = Lines(MorrisText(a));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "MORRIS SCREENING: 5 trajectories on 4 levels, 2 inputs, 15 runs, 1 stopped, seed 3; "
            "effects per the whole grid of each input");
  EXPECT_EQ(lines[2], "STOPPED: 1 of 15 runs; 1 at air flow too small");
  const std::size_t heading = LineStarting(lines, "  rank");
  EXPECT_EQ(Fields(lines[heading]),
            (std::vector<std::string>{"rank", "input", "mu*", "mu", "sigma", "effects"}));
  // The rank follows mu*, 40 before 3, so A1 comes first. The text puts mu* ahead of mu, while the
  // CSV below has mu first and keeps the order asked.
  EXPECT_EQ(TableAfter(lines, heading),
            (std::vector<std::vector<std::string>>{{"1", "A1", "40", "40", "0.25", "4"},
                                                   {"2", "waste.3", "3", "-2.5", "1.5", "5"}}));

  EXPECT_EQ(MorrisCsv(a),
            "result,input,mu,mu_star,sigma,effects\n"
            "cooling_load_1,waste.3,-2.5,3,1.5,5\n"
            "cooling_load_1,A1,40,40,0.25,4\n");

  const nlohmann::json m = nlohmann::json::parse(MorrisJson(a)).at("morris");
  EXPECT_EQ(m.at("trajectories"), 5);
  EXPECT_EQ(m.at("levels"), 4);
  EXPECT_EQ(m.at("seed"), 3);
  EXPECT_EQ(m.at("runs"), 15);
  EXPECT_EQ(m.at("stopped"), 1);
  EXPECT_EQ(m.at("stopped_by"), (nlohmann::json{{"air flow too small", 1}}));
  EXPECT_EQ(m.at("inputs")[0], (nlohmann::json{{"key", "waste.3"}, {"dist", "uniform(50,60)"}}));
  const nlohmann::json& w = m.at("results").at("cooling_load_1").at("waste.3");
  EXPECT_FLOAT_EQ(w.at("mu").get<float>(), -2.5f);
  EXPECT_FLOAT_EQ(w.at("mu_star").get<float>(), 3);
  EXPECT_FLOAT_EQ(w.at("sigma").get<float>(), 1.5f);
  EXPECT_EQ(w.at("effects"), 5);

  for (const auto& [form, want] :
       {std::pair{Form::kText, MorrisText(a, true)}, std::pair{Form::kCsv, MorrisCsv(a)},
        std::pair{Form::kJson, MorrisJson(a)}}) {
    std::ostringstream out;
    WriteMorris(out, a, form, true);
    EXPECT_EQ(out.str(), want);
  }
}

TEST(DefaultDesign, EveryInputNotZeroWithinATenthOrFiveKelvin) {
  casedata::Case c = study_testing::ExampleCase();
  // waste.3 below 0 cannot be: its design is left whole. air.3 and waste.4
  // near their largest are cut there; B1 is not.
  ApplySettings(c, {{FindKey("A1"), 50},
                    {FindKey("waste.3"), -20},
                    {FindKey("B2"), 0},
                    {FindKey("air.3"), 0.95f},
                    {FindKey("waste.4"), 95},
                    {FindKey("B1"), 0.5f}});
  const std::vector<VaryInput> design = DefaultDesign(c);
  std::size_t not_zero = 0;
  // Counts the inputs that are not zero independently of DefaultDesign, so an input left out or
  // added by it changes the size.
  for (const InputKey& key : AllInputKeys()) not_zero += InputValue(c, key) != 0 ? 1 : 0;
  ASSERT_EQ(design.size(), not_zero);
  // Guards the loop below, which would pass without checking anything if the design were empty.
  ASSERT_GT(not_zero, 3u);
  for (const VaryInput& v : design) {
    // Widened to double before the tenth is taken, so that the expected ends are worked out in
    // double, like those of the distribution.
    const double value = static_cast<double>(InputValue(c, v.key));
    ASSERT_NE(value, 0) << v.key.Name();
    ASSERT_EQ(v.dist.kind, Distribution::Kind::kUniform) << v.key.Name();
    const double half = IsTemperature(v.key) ? 5 : 0.1 * std::abs(value);
    const InputRange range = RangeOf(v.key);
    // Ends are cut to the physical range only if the value itself lies in it. For waste.3 at -20,
    // cutting the low end up to 0 would put it above the high end, -18.
    const bool holds = range.Holds(static_cast<float>(value));
    EXPECT_DOUBLE_EQ(v.dist.p[0],
                     holds && range.min ? std::max(*range.min, value - half) : value - half)
        << v.key.Name();
    EXPECT_DOUBLE_EQ(v.dist.p[1],
                     holds && range.max ? std::min(*range.max, value + half) : value + half)
        << v.key.Name();
  }
  // Gives the distribution of a named input as text, or "absent" if the design has no entry for
  // it, so that one comparison covers both.
  const auto find = [&](const char* name) {
    for (const VaryInput& v : design) {
      if (v.key == FindKey(name)) return v.dist.Text();
    }
    return std::string("absent");
  };
  EXPECT_EQ(find("A1"), "uniform(45,55)");         // a temperature
  EXPECT_EQ(find("waste.3"), "uniform(-22,-18)");  // below 0: a tenth of its size
  EXPECT_EQ(find("B2"), "absent");
  // A tenth of 0.95 is 0.095, which gives 0.855 to 1.045, and the high end is cut to 1. In the
  // same way waste.4 gets 95 + 9.5 = 104.5, cut to 100.
  EXPECT_EQ(find("air.3"), "uniform(0.855,1)");
  EXPECT_EQ(find("waste.4"), "uniform(85.5,100)");
  EXPECT_EQ(find("B1"), "uniform(0.45,0.55)");
  // Not among the settings above, so its value comes from the example case: 7000, with a tenth,
  // 700, on either side.
  EXPECT_EQ(find("air.1"), "uniform(6300,7700)");
}

TEST(GlobalOptionTexts, CountsAreWholeNumbersWithinTheirRange) {
  struct Case {
    bool sobol;
    const char* text;
    std::size_t want;  // 0: refused
  };
  // Both ends of each range are tried along with the numbers just outside them. "017" has to be
  // read as 17, not as octal 15, and "1e3" is refused although it would denote a whole number.
  const Case cases[] = {
      {true, "2", 2},       {true, "1048576", 1048576}, {true, "017", 17}, {true, "1", 0},
      {true, "1048577", 0}, {true, "1e3", 0},           {true, "", 0},     {true, "-4", 0},
      {false, "1", 1},      {false, "100000", 100000},  {false, "0", 0},   {false, "100001", 0},
      {false, "ten", 0},
  };
  // As a value of a request, the same counts, and the reason names the value.
  const auto value = [](const Case& c) {
    return c.sobol ? ParseSobolBaseValue(c.text, "base")
                   : ParseMorrisTrajectoriesValue(c.text, "trajectories");
  };
  for (const Case& c : cases) {
    const char* option = c.sobol ? "--sobol " : "--morris ";
    if (c.want != 0) {
      EXPECT_EQ(c.sobol ? ParseSobolBase(c.text) : ParseMorrisTrajectories(c.text), c.want)
          << c.text;
      EXPECT_EQ(value(c), c.want) << c.text;
      continue;
    }
    try {
      (void)value(c);
      // Reached only if the parser did not throw; without it a wrongly accepted count would pass
      // unnoticed.
      ADD_FAILURE() << c.text << " taken as a value";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.sobol
                                           ? "base must be a whole number from 2 to 1048576, in "
                                             "decimal digits"
                                           : "trajectories must be a whole number from 1 to "
                                             "100000, in decimal digits");
    }
    try {
      (void)(c.sobol ? ParseSobolBase(c.text) : ParseMorrisTrajectories(c.text));
      ADD_FAILURE() << option << c.text << " taken";
    } catch (const InputError& e) {
      // The option's message quotes the text as given, as in "--morris ten: R must be a whole
      // number from 1 to 100000, in decimal digits", while the message for a request value names
      // the field alone.
      EXPECT_EQ(std::string(e.what()), std::string(option) + c.text + ": " +
                                           (c.sobol ? "N must be a whole number from 2 to 1048576"
                                                    : "R must be a whole number from 1 to 100000") +
                                           ", in decimal digits");
    }
  }
}

TEST(GlobalPlots, ScriptsDrawEachInputWithItsIndicesOrEffects) {
  // Each data row holds a position, the name, S1 with its ends, and ST with its ends. Columns 3 to
  // 5 are therefore drawn 0.2 left of the position and 6 to 8 as much to the right, which keeps
  // the two bars of an input apart. Missing numbers become ?.
  const std::string sobol = SobolScript(SobolFixture());
  for (const char* text :
       {"multiplot layout 2,1",
        "$s0 << EOD\n0 waste.3 0.1 0.05 0.15 0.2 0.12 0.3\n1 A1 0.6 0.55 "
        "0.65 0.7 0.66 0.74\n2 B2 0.05 0 0.1 0.25 0.15 0.45\nEOD\n",
        "$s1 << EOD\n0 waste.3 ? ? ? ? ? ?\n", "title 'cooling_load_1 [kJ/day]: 255 of 256 rows'",
        "using ($1-0.2):3:4:5 with yerrorbars", "using ($1+0.2):6:7:8 with yerrorbars", "xtic(2)",
        "set label 1 'no row went through'"}) {
    EXPECT_NE(sobol.find(text), std::string::npos) << text << "\n" << sobol;
  }
  // The columns are mu*, sigma and the name, so waste.3 sits at 3, not at its mu of -2.5.
  const std::string morris = MorrisScript(MorrisFixture());
  for (const char* text :
       {"$m0 << EOD\n3 1.5 waste.3\n40 0.25 A1\nEOD\n", "using 1:2:3 with labels",
        "set ylabel 'sigma'", "set title 'cooling_load_1 [kJ/day]'\n"}) {
    EXPECT_NE(morris.find(text), std::string::npos) << text << "\n" << morris;
  }
  // A point beside one of larger mu* and a point at the origin are drawn
  // without a name, which would be written over another; the title counts them.
  MorrisAnswer crowded = MorrisFixture();
  crowded.request.inputs = {"waste.3", "A1", "B1", "C1"};
  // Adds two more distributions to the two of the fixture, matching the two names added above and
  // the two effects pushed below.
  crowded.request.dists.resize(4, Uniform(0, 1));
  // Close to A1 at (40, 0.25) and of smaller mu*, so this point is the one that loses its name;
  // the next, at the origin, is the second that the title counts.
  crowded.effects[0].push_back({39, 39, 0.3, 5});
  crowded.effects[0].push_back({0, 0, 0, 5});
  const std::string names = MorrisScript(crowded);
  for (const char* text :
       {"$m0 << EOD\n3 1.5 waste.3\n40 0.25 A1\n39 0.3 \"\"\n0 0 \"\"\nEOD\n",
        "set title 'cooling_load_1 [kJ/day]; 2 of 4 inputs unnamed (near 0, or crowded)'"}) {
    EXPECT_NE(names.find(text), std::string::npos) << text << "\n" << names;
  }
  // No effect went through: an empty panel that says so, which gnuplot draws.
  MorrisAnswer none = MorrisFixture();
  for (MorrisEffect& e : none.effects[0]) e = {kNaN, kNaN, kNaN, 0};
  const std::string empty = MorrisScript(none);
  for (const char* text : {"set title 'cooling_load_1 [kJ/day]'\n",
                           "set label 1 'no effect went through'", "plot 2 notitle\n"}) {
    EXPECT_NE(empty.find(text), std::string::npos) << text << "\n" << empty;
  }
  EXPECT_EQ(empty.find("with points"), std::string::npos) << empty;
}

}  // namespace
