// The studies on the example case: names for every result, inverse solves
// checked by running their answers, the sensitivity's steps and order, and a
// Monte Carlo that gives the same draws for the same seed.
#include "tambro-report/studies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "simulation/balance.h"
#include "tambro-report/plot.h"
#include "tambro-report/report_csv.h"
#include "tambro-report/results.h"
#include "tambro-report/study_report.h"
#include "tests/tambro-report/report_test_support.h"

namespace {

using namespace tambro_report;
using report_testing::ExampleCase;
using report_testing::FloatOf;
using report_testing::ParseCsv;

// The reference is to the entry FindResult points at, not a copy, so two lookups of one name can
// be compared by address.
const ResultName& Result(std::string_view name) {
  const ResultName* r = FindResult(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}

// RunCase answers with an empty string when the run went through and with the reason when it
// stopped. The returned case carries the inputs and the results side by side, which is why Read
// needs nothing else.
casedata::Case RunExample(Engine& engine) {
  casedata::Case c = ExampleCase();
  EXPECT_EQ(RunCase(c, engine), "");
  return c;
}

// Walks the CSV report row by row, builds the result name each row should have, and compares the
// two values. The second half checks the list of names itself.
TEST(Results, EveryCellOfTheCsvReportHasANameWithTheSameValue) {
  Engine engine;
  const casedata::Case c = RunExample(engine);
  std::ostringstream csv;
  WriteCsvReport(csv, c);
  // The result rows of the CSV use the balance's own field names.
  const std::pair<std::string, std::string> renamed[] = {
      {"CoolingLoad", "cooling_load"},         {"OrganicsDecomposed", "organics_oxidised"},
      {"O2Consumed", "o2_consumed"},           {"Co2Produced", "co2_formed"},
      {"WaterProduced", "water_formed"},       {"AirEnthalpyIn", "air_enthalpy_in"},
      {"SolidHeatChange", "solid_heat_change"}};
  int checked = 0;
  for (const auto& row : ParseCsv(csv.str())) {
    // The header row has the word compartment in its first column, where the other rows have the
    // compartment's number.
    if (row[0] == "compartment") continue;
    std::string name;
    if (row[1] == "result") {
      for (const auto& [field, result] : renamed) {
        if (row[2] == field) name = result + "_" + row[0];
      }
      // A result row whose field is not in the table above has no name to look up. It is passed
      // over and not counted.
      if (name.empty()) continue;
    } else {
      // Table rows put the compartment first, but names end with it: a row of compartment 1 with
      // solid, water and OUT becomes solid_water_OUT_1.
      name = row[1] + "_" + row[2] + "_" + row[3] + "_" + row[0];
    }
    SCOPED_TRACE(name);
    // Exact equality, so the CSV must print enough digits for each float to be read back
    // unchanged.
    EXPECT_EQ(Result(name).Read(c), FloatOf(row[4]).value());
    ++checked;
  }
  // 237 rows, 79 for each of three compartments; the 7 are the renamed result fields. Without this
  // count the loop would also pass if rows went missing or were all skipped. Adding a column or a
  // renamed field to the report means changing it.
  EXPECT_EQ(checked, 3 * (9 * 3 + 15 * 3 + 7));

  std::set<std::string> names;
  for (const ResultName& r : AllResults()) {
    // The second member of what insert returns is false when the name is already in the set, so
    // this catches duplicates.
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    EXPECT_FALSE(r.unit.empty()) << r.name;
    EXPECT_FALSE(r.meaning.empty()) << r.name;
  }
}

TEST(Results, DerivedFiguresFollowFromTheTables) {
  Engine engine;
  const casedata::Case c = RunExample(engine);
  // Compartments are numbered from 1, both in the names and in the arrays of the case, so k serves
  // as suffix and as index.
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    const double water = Result("solid_water_OUT_" + n).Read(c);
    const double total = Result("solid_total_mass_OUT_" + n).Read(c);
    // The ratio is worked in double and narrowed once at the end. EXPECT_FLOAT_EQ then allows four
    // units in the last place for a different order of rounding.
    EXPECT_FLOAT_EQ(Result("moisture_OUT_" + n).Read(c), static_cast<float>(100 * water / total));
    EXPECT_FLOAT_EQ(Result("exhaust_CO2_pct_" + n).Read(c), c.GasMoleFraction.CO2[k] * 100);
    EXPECT_FLOAT_EQ(Result("water_uptake_" + n).Read(c),
                    Result("air_H2O_OUT_" + n).Read(c) - Result("air_H2O_IN_" + n).Read(c));
  }
  // The exhaust of each compartment holds the CO2 set for it.
  EXPECT_NEAR(Result("exhaust_CO2_pct_1").Read(c), c.Co2Content[1], 1e-4);
  // Lookup ignores case and gives the very same entry, hence the comparison of addresses. An
  // unknown name gives a null pointer rather than an error.
  EXPECT_EQ(FindResult("COOLING_LOAD_1"), &Result("cooling_load_1"));
  EXPECT_EQ(FindResult("no_such_result"), nullptr);
}

// The float adjacent to v in the direction of toward, or v itself if the two are equal.
float Next(float v, float toward) {
  return std::nextafter(v, toward);
}

// With one input, the answer is held to the resolution of a float: the test steps to the floats on
// both sides of it and runs the case there.
TEST(Solve, OneInputGivesTheFloatWhoseRunComesClosest) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const SolveAnswer a =
      Solve(c, engine, {ParseSolveInput("B3=0:10")}, {ParseSolveTarget("cooling_load_3=0")});
  ASSERT_EQ(a.found.size(), 1u);
  EXPECT_EQ(c.Co2Content[3], a.found[0]) << "the case is left with the answer";
  EXPECT_EQ(a.reached[0], c.CompartmentResults[3].CoolingLoad);
  // The residual is the reached value less the target. With a target of 0 the two are equal.
  EXPECT_EQ(a.residual[0], static_cast<double>(a.reached[0]));
  // Its neighbouring floats come no closer, and the load changes sign
  // across them.
  const auto load_at = [&](float b3) {
    // Starts from a fresh example each time, so only B3 differs from the case that was solved and
    // nothing carries over from its results.
    casedata::Case other = ExampleCase();
    other.Co2Content[3] = b3;
    EXPECT_EQ(RunCase(other, engine), "");
    return other.CompartmentResults[3].CoolingLoad;
  };
  // 0 and 10 are the ends of the bracket, used here only as directions: the next float down and
  // the next float up.
  const float below = load_at(Next(a.found[0], 0));
  const float above = load_at(Next(a.found[0], 10));
  EXPECT_LE(std::fabs(a.residual[0]), std::fabs(below));
  EXPECT_LE(std::fabs(a.residual[0]), std::fabs(above));
  // Either direction of crossing will do, and a neighbour may itself be exactly zero.
  EXPECT_TRUE((below <= 0 && above >= 0) || (below >= 0 && above <= 0)) << below << " " << above;
  // Bounds the cost of the search, so a change that still finds the root but needs many more runs
  // shows up here.
  EXPECT_LT(a.runs, 60u);
}

