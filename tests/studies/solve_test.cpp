// Inverse solves on the example case, checked by running their answers.
#include "studies/solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "format/float_text.h"
#include "report/study_report.h"
#include "simulation/balance.h"
#include "studies/results.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;
using namespace report;
using study_testing::ExampleCase;

const ResultName& Result(std::string_view name) {
  const ResultName* r = FindResult(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}
// An input and its bracket as the fixtures write them, "B3=0:10".
SolveInput In(const std::string& text) {
  const std::size_t equals = text.find('='), colon = text.find(':');
  return MakeSolveInput(FindKey(text.substr(0, equals)),
                        std::stod(text.substr(equals + 1, colon - equals - 1)),
                        std::stod(text.substr(colon + 1)));
}
// A target, "cooling_load_3=0".
SolveTarget Target(const std::string& text) {
  const std::size_t equals = text.find('=');
  return {&ResultNamed(text.substr(0, equals)), std::stod(text.substr(equals + 1))};
}
// Several of each.
std::vector<SolveInput> Ins(const std::vector<const char*>& texts) {
  std::vector<SolveInput> inputs;
  for (const char* text : texts) inputs.push_back(In(text));
  return inputs;
}
std::vector<SolveTarget> Targets(const std::vector<const char*>& texts) {
  std::vector<SolveTarget> targets;
  for (const char* text : texts) targets.push_back(Target(text));
  return targets;
}

TEST(Solve, TakesABracketWhoseLoIsBelowItsHi) {
  const SolveInput in = MakeSolveInput(FindKey("b3"), -1, 2.5);
  EXPECT_EQ(in.key, FindKey("B3"));
  EXPECT_EQ(in.lo, -1);
  EXPECT_EQ(in.hi, 2.5);
  for (const auto& [lo, hi] : {std::pair{10.0, 10.0}, std::pair{10.0, 0.0},
                               std::pair{std::nan(""), 1.0}, std::pair{0.0, std::nan("")}}) {
    try {
      MakeSolveInput(FindKey("B3"), lo, hi);
      ADD_FAILURE() << "accepted " << lo << ":" << hi;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), "LO must be below HI");
    }
  }
}

TEST(Solve, TakesOneTargetForEachInput) {
  Engine engine;
  const struct {
    std::vector<SolveInput> inputs;
    std::vector<SolveTarget> targets;
    const char* reason;
  } cases[] = {
      {{}, {}, "as many targets as inputs to solve for (0 and 0)"},
      {{In("B3=0:10")}, {}, "as many targets as inputs to solve for (1 and 0)"},
      {{In("B3=0:10")},
       {Target("cooling_load_3=0"), Target("cooling_load_2=0")},
       "as many targets as inputs to solve for (1 and 2)"},
  };
  for (const auto& t : cases) {
    casedata::Case c = ExampleCase();
    try {
      Solve(c, engine, t.inputs, t.targets);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), t.reason);
    }
  }
}

float Next(float v, float toward) {
  return std::nextafter(v, toward);
}

TEST(Solve, OneInputGivesTheFloatWhoseRunComesClosest) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const SolveAnswer a = Solve(c, engine, {In("B3=0:10")}, {Target("cooling_load_3=0")});
  ASSERT_EQ(a.found.size(), 1u);
  EXPECT_EQ(c.Co2Content[3], a.found[0]) << "the case is left with the answer";
  EXPECT_EQ(a.reached[0], c.CompartmentResults[3].CoolingLoad);
  EXPECT_EQ(a.residual[0], static_cast<double>(a.reached[0]));
  // Its neighbouring floats come no closer, and the load changes sign
  // across them.
  const auto load_at = [&](float b3) {
    casedata::Case other = ExampleCase();
    other.Co2Content[3] = b3;
    EXPECT_EQ(RunCase(other, engine).Message(), "");
    return other.CompartmentResults[3].CoolingLoad;
  };
  const float below = load_at(Next(a.found[0], 0));
  const float above = load_at(Next(a.found[0], 10));
  EXPECT_LE(std::fabs(a.residual[0]), std::fabs(below));
  EXPECT_LE(std::fabs(a.residual[0]), std::fabs(above));
  EXPECT_TRUE((below <= 0 && above >= 0) || (below >= 0 && above <= 0)) << below << " " << above;
  EXPECT_LT(a.runs, 60u);
}

