// Optimisations on the example case, checked against sweeps and solves of
// the same case.
#include "studies/optimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "studies/results.h"
#include "studies/solve.h"
#include "tests/studies/study_test_support.h"
#include "tests/support/source_dir.h"

namespace {

using namespace studies;
using study_testing::ExampleCase;

// An input and its bracket, "B3=0:10".
SolveInput In(const std::string& text) {
  // For "B3=0:10" the '=' is at 2 and the ':' at 4, so LO is the 4 - 2 - 1 = 1 character between
  // them and HI is all that follows the colon. The text must hold both signs, since their
  // positions are used unchecked.
  const std::size_t equals = text.find('='), colon = text.find(':');
  return MakeSolveInput(FindKey(text.substr(0, equals)),
                        std::stod(text.substr(equals + 1, colon - equals - 1)),
                        std::stod(text.substr(colon + 1)));
}

// Only the objective, the inputs and the limits are filled in; the number of starts and the seed
// keep the defaults of OptimizeProblem, and a test that needs others sets them afterwards.
OptimizeProblem Problem(const std::string& objective, bool maximize,
                        const std::vector<std::string>& inputs,
                        const std::vector<std::string>& limits = {}) {
  OptimizeProblem p;
  p.objective = {objective, maximize};
  for (const std::string& in : inputs) p.inputs.push_back(In(in));
  // Each limit is parsed with its own position, the index an OptimizeInputError would report.
  for (std::size_t l = 0; l < limits.size(); ++l) p.limits.push_back(ParseLimit(limits[l], l));
  return p;
}

// The result `name` (or the input) of the example run with `key` at `x`;
// NaN when the run stops.
double ValueAt(const std::string& name, const std::string& key, float x) {
  // A fresh case for each call: nothing from an earlier run can reach this one, so the value
  // depends on `key` and `x` alone.
  casedata::Case c = ExampleCase();
  Engine engine;
  // `x` is a float like the values in an answer's `found`, so a run can be repeated at exactly the
  // input the search reports.
  InputCell(c, FindKey(key)) = x;
  // NaN compares false both ways, so a sweep that keeps a value only when it is above or below its
  // best passes over a stopped run without a test of its own.
  if (!RunCase(c, engine).ran()) return std::nan("");
  return static_cast<double>(ResultNamed(name).Read(c));
}

// Each case is swept at 501 evenly spaced points and then optimised over the same range. The sweep
// knows nothing of the search, so it shows whether the search settled in a wrong place.
TEST(Optimize, OneInputFindsTheOptimumOfAFineSweep) {
  const struct {
    const char* objective;
    bool maximize;
    const char* key;
    double lo, hi;
  } cases[] = {
      // Falls to a least value near 90 C, then rises: an optimum inside.
      {"cooling_load_total", false, "A3", 30, 99},
      {"cooling_load_total", true, "A3", 80, 99},  // the high end
      {"cooling_load_3", false, "B3", 0, 10},      // the low end
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.objective << " over " << t.key);
    constexpr int kSteps = 500;
    const double step = (t.hi - t.lo) / kSteps;
    // The worst possible value for the direction, so that the first run that goes through replaces
    // it.
    double best_x = t.lo, best = t.maximize ? -INFINITY : INFINITY;
    for (int i = 0; i <= kSteps; ++i) {
      // Rounded to float before the run, and best_x is taken from the rounded value, so it is the
      // input that was really run.
      const float x = static_cast<float>(t.lo + i * step);
      const double v = ValueAt(t.objective, t.key, x);
      if (t.maximize ? v > best : v < best) {
        best = v;
        best_x = static_cast<double>(x);
      }
    }
    casedata::Case c = ExampleCase();
    Engine engine;
    // std::to_string writes six decimals, so the range 30 to 99 becomes "A3=30.000000:99.000000",
    // which In reads back as the same numbers.
    const OptimizeAnswer a = Optimize(
        c, engine,
        Problem(t.objective, t.maximize,
                {std::string(t.key) + "=" + std::to_string(t.lo) + ":" + std::to_string(t.hi)}));
    ASSERT_EQ(a.found.size(), 1u);
    // The true optimum may lie between two points of the sweep, so one step is allowed: 69 / 500 =
    // 0.138 for 30 to 99, and 10 / 500 = 0.02 for 0 to 10.
    EXPECT_NEAR(static_cast<double>(a.found[0]), best_x, step);
    // At least as good as the sweep's best, within the float noise of a run.
    const double noise = 1e-6 * std::fabs(best);
    // The search may beat the sweep, whose points are fixed, but may not fall behind it by more
    // than the noise.
    EXPECT_TRUE(t.maximize ? a.objective >= best - noise : a.objective <= best + noise)
        << a.objective << " against " << best;
    EXPECT_EQ(a.status, OptimizeStatus::kConverged);
    // Exact equality: the reported objective has to be what a new run at the reported input gives,
    // not an estimate or a value from a neighbouring point.
    EXPECT_EQ(a.objective, ValueAt(t.objective, t.key, a.found[0]));
    EXPECT_EQ(InputValue(c, FindKey(t.key)), a.found[0]) << "the case is left with the answer";
    // The problem sets no number of starts, so this pins the default for one input.
    EXPECT_EQ(a.starts, 8u);
    EXPECT_EQ(a.stopped_runs, 0u);
    ASSERT_FALSE(a.path.empty());
    // The path covers only a part of the runs made, so it has to be shorter than their count.
    EXPECT_LT(a.path.size(), a.runs);
  }
}