TEST(Solve, ThreeInputsTogetherMeetThreeTargets) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const SolveAnswer a =
      Solve(c, engine,
            {ParseSolveInput("B3=0:10"), ParseSolveInput("A1=30:65"), ParseSolveInput("B2=0:10")},
            {ParseSolveTarget("cooling_load_3=0"), ParseSolveTarget("moisture_OUT_3=55"),
             ParseSolveTarget("cooling_load_2=0")});
  // Run again from the file with the answer: the same results, within the
  // stated residuals of their targets.
  casedata::Case again = ExampleCase();
  // The answers stand in the order the inputs were given (B3, A1, B2), not sorted by key. The
  // reached values and residuals likewise follow the order of the targets.
  again.Co2Content[3] = a.found[0];
  again.InsideTemp[1] = a.found[1];
  again.Co2Content[2] = a.found[2];
  ASSERT_EQ(RunCase(again, engine), "");
  // Equal to the last bit, not merely close: the outcome of a run may depend only on its inputs,
  // not on the runs the search made before it on the same engine.
  EXPECT_EQ(again.CompartmentResults[3].CoolingLoad, a.reached[0]);
  EXPECT_EQ(Result("moisture_OUT_3").Read(again), a.reached[1]);
  EXPECT_EQ(again.CompartmentResults[2].CoolingLoad, a.reached[2]);
  EXPECT_LT(std::fabs(a.residual[0]), 10.0);  // of a load of millions of kJ/day
  EXPECT_LT(std::fabs(a.residual[1]), 1e-3);
  EXPECT_LT(std::fabs(a.residual[2]), 10.0);
  EXPECT_EQ(a.start, 0u) << "found from the middle of the brackets";
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(a.found[i], a.inputs[i].lo);
    EXPECT_LE(a.found[i], a.inputs[i].hi);
  }
}