TEST(Solve, ThreeInputsTogetherMeetThreeTargets) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const SolveAnswer a =
      Solve(c, engine, {In("B3=0:10"), In("A1=30:65"), In("B2=0:10")},
            {Target("cooling_load_3=0"), Target("moisture_OUT_3=55"), Target("cooling_load_2=0")});
  // Run again from the file with the answer: the same results, within the
  // stated residuals of their targets.
  casedata::Case again = ExampleCase();
  again.Co2Content[3] = a.found[0];
  again.InsideTemp[1] = a.found[1];
  again.Co2Content[2] = a.found[2];
  ASSERT_EQ(RunCase(again, engine).Message(), "");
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
// these: from the first's, D1 runs into its end 0; the second's middle
// (A1 = 105 C) does not run. Later starts do, and the first of them that
// converges gives the answer for any number of jobs.
TEST(Solve, LaterStartsFindWhatTheMiddleOneMisses) {
  const struct {
    std::vector<const char*> inputs, targets;
  } cases[] = {
      {{"A1=50:110", "D1=0:1000"}, {"moisture_OUT_3=55", "cooling_load_1=0"}},
      {{"A1=0:210", "B3=0:10"}, {"moisture_OUT_3=55", "cooling_load_3=0"}},
  };
  Engine engine;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.inputs[0]);
    const std::vector<SolveInput> inputs = Ins(t.inputs);
    const std::vector<SolveTarget> targets = Targets(t.targets);
    casedata::Case c = ExampleCase();
    const SolveAnswer a = Solve(c, engine, inputs, targets);
    EXPECT_GT(a.start, 0u);
    // The answer run again from the file reaches the targets.
    casedata::Case again = ExampleCase();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_GE(a.found[i], inputs[i].lo);
      EXPECT_LE(a.found[i], inputs[i].hi);
      InputCell(again, inputs[i].key) = a.found[i];
    }
    ASSERT_EQ(RunCase(again, engine).Message(), "");
    EXPECT_EQ(targets[0].result->Read(again), a.reached[0]);
    EXPECT_EQ(targets[1].result->Read(again), a.reached[1]);
    EXPECT_LT(std::fabs(a.residual[0]), 1e-3);  // moisture, %
    EXPECT_LT(std::fabs(a.residual[1]), 10.0);  // a load of millions of kJ/day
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

// Water added to compartments 2 and 3 (D2, D3) does not reach the waste
// leaving compartment 1, so moisture_OUT_1 is where the case has it whatever
// the search does, and any point of a curve of D2 and D3 meets the cooling
// load: the search has much room to wander, and takes the same path all the
// same. A solve reads nothing it has not written, so each time, in one
// process, on any number of jobs, it gives one answer bit for bit.
const std::vector<const char*> kWaterInputs = {"D3=31.24:60.92", "D2=41.87:66.72"};
const std::vector<const char*> kWaterTargets = {"moisture_OUT_1=66.62105",
                                                "cooling_load_total=6082615"};