// The least (or greatest) CO2 content of compartment 3 that keeps its
// cooling load on one side of 0, or at 0, is the content at which the solve
// finds the load 0.
TEST(Optimize, ALimitBindsWhereTheSolveFindsItsRoot) {
  // The solve gets a case of its own, and each optimisation below starts from a fresh one, so
  // neither search sees what the other left behind.
  casedata::Case solved = ExampleCase();
  Engine engine;
  // The reference: the content in the same bracket, 0:10, at which the solver brings the load to
  // 0.
  const SolveAnswer root =
      Solve(solved, engine, {In("B3=0:10")}, {{&ResultNamed("cooling_load_3"), 0}});
  // The load rises with B3, so ">=0" holds from the root upwards and its least B3 is the root,
  // while "<=0" holds up to the root and its greatest B3 is the root. "=0" leaves the root alone,
  // whichever way the objective pulls.
  const struct {
    bool maximize;
    std::vector<std::string> limits;
  } cases[] = {
      {false, {"cooling_load_3>=0"}},
      {true, {"cooling_load_3<=0"}},
      {true, {"cooling_load_3=0"}},
      {false, {"cooling_load_3=0"}},
      // Beside a limit that does not bind.
      {false, {"cooling_load_3>=0", "exhaust_O2_pct_3 >= 1"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << (t.maximize ? "max " : "min ") << t.limits.front() << " and "
                                    << t.limits.size() - 1 << " more");
    casedata::Case c = ExampleCase();
    // The objective is the moved input itself, written "b3" against "B3" in the bracket, so this
    // also relies on names matching in either case.
    const OptimizeAnswer a = Optimize(c, engine, Problem("b3", t.maximize, {"B3=0:10"}, t.limits));
    ASSERT_EQ(a.found.size(), 1u);
    EXPECT_EQ(a.status, OptimizeStatus::kConverged);
    // Two different searches end near the same root, not on the same float, hence a band of 1e-3
    // on a bracket 10 wide.
    EXPECT_NEAR(static_cast<double>(a.found[0]), static_cast<double>(root.found[0]), 1e-3);
    EXPECT_EQ(a.objective, static_cast<double>(a.found[0]));
    ASSERT_EQ(a.limits.size(), t.limits.size());
    EXPECT_TRUE(a.limits[0].kept);
    EXPECT_TRUE(a.limits[0].binds) << a.limits[0].margin;
    // Optimize leaves the case as run at the answer, so the limit's value can be compared with the
    // result held there, bit for bit.
    EXPECT_EQ(a.limits[0].value, c.CompartmentResults[3].CoolingLoad);
    // A limit binds when its margin is small against its own scale, on either side; this repeats
    // that rule from the reported numbers.
    EXPECT_LE(std::fabs(a.limits[0].margin), kBindingShare * a.limits[0].scale);
    // An inequality holds with no band: the answer is on its side of it.
    if (t.limits[0].find_first_of("<>") != std::string::npos) {
      // The margin counts the room left on the kept side for "<=" and ">=" alike, so one sign
      // check serves both. An equality is skipped because it may miss by its tolerance.
      EXPECT_GE(a.limits[0].margin, 0);
    }
    if (t.limits.size() > 1) {
      // The second limit is kept with more than 1 to spare, so it must be reported as kept and yet
      // not as binding.
      EXPECT_TRUE(a.limits[1].kept);
      EXPECT_FALSE(a.limits[1].binds) << a.limits[1].margin;
      EXPECT_GT(a.limits[1].margin, 1);
    }
  }
}

TEST(Optimize, ALimitMetExactlyHasNoRoomLeftNotANegativeZero) {
  // The least air keeping the third compartment's product at 65 % water
  // ends on a run whose moisture is 65 to the float: its margin is 0, which
  // the reports would print as "-0" were it negated.
  casedata::Case c = ExampleCase();
  // Both values lie inside the box searched below, 3500:10500 for the air and 1:3 for B3.
  InputCell(c, FindKey("air.1")) = 8000;
  InputCell(c, FindKey("B3")) = 2.5f;
  Engine engine;
  const OptimizeAnswer a = Optimize(
      c, engine, Problem("air.1", false, {"air.1=3500:10500", "B3=1:3"}, {"moisture_OUT_3>=65"}));
  ASSERT_EQ(a.limits.size(), 1u);
  // The sign check below means something only when the margin is exactly zero, so the test stops
  // here if the search comes to end on some other float, such as the one next to 65.
  ASSERT_EQ(a.limits[0].value, 65.0f) << "the search no longer ends on the limit itself";
  EXPECT_EQ(a.limits[0].margin, 0.0);
  // The comparison above cannot tell the two zeros apart, since -0.0 == 0.0 is true; only the sign
  // bit does.
  EXPECT_FALSE(std::signbit(a.limits[0].margin));
  EXPECT_TRUE(a.limits[0].kept);
  EXPECT_TRUE(a.limits[0].binds);
}

TEST(Optimize, LimitsThatNoPointKeepsGiveTheLeastViolatingPoint) {
  casedata::Case c = ExampleCase();
  Engine engine;
  // The load rises with B3 and stays far below 1e9 in 0:10: the least
  // violating point is the top of the bracket.
  const OptimizeAnswer a = Optimize(
      c, engine, Problem("cooling_load_total", false, {"B3=0:10"}, {"cooling_load_3>=1e9"}));
  // With no point to accept, the answer still carries an input, an objective and the limits, and
  // the status is what tells a caller not to take it for an optimum.
  EXPECT_EQ(a.status, OptimizeStatus::kInfeasible);
  EXPECT_EQ(StatusName(a.status), "no point keeps the limits");
  ASSERT_EQ(a.found.size(), 1u);
  EXPECT_NEAR(static_cast<double>(a.found[0]), 10, 1e-4);
  ASSERT_EQ(a.limits.size(), 1u);
  EXPECT_FALSE(a.limits[0].kept);
  // The margin is about the load less 1e9, so a load under 1e8 leaves it below -9e8. It is
  // negative because the limit is broken.
  EXPECT_LT(a.limits[0].margin, -9e8);
  // Even a point that breaks its limit reports the value of a real run at that point.
  EXPECT_EQ(static_cast<double>(a.limits[0].value), ValueAt("cooling_load_3", "B3", a.found[0]));
}

// The total load falls as compartment 1 warms and rises with the CO2 of
// compartment 3: the best point is a corner of the box.
TEST(Optimize, ACornerOfTheBoxCanBeBest) {
  casedata::Case c = ExampleCase();
  Engine engine;
  const OptimizeAnswer a =
      Optimize(c, engine, Problem("cooling_load_total", false, {"A1=10:90", "B3=0:10"}));
  ASSERT_EQ(a.found.size(), 2u);
  // Exact, not near: the search has to reach the bounds themselves, as an answer of 89.9999 would
  // leave some of the objective unused.
  EXPECT_EQ(a.found[0], 90);
  EXPECT_EQ(a.found[1], 0);
  EXPECT_EQ(a.status, OptimizeStatus::kConverged);
}

// Inside temperatures of 100 C and more stop the run: the warmest that runs
// is just below.
TEST(Optimize, RunsThatStopAreCountedAndNeverChosen) {
  casedata::Case c = ExampleCase();
  Engine engine;
  // Maximising the input itself drives the search up against the edge where runs begin to stop,
  // well inside the bracket's end of 110.
  const OptimizeAnswer a = Optimize(c, engine, Problem("A1", true, {"A1=20:110"}));
  ASSERT_EQ(a.found.size(), 1u);
  EXPECT_GT(a.found[0], 99);
  EXPECT_FALSE(std::isnan(ValueAt("cooling_load_1", "A1", a.found[0])));
  // With the line above this pins the edge from both sides: the answer runs, and 0.01 more does
  // not.
  EXPECT_TRUE(std::isnan(ValueAt("cooling_load_1", "A1", a.found[0] + 0.01f)));
  EXPECT_GT(a.stopped_runs, 0u);
  // Runs that stop do not make the problem infeasible as long as some point runs; whether the
  // search also counts as converged is left open here.
  EXPECT_NE(a.status, OptimizeStatus::kInfeasible);
  std::size_t stopped_steps = 0;
  for (const OptimizeStep& s : a.path) {
    stopped_steps += s.stopped ? 1 : 0;
    // The problem has no limits, so a step that ran violates nothing, and a stopped one carries
    // the fixed violation that ranks it behind.
    EXPECT_EQ(s.violation, s.stopped ? kStoppedViolation : 0);
  }
  EXPECT_GT(stopped_steps, 0u);
  // The steps of the path are among the runs counted, so its stopped steps cannot outnumber all
  // the stopped runs.
  EXPECT_LE(stopped_steps, a.stopped_runs);
}

TEST(Optimize, GivesTheSameAnswerForAnyNumberOfJobs) {
  // Three inputs and two limits give the starts enough work to finish in different orders when
  // several jobs share them.
  const OptimizeProblem p = Problem("air.1", false, {"air.1=2000:14000", "A3=30:90", "B3=0:10"},
                                    {"cooling_load_3>=0", "exhaust_O2_pct_3>=15"});
  Engine engine;
  casedata::Case one_case = ExampleCase();
  // One job is the reference that the other counts have to reproduce.
  const OptimizeAnswer one = Optimize(one_case, engine, p, 1);
  EXPECT_GT(one.runs, one.starts);
  for (const std::size_t jobs : {2u, 7u, 15u}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    casedata::Case c = ExampleCase();
    const OptimizeAnswer a = Optimize(c, engine, p, jobs);
    // Compared without any tolerance: were a tie between starts settled by whichever finished
    // first, or a value summed in the order of finishing, the answer, the best start or the path
    // could differ here.
    EXPECT_EQ(a.found, one.found);
    EXPECT_EQ(a.objective, one.objective);
    EXPECT_EQ(a.runs, one.runs);
    EXPECT_EQ(a.best_start, one.best_start);
    EXPECT_EQ(a.status, one.status);
    // Fatal, since the loop below indexes both paths by the same step.
    ASSERT_EQ(a.path.size(), one.path.size());
    for (std::size_t i = 0; i < a.path.size(); ++i) {
      EXPECT_EQ(a.path[i].objective, one.path[i].objective) << i;
      EXPECT_EQ(a.path[i].violation, one.path[i].violation) << i;
    }
    for (std::size_t l = 0; l < a.limits.size(); ++l) {
      EXPECT_EQ(a.limits[l].value, one.limits[l].value) << l;
    }
  }
  // Another seed starts elsewhere.
  OptimizeProblem other = p;
  other.seed = 2;
  casedata::Case c = ExampleCase();
  // The first step of the path is compared, because two seeds may well end at the same optimum
  // though they set out from different points.
  EXPECT_NE(Optimize(c, engine, other, 1).path.front().objective, one.path.front().objective);
}

TEST(Optimize, ReadsLimits) {
  // Spaces around the name and the value are ignored, names match in either case, and the value
  // may be negative or have an exponent: "-2.5e3" is -2500.
  const struct {
    const char* text;
    OptimizeLimit::Kind kind;
    double value;
  } good[] = {
      {"moisture_OUT_3<=45", OptimizeLimit::Kind::kAtMost, 45},
      {" exhaust_O2_pct_3 >= 15 ", OptimizeLimit::Kind::kAtLeast, 15},
      {"COOLING_LOAD_1=-2.5e3", OptimizeLimit::Kind::kEqual, -2500},
  };
  for (const auto& t : good) {
    const OptimizeLimit l = ParseLimit(t.text);
    EXPECT_EQ(l.kind, t.kind) << t.text;
    EXPECT_EQ(l.value, t.value) << t.text;
    ASSERT_NE(l.result, nullptr);
  }
  // Text writes the limit back in the form it is read from.
  EXPECT_EQ(ParseLimit("moisture_OUT_3<=45").Text(), "moisture_OUT_3<=45");
  // A bare "<" is no comparison of a limit, text left over after the number ("4x") spoils the
  // value, and "inf" parses as a number but is refused as not finite.
  const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"moisture_OUT_3", "not NAME<=VALUE, NAME>=VALUE or NAME=VALUE"},
      {"moisture_OUT_3<45", "not NAME<=VALUE, NAME>=VALUE or NAME=VALUE"},
      {"moisture_OUT_9<=45", "unknown result \"moisture_OUT_9\""},
      {"moisture_OUT_3<=", "the value is no finite number"},
      {"moisture_OUT_3<=4x", "the value is no finite number"},
      {"moisture_OUT_3=inf", "the value is no finite number"},
  };
  for (const auto& t : bad) {
    try {
      // The position 3 is arbitrary; it is there to be found again in the error's index.
      ParseLimit(t.text, 3);
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next text.
      ADD_FAILURE() << "took " << t.text;
    } catch (const OptimizeInputError& e) {
      EXPECT_EQ(e.part(), OptimizePart::kLimits);
      EXPECT_EQ(e.index(), 3u);
      // The whole message is checked: the limit as typed, in quotes, then the reason.
      EXPECT_EQ(std::string(e.what()), "limit \"" + std::string(t.text) + "\": " + t.reason);
    }
  }
}