// Powell's method from the middle of the brackets finds no solution in
// these: the first leaves the bracket of D1, the second's middle (A1 = 105 C)
// does not run. Later starts do, and the first of them that converges gives
// the answer for any number of jobs.
TEST(Solve, LaterStartsFindWhatTheMiddleOneMisses) {
  // Each entry pairs two inputs with two targets, the moisture first and the load second. The
  // tolerances on the residuals below rely on that order.
  const struct {
    std::vector<const char*> inputs, targets;
  } cases[] = {
      {{"A1=20:95", "D1=0:3000"}, {"moisture_OUT_3=55", "cooling_load_1=0"}},
      {{"A1=0:210", "B3=0:10"}, {"moisture_OUT_3=55", "cooling_load_3=0"}},
  };
  Engine engine;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.inputs[0]);
    std::vector<SolveInput> inputs;
    std::vector<SolveTarget> targets;
    for (const char* text : t.inputs) inputs.push_back(ParseSolveInput(text));
    for (const char* text : t.targets) targets.push_back(ParseSolveTarget(text));
    casedata::Case c = ExampleCase();
    const SolveAnswer a = Solve(c, engine, inputs, targets);
    // Start 0 is the middle of the brackets, so a larger number shows that a later start gave the
    // answer.
    EXPECT_GT(a.start, 0u);
    // The answer run again from the file reaches the targets.
    casedata::Case again = ExampleCase();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_GE(a.found[i], inputs[i].lo);
      EXPECT_LE(a.found[i], inputs[i].hi);
      // InputCell gives write access to the cell a key names, so the loop works for whichever
      // inputs an entry has.
      InputCell(again, inputs[i].key) = a.found[i];
    }
    ASSERT_EQ(RunCase(again, engine), "");
    EXPECT_EQ(targets[0].result->Read(again), a.reached[0]);
    EXPECT_EQ(targets[1].result->Read(again), a.reached[1]);
    EXPECT_LT(std::fabs(a.residual[0]), 1e-3);  // moisture, %
    EXPECT_LT(std::fabs(a.residual[1]), 10.0);  // a load of millions of kJ/day
    // The start and the count of runs must agree as well as the answer, so how the starts are
    // shared among jobs must not show in either.
    for (std::size_t jobs : {2, 3, 7}) {
      SCOPED_TRACE(jobs);
      casedata::Case other = ExampleCase();
      const SolveAnswer b = Solve(other, engine, inputs, targets, jobs);
      EXPECT_EQ(b.found, a.found);
      EXPECT_EQ(b.reached, a.reached);
      EXPECT_EQ(b.start, a.start);
      EXPECT_EQ(b.runs, a.runs);
    }
  }
}

TEST(Solve, SaysWhatFailed) {
  Engine engine;
  struct Case {
    const char* input;
    const char* target;
    const char* message;
  };
  // The same target has a root in 0:10, as the first Solve test shows, so the bracket 3:10 fails
  // because it begins above that root. In the second entry the run at the lower end, air.1=0,
  // stops; the message must name that input value as well as the run's own reason.
  const Case cases[] = {
      {"B3=3:10", "cooling_load_3=0", "no root in the bracket: cooling_load_3 is "},
      {"air.1=0:7000", "cooling_load_3=0",
       "a run inside the search stopped at air.1=0: Division by zero"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.input);
    casedata::Case c = ExampleCase();
    try {
      Solve(c, engine, {ParseSolveInput(t.input)}, {ParseSolveTarget(t.target)});
      // Reached only if Solve returned normally, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const StudyError& e) {
      // rfind with position 0 can match only at the very beginning, so this tests for a prefix.
      // The rest of the message holds figures that are not pinned down.
      EXPECT_EQ(std::string(e.what()).rfind(t.message, 0), 0u) << e.what();
    }
  }
}