TEST(Solve, SeveralInputsGiveOneAnswerEveryTime) {
  Engine engine;
  const struct {
    std::vector<const char*> inputs, targets;
  } cases[] = {
      {kWaterInputs, kWaterTargets},
      {{"B3=0:10", "A1=30:65", "B2=0:10"},
       {"cooling_load_3=0", "moisture_OUT_3=55", "cooling_load_2=0"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.inputs[0]);
    const std::vector<SolveInput> inputs = Ins(t.inputs);
    const std::vector<SolveTarget> targets = Targets(t.targets);
    casedata::Case c = ExampleCase();
    const SolveAnswer first = Solve(c, engine, inputs, targets);
    for (std::size_t i = 0; i < 12; ++i) {
      const std::size_t jobs = std::size_t{1} << (i % 4);  // 1, 2, 4, 8
      SCOPED_TRACE(testing::Message() << "time " << i + 2 << ", " << jobs << " jobs");
      casedata::Case again = ExampleCase();
      const SolveAnswer a = Solve(again, engine, inputs, targets, jobs);
      EXPECT_EQ(a.found, first.found);
      EXPECT_EQ(a.reached, first.reached);
      EXPECT_EQ(a.residual, first.residual);
      EXPECT_EQ(a.start, first.start);
      EXPECT_EQ(a.runs, first.runs);
    }
  }
}

// The same system with moisture_OUT_1's target moved off the value it
// keeps by a share of it, below or above the tolerance: every answer has
// that residual, and only the first is a solution.
TEST(Solve, SeveralInputsAreSolvedOnlyWithinTheTolerance) {
  Engine engine;
  casedata::Case run = ExampleCase();
  ASSERT_EQ(RunCase(run, engine).Message(), "");
  const ResultName& moisture = Result("moisture_OUT_1");
  const float kept = moisture.Read(run);
  const std::vector<SolveInput> inputs = Ins(kWaterInputs);
  for (const double share : {0.5, 2.0}) {
    SCOPED_TRACE(testing::Message() << share << " times the tolerance");
    const double off = static_cast<double>(kept) * (1 + share * kSolveTolerance);
    const std::vector<SolveTarget> targets = {{&moisture, off}, Target(kWaterTargets[1])};
    casedata::Case c = ExampleCase();
    try {
      const SolveAnswer a = Solve(c, engine, inputs, targets);
      EXPECT_LT(share, 1) << "solved with residuals " << a.residual[0] << " and " << a.residual[1];
      EXPECT_EQ(a.reached[0], kept);
      EXPECT_LE(std::fabs(a.residual[1]), kSolveTolerance * 6082615);
    } catch (const StudyError& e) {
      EXPECT_GT(share, 1) << e.what();
      // The middle start's reason: no convergence, or a bracket's end run
      // into.
      const std::string message = e.what();
      const std::string missed = format::FloatText(kept) + ", not " +
                                 format::FloatText(static_cast<float>(off)) +
                                 "; nor from 8 other starts within the brackets";
      EXPECT_TRUE(message.ends_with("moisture_OUT_1 is " + missed) ||
                  message.ends_with("moisture_OUT_1 at " + missed))
          << message;
    }
  }
}

// The README and tambro-report(1) state the tolerance that the solve uses.
TEST(Solve, TheDocsStateTheTolerance) {
  const double exponent = std::log10(kSolveTolerance);
  ASSERT_EQ(exponent, std::round(exponent)) << "written as 1e-N";
  const std::string rule =
      "within 1e" + std::to_string(static_cast<int>(exponent)) + " of its target's scale";
  for (const char* doc : {"/README.md", "/man/tambro-report.1.scd"}) {
    SCOPED_TRACE(doc);
    const std::optional<std::string> words = testing_support::DocumentWords(doc);
    ASSERT_TRUE(words) << "cannot read it";
    const std::string& text = *words;
    EXPECT_NE(text.find(rule), std::string::npos) << "does not say \"" << rule << "\"";
  }
}

TEST(Solve, SaysWhatFailed) {
  Engine engine;
  struct Case {
    const char* input;
    const char* target;
    const char* message;
  };
  const Case cases[] = {
      {"B3=3:10", "cooling_load_3=0", "no root in the bracket: cooling_load_3 is "},
      {"air.1=0:7000", "cooling_load_3=0",
       "a run inside the search stopped at air.1=0: Division by zero"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.input);
    casedata::Case c = ExampleCase();
    try {
      Solve(c, engine, {In(t.input)}, {Target(t.target)});
      ADD_FAILURE() << "no error";
    } catch (const StudyError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(t.message, 0), 0u) << e.what();
    }
  }
}