TEST(Optimize, RefusesProblemsThatCannotBe) {
  // Starts from a problem that is valid and lets `change` spoil one thing, so the error can only
  // come from that change.
  const auto with = [](auto change) {
    OptimizeProblem p = Problem("cooling_load_3", false, {"B3=0:10", "A1=20:90"});
    change(p);
    return p;
  };
  // `index` is the place of the offending entry in its list, or nullopt when the complaint is
  // about the part as a whole. Raising A1's LO to 95, above its HI of 90, gives index 1, and a
  // second B3 added after the two inputs gives index 2.
  const struct {
    OptimizeProblem problem;
    OptimizePart part;
    std::optional<std::size_t> index;
    const char* reason;
  } cases[] = {
      {with([](OptimizeProblem& p) { p.inputs.clear(); }), OptimizePart::kInputs, std::nullopt,
       "from 1 to 16 inputs to optimise over, not 0"},
      {with([](OptimizeProblem& p) { p.inputs.resize(17, In("B3=0:10")); }), OptimizePart::kInputs,
       std::nullopt, "from 1 to 16 inputs to optimise over, not 17"},
      {with([](OptimizeProblem& p) { p.inputs[1].lo = 95; }), OptimizePart::kInputs, 1,
       "A1: LO must be below HI"},
      {with([](OptimizeProblem& p) { p.inputs.push_back(In("b3=1:2")); }), OptimizePart::kInputs, 2,
       "B3 is named twice"},
      {with([](OptimizeProblem& p) { p.objective.name = "cooling_load_9"; }),
       OptimizePart::kObjective, std::nullopt,
       "the objective \"cooling_load_9\" is neither a result nor an input optimised over"},
      {with([](OptimizeProblem& p) { p.objective.name = "A2"; }), OptimizePart::kObjective,
       std::nullopt, "the objective \"A2\" is neither a result nor an input optimised over"},
      {with([](OptimizeProblem& p) {
         p.limits.push_back({nullptr, {}, 1});
       }),
       OptimizePart::kLimits, 0, "a limit needs a result and a finite value"},
      {with([](OptimizeProblem& p) { p.starts = 0; }), OptimizePart::kStarts, std::nullopt,
       "from 1 to 4096 starts, not 0"},
  };
  for (const auto& t : cases) {
    casedata::Case c = ExampleCase();
    Engine engine;
    try {
      Optimize(c, engine, t.problem);
      ADD_FAILURE() << "took a problem that should fail with " << t.reason;
    } catch (const OptimizeInputError& e) {
      EXPECT_STREQ(e.what(), t.reason);
      EXPECT_EQ(e.part(), t.part) << t.reason;
      EXPECT_EQ(e.index(), t.index) << t.reason;
    }
  }
}

}  // namespace