TEST(Solve, SeveralInputsStayWithinTheirBrackets) {
  Engine engine;
  casedata::Case c = ExampleCase();
  // Moisture 55 % needs an exhaust above 56 C: not in 30 to 40.
  try {
    Solve(c, engine, {ParseSolveInput("A1=30:40"), ParseSolveInput("B3=0:10")},
          {ParseSolveTarget("moisture_OUT_3=55"), ParseSolveTarget("cooling_load_3=0")});
    ADD_FAILURE() << "no error";
  } catch (const StudyError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "no solution within the brackets: the search left A1=30:40 (for ", 0),
              0u)
        << e.what();
    // The error comes only after the further starts have failed too, and their number is part of
    // the text. Changing how many starts are tried means changing this line.
    EXPECT_TRUE(std::string(e.what()).ends_with("; nor from 8 other starts within the brackets"))
        << e.what();
  }
}

// Asks for a 10 % step and checks what each kind of input makes of it. Amounts move by a tenth of
// their value: 7000 goes to 6300 and 7700. Temperatures move by 5 degrees whatever the percentage:
// 20 goes to 15 and 25, not 18 and 22. An input at 0 has no tenth to take, so its low side stays
// at 0 and only the high side moves, as with C1 to 700 and D2 to 300.
TEST(Sensitivity, StepsFollowTheKindOfInput) {
  const casedata::Case c = ExampleCase();
  struct Step {
    const char* key;
    float low, high;
  };
  // The example: air.1 7000, air.2 20 C, A1 40 C, B1 5, C1 0 (bypass), D1 100
  // and D2 0 (water added), waste.3 58 %, air.3 0.6.
  const Step steps[] = {
      {"air.1", 6300, 7700},   {"air.2", 15, 25}, {"A1", 35, 45}, {"B1", 4.5f, 5.5f},
      {"C1", 0, 700},          {"D1", 90, 110},   {"D2", 0, 300}, {"waste.3", 52.2f, 63.8f},
      {"air.3", 0.54f, 0.66f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    const SensitivityStep step = StepOf(c, ParseKey(s.key, "test"), 10);
    EXPECT_FLOAT_EQ(step.low, s.low);
    EXPECT_FLOAT_EQ(step.high, s.high);
  }
}

TEST(Sensitivity, RanksTheInputsByEffectAndKeepsRunsThatStopped) {
  Engine engine;
  casedata::Case c = ExampleCase();
  c.InsideTemp[3] = 97;  // 5 K more is saturated air above 100 C: that run stops
  const SensitivityAnswer a =
      Sensitivity(c, engine, AllInputKeys(), 10, {FindResult("cooling_load_3")});
  ASSERT_EQ(a.rows.size(), AllInputKeys().size());
  // One run of the case as it stands, then a low and a high run for each input. Runs that stop are
  // counted as well.
  EXPECT_EQ(a.runs, 1 + 2 * a.rows.size());
  const std::vector<std::size_t> order = a.Order(0);
  double previous = std::numeric_limits<double>::infinity();
  for (std::size_t i : order) {
    const SensitivityRow& row = a.rows[i];
    // A row with a stopped run has no effect to compare, since a missing value would make the
    // difference NaN and any comparison with it false.
    if (!row.low_error.empty() || !row.high_error.empty()) continue;
    // The effect of an input is the larger of its two departures from the base, whichever way they
    // go. Equal effects may stand in either order.
    const double effect =
        std::max(std::fabs(static_cast<double>(row.low[0]) - static_cast<double>(a.base[0])),
                 std::fabs(static_cast<double>(row.high[0]) - static_cast<double>(a.base[0])));
    EXPECT_LE(effect, previous) << row.key.Name();
    previous = effect;
  }
  // An input with a stopped run is ranked behind those whose effect is known, but it stays in the
  // list. A3 goes to 97 + 5 = 102 C on its high side.
  const SensitivityRow& last = a.rows[order.back()];
  EXPECT_EQ(last.key.Name(), "A3");
  EXPECT_EQ(last.high_error, "Overflow");
  EXPECT_TRUE(std::isnan(last.high[0]));
  std::ostringstream text;
  WriteSensitivity(text, a, Form::kText);
  EXPECT_NE(text.str().find("stopped (high: Overflow)"), std::string::npos) << text.str();
}

TEST(MonteCarlo, TheSameSeedDrawsTheSameAndBlocksDoNotDependOnTheirCount) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {ParseVaryInput("waste.3=normal(58,2.5)"),
                                       ParseVaryInput("A1=triangular(35,40,50)")};
  const std::vector<const ResultName*> results = {FindResult("cooling_load_1"),
                                                  FindResult("moisture_OUT_3")};
  // One full block and part of a second, so the comparison also covers draws beyond the first
  // block and a block that is not filled.
  const std::size_t n = kMonteCarloBlock + 100;
  const MonteCarloAnswer a = MonteCarlo(c, engine, n, 7, vary, results, true);
  const MonteCarloAnswer b = MonteCarlo(c, engine, n, 7, vary, results, true);
  const MonteCarloAnswer other = MonteCarlo(c, engine, n, 8, vary, results, true);
  EXPECT_EQ(a.drawn, b.drawn);
  EXPECT_EQ(a.values, b.values);
  EXPECT_NE(a.drawn, other.drawn);
  // A shorter run of the same seed draws the first runs alike.
  const MonteCarloAnswer shorter = MonteCarlo(c, engine, 10, 7, vary, results, true);
  // Draws are stored run by run, with the inputs of a run side by side, so ten runs of two inputs
  // are the first 20 floats of the longer list.
  EXPECT_TRUE(std::equal(shorter.drawn.begin(), shorter.drawn.end(), a.drawn.begin()));

  // The statistics, worked again from the runs.
  std::vector<double> values;
  // Values are laid out like the draws: result r of run i is at i * 2 + r. This takes the first
  // result, the cooling load.
  for (std::size_t i = 0; i < n; ++i) values.push_back(a.values[i * 2]);
  double mean = 0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(n);
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  std::sort(values.begin(), values.end());
  EXPECT_NEAR(a.stats[0].mean, mean, 1e-6 * std::fabs(mean));
  // The sample form, dividing by n - 1 rather than n.
  EXPECT_NEAR(a.stats[0].sd, std::sqrt(squares / static_cast<double>(n - 1)), 1e-3);
  EXPECT_EQ(a.stats[0].min, values.front());
  EXPECT_EQ(a.stats[0].max, values.back());
  // The 95 % quantile lies at position 0.95 * (n - 1) of the sorted values, which is seldom whole.
  // It must therefore fall between the values on either side of that position.
  EXPECT_LE(values[static_cast<std::size_t>(0.95 * (n - 1))], a.stats[0].p95);
  EXPECT_GE(values[static_cast<std::size_t>(0.95 * (n - 1)) + 1], a.stats[0].p95);
  // The draws follow their distributions.
  double drawn_mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    drawn_mean += static_cast<double>(a.drawn[i * 2]);
    // The second input is triangular from 35 to 50, and no draw may leave that range.
    EXPECT_GE(a.drawn[i * 2 + 1], 35);
    EXPECT_LE(a.drawn[i * 2 + 1], 50);
  }
  EXPECT_NEAR(drawn_mean / static_cast<double>(n), 58, 0.15);
  // Were any run to stop, the figures worked above over all n runs would no longer be those of the
  // statistics, which leave stopped runs out.
  EXPECT_EQ(a.stopped, 0u);
}

