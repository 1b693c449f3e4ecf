// What cannot be among the inputs, the figures of a run that cannot be, and
// the inputs to look at for them.
#include "studies/physical_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "studies/closure_check.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;

using study_testing::RunExampleWith;

TEST(InputRange, EachKindHoldsItsPhysicalValues) {
  const struct {
    const char* key;
    float value;
    bool holds;
  } kCases[] = {
      {"air.1", 0, true},         {"air.1", -0.001f, false},
      {"air.1", 1e30f, true},     {"air.2", -273.14f, true},
      {"air.2", -273.15f, false}, {"A3", -300, false},
      {"E1", 99, true},           {"waste.2", -274, false},
      {"air.3", 1, true},         {"air.3", 1.0001f, false},
      {"air.3", -0.01f, false},   {"waste.1", -1, false},
      {"waste.4", 100, true},     {"waste.E", 100.01f, false},
      {"waste.9", -0.5f, false},  {"B1", 100, true},
      {"B2", 101, false},         {"B3", -1, false},
      {"C2", 5000, true},         {"C1", -1, false},
      {"D3", -0.1f, false},       {"air.1", std::nanf(""), false},
  };
  for (const auto& t : kCases) {
    SCOPED_TRACE(std::string(t.key) + " = " + std::to_string(t.value));
    EXPECT_EQ(studies::RangeOf(studies::FindKey(t.key)).Holds(t.value), t.holds);
  }
}

struct Expected {
  std::string input;
  std::string why;  // a part of its why
};

struct ImpossibleCase {
  std::vector<std::string> settings;
  std::vector<Expected> inputs;      // every impossible input, in order
  std::vector<std::string> figures;  // figures among the impossible results
  std::vector<std::string> look_at;  // every input to look at, in order
};

TEST(ImpossibleInputs, EachCaseNamesTheInputsWhyAndWhatToLookAt) {
  const ImpossibleCase kCases[] = {
      // The example: nothing cannot be.
      {{}, {}, {}, {}},
      // Twelve shares given to 0.1 % may miss 100 % by 0.6 %, not more.
      {{"waste.3=58.5"}, {}, {}, {}},
      {{"waste.3=58.7"}, {{"waste.3 to waste.E", "sum to 100.7 %"}}, {}, {"waste.3 to waste.E"}},
      // A negative air flow oxidises negative organic matter: that is
      // listed, and it is air.1 to look at.
      {{"air.1=-7000"},
       {{"air.1", "negative flow"}},
       {"organics_oxidised_1", "co2_formed_1", "organics_oxidised_2", "co2_formed_2",
        "organics_oxidised_3", "co2_formed_3"},
       {"air.1"}},
      {{"waste.1=-3000"}, {{"waste.1", "negative weight"}}, {}, {"waste.1"}},
      {{"waste.3=150"},
       {{"waste.3", "above 100 %"}, {"waste.3 to waste.E", "sum to 192 %"}},
       {},
       {"waste.3", "waste.3 to waste.E"}},
      // 30 % CO2 out of air with 21 % O2: the O2 of the gas leaving is
      // -10.7 % and the waste leaving 106 to 118 % water.
      {{"B1=30"},
       {},
       {"moisture_OUT_1", "exhaust_O2_pct_1", "moisture_OUT_2", "moisture_OUT_3"},
       {"B1"}},
      // Less CO2 leaving compartment 1 than enters it from compartment 2.
      {{"B1=1"}, {}, {"organics_oxidised_1", "co2_formed_1"}, {"B1"}},
      {{"C3=8000"},
       {{"C3", "air bypass above the air supplied (air.1 = 7000"}},
       {"organics_oxidised_1", "co2_formed_1", "organics_oxidised_2", "co2_formed_2",
        "organics_oxidised_3", "co2_formed_3"},
       {"C3"}},
      // Compartment 2's supply is a result: its negative IN flow names C2.
      {{"C2=9000"},
       {},
       {"organics_oxidised_1", "co2_formed_1", "organics_oxidised_2", "co2_formed_2"},
       {"C2"}},
      {{"air.3=1.5"}, {{"air.3", "relative humidity above 1"}}, {}, {"air.3"}},
      {{"E1=-273.15"}, {{"E1", "absolute zero"}}, {}, {"E1"}},
      // Too little water: the air takes up more than the waste has.
      {{"waste.3=1", "waste.4=74", "D1=0"}, {}, {"moisture_OUT_3"}, {"D3"}},
  };
  for (const ImpossibleCase& t : kCases) {
    SCOPED_TRACE(t.settings.empty() ? "example" : t.settings.front());
    const Case c = RunExampleWith(t.settings);
    const std::vector<studies::ImpossibleInput> inputs = studies::ImpossibleInputs(c);
    ASSERT_EQ(inputs.size(), t.inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(inputs[i].input, t.inputs[i].input);
      EXPECT_NE(inputs[i].why.find(t.inputs[i].why), std::string::npos) << inputs[i].why;
    }
    const std::vector<studies::ImpossibleResult> results = studies::FindImpossibleResults(c);
    EXPECT_EQ(studies::HasImpossibleResult(c), !results.empty());
    EXPECT_TRUE(!t.settings.empty() || results.empty());
    std::vector<std::string> figures;
    for (const studies::ImpossibleResult& r : results) {
      if (r.figure != nullptr) figures.push_back(r.ResultName());
    }
    EXPECT_EQ(figures, t.figures);
    std::vector<std::string> look;
    for (const studies::LookAt& l : studies::InputsToLookAt(c, inputs, results)) {
      look.push_back(l.input);
      EXPECT_FALSE(l.why.empty());
    }
    EXPECT_EQ(look, t.look_at);
  }
}

}  // namespace