namespace {

// The README and tambro-report(1) state the limits' tolerance and the share
// at which a limit binds.
TEST(Optimize, TheDocsStateTheTolerances) {
  // Turns a share into the form the documents use: 1e-3 has the logarithm -3 and becomes "1e-3". A
  // share that is no whole power of ten, such as 2e-3, fails the check, for the cast would cut its
  // exponent short.
  const auto power = [](double share) {
    const double exponent = std::log10(share);
    EXPECT_EQ(exponent, std::round(exponent)) << "written as 1e-N";
    return "1e" + std::to_string(static_cast<int>(exponent));
  };
  const std::string sides = "limit holds when the result is on its side of VALUE";
  // Built from the constant itself, so changing the tolerance without changing the documents fails
  // the test.
  const std::string holds = "an = limit when the result misses VALUE by at most " +
                            power(kLimitTolerance) +
                            " of the largest of |VALUE|, the result at the middle of the box and 1";
  const std::string binds = "within " + power(kBindingShare) + " of that";
  for (const char* doc : {"/README.md", "/man/tambro-report.1.scd"}) {
    SCOPED_TRACE(doc);
    const std::optional<std::string> words = testing_support::DocumentWords(doc);
    // Fatal, because the optional is dereferenced next; a document that cannot be read ends the
    // test.
    ASSERT_TRUE(words) << "cannot read it";
    const std::string& text = *words;
    EXPECT_NE(text.find(sides), std::string::npos) << "does not say \"" << sides << "\"";
    EXPECT_NE(text.find(holds), std::string::npos) << "does not say \"" << holds << "\"";
    EXPECT_NE(text.find(binds), std::string::npos) << "does not say \"" << binds << "\"";
  }
}

}  // namespace