// The extremes and quantiles, against those of the runs sorted whole, for
// counts whose quantiles fall on a value, between two, and at the ends;
// some runs stop and are left out.
TEST(MonteCarlo, TheQuantilesAreThoseOfTheSortedRuns) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  // Interpolates linearly between neighbours. For 21 values, 0.05 gives position 1, a value
  // itself. For 100 values it gives 4.95, so the result is sorted[4] plus 0.95 of the step to
  // sorted[5].
  const auto quantile = [](const std::vector<float>& sorted, double q) {
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    // At the last position there is no neighbour above to interpolate with. A single value always
    // ends here.
    if (i + 1 >= sorted.size()) return static_cast<double>(sorted.back());
    return static_cast<double>(sorted[i]) +
           (pos - static_cast<double>(i)) *
               (static_cast<double>(sorted[i + 1]) - static_cast<double>(sorted[i]));
  };
  // The counts are of runs asked for; those that stop make the sorted list shorter.
  for (std::size_t n : {1, 2, 3, 21, 100, 5000}) {
    SCOPED_TRACE(n);
    const MonteCarloAnswer a =
        MonteCarlo(c, engine, n, 3, {ParseVaryInput("A3=uniform(60,101)")},
                   {FindResult("cooling_load_3"), FindResult("exhaust_O2_pct_3")}, false);
    for (std::size_t r = 0; r < 2; ++r) {
      std::vector<float> sorted;
      for (std::size_t i = 0; i < n; ++i) {
        // A stop of 0 marks a run that finished. Any other number refers to the message it stopped
        // with.
        if (a.stop[i] == 0) sorted.push_back(a.values[i * 2 + r]);
      }
      ASSERT_EQ(a.stats[r].runs, sorted.size());
      // With one or two runs all of them may have stopped, and an empty list has no front, back or
      // quantile to compare.
      if (sorted.empty()) continue;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(a.stats[r].min, sorted.front());
      EXPECT_EQ(a.stats[r].max, sorted.back());
      // Compared exactly, which holds only while the library interpolates in double with the same
      // arithmetic as the lambda above.
      EXPECT_EQ(a.stats[r].p5, quantile(sorted, 0.05));
      EXPECT_EQ(a.stats[r].p50, quantile(sorted, 0.50));
      EXPECT_EQ(a.stats[r].p95, quantile(sorted, 0.95));
    }
  }
}