// Each input at a share u of its bracket close to one end or the other,
// run forward: its results there are the targets. The solve finds inputs
// inside the brackets that run to them, as near the low ends, where u is
// small, as elsewhere.
TEST(Solve, FindsRootsNearTheEndsOfTheBrackets) {
  struct Input {
    const char* bracket;
    double u;
  };
  const struct {
    std::vector<Input> inputs;
    std::vector<const char*> results;
  } cases[] = {
      {{{"B3=0:10", 0.001}}, {"cooling_load_3"}},
      {{{"A1=30:65", 0.999}}, {"moisture_OUT_3"}},
      {{{"A1=30:65", 0.999}, {"B3=0:10", 0.001}}, {"moisture_OUT_3", "cooling_load_3"}},
      {{{"B3=0:10", 1e-4}, {"B2=0:10", 1e-4}}, {"cooling_load_3", "cooling_load_2"}},
      {{{"B1=0:10", 0.001}, {"B2=0:10", 0.999}, {"B3=0:10", 0.001}},
       {"cooling_load_1", "cooling_load_2", "cooling_load_3"}},
      {{{"B1=0:10", 0.999}, {"B2=0:10", 0.001}, {"B3=0:10", 0.999}, {"A1=30:65", 0.001}},
       {"cooling_load_1", "cooling_load_2", "cooling_load_3", "moisture_OUT_3"}},
      {{{"B1=0:10", 0.001}, {"B2=0:10", 0.001}, {"B3=0:10", 0.001}, {"A1=30:65", 0.999}},
       {"cooling_load_1", "cooling_load_2", "cooling_load_3", "moisture_OUT_3"}},
  };
  Engine engine;
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.inputs.size() << " inputs, first " << t.inputs[0].bracket
                                    << " at u = " << t.inputs[0].u);
    std::vector<SolveInput> inputs;
    casedata::Case root = ExampleCase();
    for (const Input& in : t.inputs) {
      inputs.push_back(In(in.bracket));
      const SolveInput& s = inputs.back();
      InputCell(root, s.key) = static_cast<float>(s.lo + in.u * (s.hi - s.lo));
    }
    ASSERT_EQ(RunCase(root, engine).Message(), "");
    std::vector<SolveTarget> targets;
    for (const char* name : t.results) {
      targets.push_back({&Result(name), static_cast<double>(Result(name).Read(root))});
    }
    casedata::Case c = ExampleCase();
    SolveAnswer a;
    try {
      a = Solve(c, engine, inputs, targets);
    } catch (const StudyError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    casedata::Case again = ExampleCase();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_GE(a.found[i], inputs[i].lo) << inputs[i].key.Name();
      EXPECT_LE(a.found[i], inputs[i].hi) << inputs[i].key.Name();
      InputCell(again, inputs[i].key) = a.found[i];
    }
    ASSERT_EQ(RunCase(again, engine).Message(), "");
    for (const SolveTarget& target : targets) {
      EXPECT_NEAR(target.result->Read(again), target.value, 1e-4 * std::fabs(target.value))
          << target.result->name;
    }
  }
}

// 55 % moisture needs an exhaust of 56.23 C or so (the one-input solve
// finds 56.226574): just inside 30 to 56.3.
TEST(Solve, FindsARootJustInsideABracketsEnd) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const SolveAnswer a = Solve(c, engine, {In("A1=30:56.3"), In("B3=0:10")},
                              {Target("moisture_OUT_3=55"), Target("cooling_load_3=0")});
  EXPECT_NEAR(a.found[0], 56.2266, 1e-3);
  EXPECT_LE(a.found[0], 56.3f);
  EXPECT_LT(std::fabs(a.residual[0]), 1e-3);  // moisture, %
  EXPECT_LT(std::fabs(a.residual[1]), 10.0);  // a load of millions of kJ/day
}

TEST(Solve, SeveralInputsStayWithinTheirBrackets) {
  // Moisture 55 % needs an exhaust of 56.23 C or so: not in these. The
  // search runs into the end nearest it and says so.
  const struct {
    const char* bracket;
    const char* message;
  } cases[] = {
      {"A1=30:40",
       "no solution within the brackets: A1 ran into the end 40 of 30:40 with "
       "moisture_OUT_3 at "},
      {"A1=30:56",
       "no solution within the brackets: A1 ran into the end 56 of 30:56 with "
       "moisture_OUT_3 at "},
      {"A1=60:70",
       "no solution within the brackets: A1 ran into the end 60 of 60:70 with "
       "moisture_OUT_3 at "},
  };
  Engine engine;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.bracket);
    casedata::Case c = ExampleCase();
    try {
      Solve(c, engine, {In(t.bracket), In("B3=0:10")},
            {Target("moisture_OUT_3=55"), Target("cooling_load_3=0")});
      ADD_FAILURE() << "no error";
    } catch (const StudyError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(t.message, 0), 0u) << message;
      EXPECT_TRUE(message.ends_with(", not 55; nor from 8 other starts within the brackets"))
          << message;
    }
  }
}

}  // namespace