namespace {

// Fronts on the example case over the first compartment's air, the third's
// CO2 and its temperature, its exhaust keeping 15 % O2.
OptimizeProblem FrontProblem(const std::string& first, bool maximize,
                             const std::vector<std::string>& limits = {"exhaust_O2_pct_3>=15"}) {
  // The order of the inputs matters to callers: `found` follows it, and so does the list of
  // midpoints given to RerunAt below.
  return Problem(first, maximize, {"air.1=1000:14000", "B3=0:10", "A3=30:90"}, limits);
}

// `name` (a result or an input) of the example run at `found` for `p`'s
// inputs, and the limits' results there.
struct Rerun {
  double value = 0;
  // In the order of the problem's limits.
  std::vector<float> limits;
};
Rerun RerunAt(const OptimizeProblem& p, const std::vector<float>& found, const std::string& name) {
  casedata::Case c = ExampleCase();
  Engine engine;
  // found[i] belongs to p.inputs[i], so `found` may not be longer than the inputs. Inputs beyond
  // its end keep the example's values.
  for (std::size_t i = 0; i < found.size(); ++i) InputCell(c, p.inputs[i].key) = found[i];
  // Every point handed in is expected to run; a stopped run is reported as a failure of the
  // calling test.
  EXPECT_TRUE(RunCase(c, engine).ran());
  Rerun r;
  const ResultName* result = FindResult(name);
  // A name that is no result is taken for an input and read back from the case.
  r.value = result != nullptr ? static_cast<double>(result->Read(c))
                              : static_cast<double>(InputValue(c, FindKey(name)));
  for (const OptimizeLimit& l : p.limits) r.limits.push_back(l.result->Read(c));
  return r;
}

// More air evaporates more water: the least air and the most water
// evaporated trade off, whichever is the first objective (the air, when
// second, is a moved input).
TEST(OptimizeFront, TradesOneObjectiveForTheOther) {
  const struct {
    OptimizeObjective first, second;
  } cases[] = {
      {{"air.1", false}, {"water_evaporated_total", true}},
      {{"water_evaporated_total", true}, {"air.1", false}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.first.name << " against " << t.second.name);
    const OptimizeProblem p = FrontProblem(t.first.name, t.first.maximize);
    OptimizeProblem second_alone = p;
    // The same inputs and limits with only the objective exchanged, which gives the far end of the
    // front.
    second_alone.objective = t.second;
    Engine engine;
    casedata::Case first_case = ExampleCase(), second_case = ExampleCase();
    const OptimizeAnswer first_end = Optimize(first_case, engine, p);
    const OptimizeAnswer second_end = Optimize(second_case, engine, second_alone);
    // The scale of the bound: as a limit's, with the second at the middle.
    const double middle = RerunAt(p, {7500, 5, 60}, t.second.name).value;

    casedata::Case c = ExampleCase();
    // Marks the case with a flow of its own and notes a result, so that the checks after the front
    // can tell whether both were put back. Optimize, by contrast, leaves its answer in the case.
    InputCell(c, FindKey("air.1")) = 5000;
    const float load = c.CompartmentResults[3].CoolingLoad;
    constexpr std::size_t kLevels = 8;
    const FrontAnswer f = OptimizeFront(c, engine, p, t.second, kLevels);
    EXPECT_EQ(InputValue(c, FindKey("air.1")), 5000) << "the case is left as it was";
    EXPECT_EQ(c.CompartmentResults[3].CoolingLoad, load);
    EXPECT_EQ(f.levels, kLevels);
    // Each level asked for either gives a point or is counted as left out.
    EXPECT_EQ(f.points.size() + f.left_out, kLevels);
    ASSERT_GE(f.points.size(), kLevels - 1) << "a trade-off keeps its levels";
    EXPECT_EQ(f.stopped_runs, 0u);

    // The ends: the first objective's own answer, and the second's.
    EXPECT_EQ(f.points.front().bound, RerunAt(p, first_end.found, t.second.name).value);
    // The last bound is the best the second objective reaches alone, so no level asks for more
    // than can be had.
    EXPECT_EQ(f.points.back().bound, second_end.objective);
    // Never below 1, so the allowance does not shrink to nothing for an objective near 0.
    const double first_scale = std::max(1.0, std::fabs(first_end.objective));
    EXPECT_NEAR(f.points.front().objective, first_end.objective, kLimitTolerance * first_scale);
    EXPECT_NEAR(f.points.back().second, second_end.objective,
                kLimitTolerance * std::max({1.0, std::fabs(second_end.objective), middle}));

    std::size_t runs = first_end.runs + second_end.runs;
    // Strict, so two equal neighbours fail the ordering checks below.
    const auto better = [](double a, double b, bool max) { return max ? a > b : a < b; };
    for (std::size_t k = 0; k < f.points.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "point " << k);
      const FrontPoint& q = f.points[k];
      runs += q.runs;
      // Each point is what a run at its inputs gives, keeps the limits and
      // holds the second objective to its bound.
      const Rerun at = RerunAt(p, q.found, t.second.name);
      // A point has to be one real run: both objectives and the limit's value come out exactly the
      // same when its inputs are run again.
      EXPECT_EQ(q.second, at.value);
      EXPECT_EQ(q.objective, RerunAt(p, q.found, t.first.name).value);
      ASSERT_EQ(q.limits.size(), 1u);
      EXPECT_EQ(q.limits[0].value, at.limits[0]);
      EXPECT_TRUE(q.limits[0].kept) << q.limits[0].margin;
      // The bound is held like a limit, to a share of the largest of 1, the bound and the middle
      // value. With the air as second objective, a bound of 5000 and a middle of 7500 give a scale
      // of 7500.
      const double tolerance =
          kLimitTolerance * std::max({1.0, std::fabs(q.bound), std::fabs(middle)});
      EXPECT_TRUE(t.second.maximize ? q.second >= q.bound - tolerance
                                    : q.second <= q.bound + tolerance)
          << q.second << " against the bound " << q.bound;
      EXPECT_NE(q.status, OptimizeStatus::kInfeasible);
      // From the first objective's end to the second's: the bound and the
      // second get better, the first worse; so none dominates another.
      if (k > 0) {
        const FrontPoint& before = f.points[k - 1];
        EXPECT_TRUE(better(q.bound, before.bound, t.second.maximize));
        EXPECT_TRUE(better(q.second, before.second, t.second.maximize));
        // The arguments are the other way round from the two lines above: the earlier point has
        // the better first objective, the price of the gain in the second.
        EXPECT_TRUE(better(before.objective, q.objective, t.first.maximize));
      }
    }
    EXPECT_GT(f.runs, runs) << "the levels left out and the ends' runs count too";
  }
}