TEST(MonteCarlo, RunsThatStopAreCountedWithTheirReason) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  // Inside temperatures above 100 C hold more vapour than the pressure allows.
  const MonteCarloAnswer a = MonteCarlo(c, engine, 2000, 1, {ParseVaryInput("A3=uniform(90,110)")},
                                        {FindResult("cooling_load_3")}, false);
  // Half of the range 90 to 110 lies above 100 C, so about 1000 of the 2000 runs should stop. The
  // limits are wide enough not to hang on the particular draws.
  EXPECT_GT(a.stopped, 700u);
  EXPECT_LT(a.stopped, 1300u);
  EXPECT_EQ(a.stopped_by.at("Overflow"), a.stopped);
  EXPECT_EQ(a.stats[0].runs, 2000 - a.stopped);
}

// Runs stop now and then for two reasons (inside temperatures above 100 C,
// inlet air beyond the range of the moist-air correlations), not met in the
// same order in every block. The blocks are shared out differently for each
// number of jobs.
TEST(MonteCarlo, SeveralJobsGiveTheAnswerOfOne) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {ParseVaryInput("A3=normal(65,11)"),
                                       ParseVaryInput("air.2=lognormal(3,0.9)")};
  const std::vector<const ResultName*> results = {FindResult("cooling_load_3"),
                                                  FindResult("moisture_OUT_3")};
  // Eight whole blocks and a short one of 17 runs, so that 2, 3 or 7 jobs cannot all have equal
  // shares.
  const std::size_t n = 8 * kMonteCarloBlock + 17;
  const MonteCarloAnswer one = MonteCarlo(c, engine, n, 5, vary, results, true);
  ASSERT_EQ(one.messages.size(), 2u);
  // The messages are numbered in the order the runs first meet them, and
  // each stopped run has its own: the same as a run of its draws alone.
  std::vector<std::size_t> first(3, n);
  bool later_first_in_a_block = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (one.stop[i] == 0) continue;
    // Keeps the lowest run number for each message. Messages count from 1, so slot 0 is unused,
    // and the slots start at n, meaning not met.
    first[one.stop[i]] = std::min(first[one.stop[i]], i);
    // Integer division drops the remainder, giving the first run of the block that holds run i.
    const std::size_t block_start = i / kMonteCarloBlock * kMonteCarloBlock;
    // True when run i stopped with message 2 and no earlier run of its block stopped with message
    // 1, since find then comes back with the end of the range.
    if (one.stop[i] == 2 && std::find(one.stop.begin() + static_cast<std::ptrdiff_t>(block_start),
                                      one.stop.begin() + static_cast<std::ptrdiff_t>(i),
                                      1) == one.stop.begin() + static_cast<std::ptrdiff_t>(i)) {
      later_first_in_a_block = true;
    }
    // Repeats the run by itself from its two stored draws, A3 and air.2, to show that the number
    // kept for it points to its own reason. Messages start at 1 and the vector at 0, hence the - 1
    // below.
    casedata::Case single = c;
    single.InsideTemp[3] = one.drawn[i * 2];
    single.InletAir(2) = one.drawn[i * 2 + 1];
    EXPECT_EQ(RunCase(single, engine), one.messages[one.stop[i] - 1]) << "run " << i;
  }
  EXPECT_LT(first[1], first[2]);
  // Makes sure the draws contain the hard case. In such a block, numbering by first appearance
  // within the block would swap the two messages, so the order over all runs has to decide. If
  // other draws or another block size made this fail, the comparisons below would prove less.
  EXPECT_TRUE(later_first_in_a_block) << "a block that meets the second message first";
  for (std::size_t jobs : {2, 3, 7}) {
    SCOPED_TRACE(jobs);
    const MonteCarloAnswer a = MonteCarlo(c, engine, n, 5, vary, results, true, jobs);
    EXPECT_EQ(a.drawn, one.drawn);
    // Compares bytes because a NaN is not equal to itself: with ==, two identical lists would
    // differ if a stopped run left one.
    EXPECT_EQ(std::memcmp(a.values.data(), one.values.data(), n * 2 * sizeof(float)), 0);
    EXPECT_EQ(a.stop, one.stop);
    EXPECT_EQ(a.messages, one.messages);
    EXPECT_EQ(a.stopped_by, one.stopped_by);
    EXPECT_EQ(a.stopped, one.stopped);
    for (std::size_t r = 0; r < 2; ++r) {
      const ResultStats &s = a.stats[r], &t = one.stats[r];
      // Exact equality of the mean and the deviation too. Floating-point sums depend on the order
      // of adding, so that order may not vary with the number of jobs.
      EXPECT_EQ(std::vector<double>({s.mean, s.sd, s.p5, s.p50, s.p95, s.min, s.max}),
                std::vector<double>({t.mean, t.sd, t.p5, t.p50, t.p95, t.min, t.max}));
      EXPECT_EQ(s.runs, t.runs);
    }
  }
}

TEST(Plot, ScriptsNameTheAxesWithUnitsAndEverySeries) {
  Engine engine;
  casedata::Case c = ExampleCase();
  // From 30 to 60 in steps of 10 with both ends included: 30, 40, 50 and 60, the four points
  // expected below.
  const Sweep sweep = ParseSweep("A1=30:60:10");
  const std::vector<const ResultName*> results = {
      FindResult("moisture_OUT_3"), FindResult("cooling_load_1"), FindResult("cooling_load_2")};
  SweepRuns runs;
  std::ostringstream csv;
  // Writing the sweep also fills runs, which the script is then made from, so this call has to
  // come first.
  WriteSweep(csv, c, engine, sweep, results, &runs);
  ASSERT_EQ(runs.x.size(), 4u);
  const std::string script = SweepScript(sweep, results, runs);
  // Results that share a unit share a panel: one for the moisture in %, one for the two loads in
  // kJ/day, hence the layout 2,1. A panel with one result names it on the axis; a shared one shows
  // only the unit there and names each series by its title.
  for (const char* text :
       {"set xlabel 'A1 [C]'", "set ylabel 'moisture_OUT_3 [%]'", "set ylabel '[kJ/day]'",
        "title 'cooling_load_2'", "multiplot layout 2,1"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  }
}

}  // namespace