TEST(OptimizeFront, GivesTheSameFrontForAnyNumberOfJobs) {
  const OptimizeProblem p = FrontProblem("cooling_load_total", false);
  const OptimizeObjective second{"water_evaporated_total", true};
  Engine engine;
  casedata::Case one_case = ExampleCase();
  const FrontAnswer one = OptimizeFront(one_case, engine, p, second, 9, 1);
  // With a single point the comparison would say little about how the levels are shared among
  // jobs.
  ASSERT_GT(one.points.size(), 1u);
  for (const std::size_t jobs : {2u, 7u, 15u}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    casedata::Case c = ExampleCase();
    const FrontAnswer f = OptimizeFront(c, engine, p, second, 9, jobs);
    // The work is compared as well as the front, so no job may make runs that a single one would
    // not.
    EXPECT_EQ(f.runs, one.runs);
    EXPECT_EQ(f.left_out, one.left_out);
    ASSERT_EQ(f.points.size(), one.points.size());
    for (std::size_t k = 0; k < f.points.size(); ++k) {
      EXPECT_EQ(f.points[k].found, one.points[k].found) << k;
      EXPECT_EQ(f.points[k].objective, one.points[k].objective) << k;
      EXPECT_EQ(f.points[k].second, one.points[k].second) << k;
      EXPECT_EQ(f.points[k].bound, one.points[k].bound) << k;
      EXPECT_EQ(f.points[k].runs, one.points[k].runs) << k;
    }
  }
}

// Inside temperatures of 100 C and more stop the run: the ends' searches
// stop some of theirs, and the levels' searches, near that edge, more.
TEST(OptimizeFront, CountsTheRunsThatStop) {
  const OptimizeProblem p = Problem("A1", true, {"A1=20:110", "B1=0:10"});
  const OptimizeObjective second{"cooling_load_1", false};
  OptimizeProblem second_alone = p;
  second_alone.objective = second;
  Engine engine;
  casedata::Case c = ExampleCase();
  const OptimizeAnswer first_end = Optimize(c, engine, p);
  const OptimizeAnswer second_end = Optimize(c, engine, second_alone);
  // The premise of the test: if neither end's search met a stopped run, the comparison below would
  // not show that theirs are included.
  ASSERT_GT(first_end.stopped_runs + second_end.stopped_runs, 0u);
  // The two optimisations left their answers in the case, so the front starts from a fresh
  // example.
  c = ExampleCase();
  const FrontAnswer f = OptimizeFront(c, engine, p, second, 8);
  // Strictly more: the ends' stopped runs are in the count, and those of the levels' searches come
  // on top.
  EXPECT_GT(f.stopped_runs, first_end.stopped_runs + second_end.stopped_runs);
  std::size_t runs = first_end.runs + second_end.runs;
  ASSERT_FALSE(f.points.empty());
  for (const FrontPoint& q : f.points) {
    runs += q.runs;
    // The check inside RerunAt matters as much as the equality: it fails if the point's inputs
    // stop the run.
    EXPECT_EQ(q.objective, RerunAt(p, q.found, "A1").value) << "a point is a run that went through";
  }
  EXPECT_GT(f.runs, runs);
}

TEST(OptimizeFront, LeavesOutLevelsThatBreakALimitOrAreDominated) {
  const struct {
    const char* why;
    OptimizeProblem problem;
    OptimizeObjective second;
    std::size_t points;
  } cases[] = {
      // The least air also dries the third compartment's waste most: both
      // ends are one point, and each level finds it again.
      {"no trade-off", FrontProblem("air.1", false), {"moisture_OUT_3", false}, 1},
      {"no point keeps the limits",
       FrontProblem("air.1", false, {"exhaust_O2_pct_3>=30"}),
       {"water_evaporated_total", true},
       0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.why);
    casedata::Case c = ExampleCase();
    Engine engine;
    const FrontAnswer f = OptimizeFront(c, engine, t.problem, t.second, 6);
    EXPECT_EQ(f.levels, 6u);
    EXPECT_EQ(f.points.size(), t.points);
    // Of 6 levels the first case keeps 1 and leaves out 5, the duplicates of that point; the
    // second keeps none and leaves out all 6. Neither is an error.
    EXPECT_EQ(f.left_out, 6 - t.points);
  }
}

TEST(OptimizeFront, RefusesFrontsThatCannotBe) {
  // The second objective is compared with the first in either case, so "AIR.1" is the same as
  // "air.1", and the message quotes it as typed. The counts 1 and 201 stand just outside the range
  // of 2 to 200, and the last case shows that a bad first objective is still reported as
  // kObjective.
  const struct {
    OptimizeProblem problem;
    OptimizeObjective second;
    std::size_t points;
    OptimizePart part;
    const char* reason;
  } cases[] = {
      {FrontProblem("air.1", false),
       {"moisture_OUT_9", false},
       10,
       OptimizePart::kFront,
       "the second objective \"moisture_OUT_9\" is neither a result nor an input optimised over"},
      {FrontProblem("air.1", false),
       {"A2", true},
       10,
       OptimizePart::kFront,
       "the second objective \"A2\" is neither a result nor an input optimised over"},
      {FrontProblem("air.1", false),
       {"AIR.1", true},
       10,
       OptimizePart::kFront,
       "the second objective \"AIR.1\" is the first"},
      {FrontProblem("Moisture_OUT_3", false),
       {"moisture_OUT_3", true},
       10,
       OptimizePart::kFront,
       "the second objective \"moisture_OUT_3\" is the first"},
      {FrontProblem("air.1", false),
       {"B3", true},
       1,
       OptimizePart::kPoints,
       "from 2 to 200 points of a front, not 1"},
      {FrontProblem("air.1", false),
       {"B3", true},
       201,
       OptimizePart::kPoints,
       "from 2 to 200 points of a front, not 201"},
      {FrontProblem("air.1", false, {}),
       {"A3", true},
       0,
       OptimizePart::kPoints,
       "from 2 to 200 points of a front, not 0"},
      {FrontProblem("A2", false),
       {"B3", true},
       10,
       OptimizePart::kObjective,
       "the objective \"A2\" is neither a result nor an input optimised over"},
  };
  for (const auto& t : cases) {
    casedata::Case c = ExampleCase();
    Engine engine;
    try {
      OptimizeFront(c, engine, t.problem, t.second, t.points);
      ADD_FAILURE() << "took a front that should fail with " << t.reason;
    } catch (const OptimizeInputError& e) {
      // The full text is compared, so the reason has to name the right objective and the right
      // count.
      EXPECT_STREQ(e.what(), t.reason);
      EXPECT_EQ(e.part(), t.part) << t.reason;
    }
  }
}

}  // namespace
