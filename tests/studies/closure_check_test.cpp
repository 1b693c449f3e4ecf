// --check: the closure of each compartment's balance, the heat released per
// kg of O2 and CO2, and the results that cannot be.
#include "studies/closure_check.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/study_report.h"
#include "simulation/balance.h"
#include "studies/overrides.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;
using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;

// Order of CompartmentCheck::closures.
enum { kTotal, kWater, kCarbon, kHydrogen, kOxygen, kNitrogen };

// Every cell of a closure is a float with a rounding error of at most half
// a unit in its last place, 2^-24 of its size; a closure adds some 30 of
// them, whose sizes together are at most twice what enters. So a balance
// that holds closes to within 30 x 2 x 2^-24 = 3.6e-6 of what enters:
// 32 FLT_EPSILON (2^-23 each) bounds it. A real fault, a row left out or
// counted twice, is worth 1e-5 of the flow at the least (the 0.05 kg/day of
// H2 in 11 000 kg/day), most far more.
constexpr double kRoundingShare = 32 * FLT_EPSILON;

using study_testing::RunExampleWith;

TEST(Closure, EveryQuantityClosesWithinFloatRounding) {
  // The example (100 kg of water added in compartment 1), an air bypass, a
  // CO2 set point below the entering CO2 (the oxidation runs backwards),
  // warm water added in compartment 2, and a batch whose percentages do not
  // add up to 100 (the SUPPLY total is then not the sum of its parts).
  const std::vector<std::vector<std::string>> cases = {
      {}, {"C2=500"}, {"B1=1"}, {"D2=300", "E2=60"}, {"waste.3=40"}};
  for (const auto& settings : cases) {
    const Case c = RunExampleWith(settings);
    for (int k = 1; k <= 3; ++k) {
      const studies::CompartmentCheck check = studies::CheckCompartment(c, k);
      for (const studies::Closure& q : check.closures) {
        SCOPED_TRACE(std::string(q.quantity) + " of compartment " + std::to_string(k) + " with " +
                     (settings.empty() ? "the example" : settings[0]));
        EXPECT_GT(q.enters, 0);
        EXPECT_LE(std::fabs(q.Absolute()), kRoundingShare * q.enters)
            << "enters " << q.enters << " formed " << q.formed << " leaves " << q.leaves;
      }
      // Only water is formed (or, backwards, used); the mass and the
      // elements are conserved.
      EXPECT_NE(check.closures[kWater].formed, 0);
      for (int q : {kTotal, kCarbon, kHydrogen, kOxygen, kNitrogen}) {
        EXPECT_EQ(check.closures[q].formed, 0);
      }
    }
  }
}

struct Fault {
  const char* what;
  const char* table;
  int k, row, column;
  float added;
  double change[6];  // of the closures total mass, water, C, H, O, N
};

TEST(Closure, ACellOutOfBalanceShowsInTheQuantitiesItCarries) {
  const Fault faults[] = {
      // 44 kg CO2 more leaving: 12 kg C, 32 kg O.
      {"CO2 out", "air", 2, 7, OUT, 44, {0, 0, -12, 0, -32, 0}},
      // 18 kg water more in the waste leaving: 2 kg H, 16 kg O.
      {"waste water out", "solid", 1, 3, OUT, 18, {0, -18, 0, -2, -16, 0}},
      // 17 kg NH3 more entering with the waste: 3 kg H, 14 kg N.
      {"NH3 in", "solid", 3, 14, IN, 17, {0, 0, 0, 3, 0, 14}},
      {"air flow in", "air", 1, 1, IN, 10, {10, 0, 0, 0, 0, 0}},
      {"waste total out", "solid", 2, 1, OUT, 5, {-5, 0, 0, 0, 0, 0}},
      {"H2 out", "air", 3, 8, OUT, 1, {0, 0, 0, -1, 0, 0}},
      {"N2 in", "air", 3, 5, IN, 28, {0, 0, 0, 0, 0, 28}},
      // The bypassed air is not in the balance: its SUPPLY changes nothing.
      {"air supply", "air", 2, 1, SUPPLY, 1000, {0, 0, 0, 0, 0, 0}},
  };
  const Case balanced = RunExampleWith({});
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    Case c = balanced;
    float& cell = std::string(f.table) == "air" ? c.AirTable[f.k][f.row][f.column]
                                                : c.SolidTable[f.k][f.row][f.column];
    cell += f.added;
    const auto before = studies::CheckCompartment(balanced, f.k).closures;
    const auto after = studies::CheckCompartment(c, f.k).closures;
    for (int q = 0; q < 6; ++q) {
      EXPECT_NEAR(after[q].Absolute() - before[q].Absolute(), f.change[q], 1e-3)
          << after[q].quantity;
    }
  }
}

TEST(Closure, HeatReleasedPerKgOfO2AndCo2) {
  const Case c = RunExampleWith({});
  // Oxidising one mole of C58H92O36N (1378 g) releases 395.253 x 58 +
  // 286.391 x 44.5 + 45.638 = 35714.7115 kJ; it takes 62.25 x 32 = 1992 g of
  // O2 and gives 58 x 44 = 2552 g of CO2, in every compartment.
  for (int k = 1; k <= 3; ++k) {
    const studies::CompartmentCheck check = studies::CheckCompartment(c, k);
    ASSERT_TRUE(check.heat_per_kg_o2 && check.heat_per_kg_co2);
    EXPECT_NEAR(*check.heat_per_kg_o2, 35714711.5 / 1992, 1e-5 * 17929);
    EXPECT_NEAR(*check.heat_per_kg_co2, 35714711.5 / 2552, 1e-5 * 13995);
  }

  Case none = c;  // a compartment where nothing is oxidised
  none.CompartmentResults[2].Co2Produced = 0;
  none.CompartmentResults[2].O2Consumed = 0;
  none.CompartmentResults[2].OrganicsDecomposed = 0;
  EXPECT_FALSE(studies::CheckCompartment(none, 2).heat_per_kg_o2);
  EXPECT_FALSE(studies::CheckCompartment(none, 2).heat_per_kg_co2);
  std::ostringstream out;
  report::WriteCheckReport(out, none);
  EXPECT_NE(out.str().find("heat released: n/a kJ per kg O2 consumed, n/a kJ per kg CO2 produced"),
            std::string::npos)
      << out.str();
}

Case RunWith(const simulation::ModelOptions& model) {
  Case c = study_testing::ExampleCase();
  studies::Engine engine;
  engine.model = model;
  engine.Run(c);
  return c;
}

// The heat per kg of O2 of a study's model, in each compartment and for the
// model, against the 12.5 to 14.8 MJ/kg that composting is measured to give.
// The built-in molecule's formula gives about 25.9 MJ per kg of it oxidised
// and 17.9 MJ per kg of O2 it takes, beside the measured 12.5 to 14.8.
TEST(Closure, TheBuiltInHeatAndTheMeasuredRange) {
  EXPECT_NEAR(studies::BuiltInHeatPerKgOrganics(), 25918, 0.5);
  EXPECT_NEAR(studies::BuiltInHeatPerKgO2(), 17929, 0.5);
  EXPECT_EQ(studies::MegajoulesPerKgO2(17929.4), "17.929 MJ per kg O2");
  EXPECT_EQ(studies::MeasuredHeatRange(), "12.5 to 14.8");
  for (const auto& [heat, within] : {std::pair{12499.9, false}, std::pair{12500.0, true},
                                     std::pair{14800.0, true}, std::pair{14800.1, false}}) {
    EXPECT_EQ(studies::WithinMeasuredRange(heat), within) << heat;
  }
}

TEST(Closure, HeatPerKgOfO2OfTheModelAgainstTheMeasuredRange) {
  const struct {
    const char* name;
    simulation::ModelOptions model;
    double per_kg_o2;
    bool within;
  } cases[] = {
      // The formula's 35714.7115 kJ per 1992 g of O2.
      {"built-in", {}, 35714711.5 / 1992, false},
      {"heat.o2=13600", {std::nullopt, 13600.0f}, 13600, true},
      {"heat.o2=12500", {std::nullopt, 12500.0f}, 12500, true},
      {"heat.o2=14800", {std::nullopt, 14800.0f}, 14800, true},
      {"heat.o2=12499", {std::nullopt, 12499.0f}, 12499, false},
      {"heat.o2=14801", {std::nullopt, 14801.0f}, 14801, false},
      // Per kg of organic matter: 1378 g of it use 1992 g of O2.
      {"heat.organics=20000", {20000.0f, std::nullopt}, 20000.0 * 1378 / 1992, true},
      {"heat.organics=18069", {18069.0f, std::nullopt}, 18069.0 * 1378 / 1992, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const Case c = RunWith(t.model);
    const std::optional<double> model = studies::ModelHeatPerKgO2(c, t.model);
    ASSERT_TRUE(model);
    EXPECT_NEAR(*model, t.per_kg_o2, 1e-6 * t.per_kg_o2);
    for (int k = 1; k <= 3; ++k) {
      const std::optional<double> in_k = studies::CheckCompartment(c, k, t.model).heat_per_kg_o2;
      ASSERT_TRUE(in_k);
      EXPECT_NEAR(*in_k, t.per_kg_o2, 1e-6 * t.per_kg_o2) << k;
    }
    const std::string warning = studies::ReactionHeatWarning(c, t.model);
    EXPECT_EQ(warning.empty(), t.within) << warning;
    std::ostringstream out;
    report::WriteCheckReport(out, c, t.model);
    EXPECT_NE(out.str().find(std::string(t.within ? ", within" : ", outside") +
                             " the 12.5 to 14.8 measured in composting\n"),
              std::string::npos)
        << out.str();
  }

  const Case builtin = RunWith({});
  std::ostringstream out;
  report::WriteCheckReport(out, builtin);
  EXPECT_NE(out.str().find("\n\nREACTION HEAT: 17.929 MJ per kg O2 consumed, outside the 12.5 to "
                           "14.8 measured in composting\n\nIMPOSSIBLE INPUTS: none\n\n"
                           "IMPOSSIBLE RESULTS: none\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(studies::ReactionHeatWarning(builtin),
            "the reaction heat, 17.929 MJ per kg O2, is outside the 12.5 to 14.8 MJ per kg O2 "
            "measured in composting");
  // A molecule that used no O2 would have no heat per kg of it.
  Case no_o2 = builtin;
  no_o2.ReactionStoichiometry.O2PerKg = 0;
  EXPECT_FALSE(studies::ModelHeatPerKgO2(no_o2));
  EXPECT_EQ(studies::ReactionHeatWarning(no_o2), "");
  std::ostringstream no_o2_out;
  report::WriteCheckReport(no_o2_out, no_o2);
  EXPECT_NE(no_o2_out.str().find("\nREACTION HEAT: n/a (the molecule uses no O2)\n"),
            std::string::npos);

  const simulation::ModelOptions low{std::nullopt, 12499.0f};
  EXPECT_EQ(studies::ReactionHeatWarning(RunWith(low), low),
            "the reaction heat, 12.499 MJ per kg O2, is outside the 12.5 to 14.8 MJ per kg O2 "
            "measured in composting");
}

struct ImpossibleCase {
  std::vector<std::string> settings;
  const char* named;  // one of the results listed, as the report names it
};

TEST(Impossible, EachKindIsNamedByCompartmentTableRowAndColumn) {
  const ImpossibleCase cases[] = {
      // Inlet air wetter than saturated.
      {{"air.3=1.5"},
       "compartment 3, air, row 3 (relative_humidity), SUPPLY = 1.5: "
       "relative humidity above 1"},
      // 30 % CO2 out of air that enters with 17 % O2 takes more O2 than there is.
      {{"B1=30"}, "compartment 1, air, row 4 (O2), OUT = -"},
      {{"B1=30"}, "compartment 1, solid, row 4 (carbon), OUT = -"},
      // More bypass than air: the flow through compartment 3 is -1000 kg/day.
      {{"C3=8000"}, "compartment 3, air, row 1 (flow_rate), IN = -1000: negative flow"},
      // 30 kg of water in the waste and none added: the air condenses about
      // 1080 kg in compartments 2 and 1 and takes up 1360 kg in compartment 3.
      {{"waste.3=1", "D1=0"}, "compartment 3, solid, row 3 (water), OUT = -"},
      {{"waste.1=-3000"},
       "compartment 1, solid, row 1 (total_mass), SUPPLY = -3000: negative mass"},
  };
  for (const ImpossibleCase& t : cases) {
    SCOPED_TRACE(t.settings[0]);
    const Case c = RunExampleWith(t.settings);
    std::ostringstream out;
    EXPECT_FALSE(report::WriteCheckReport(out, c));
    EXPECT_NE(out.str().find("\n  " + std::string(t.named)), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("IMPOSSIBLE RESULTS: none"), std::string::npos);
  }
  // The kinds of the lines that end in a value worked out by the run.
  const Case o2 = RunExampleWith({"B1=30"});
  bool o2_named = false;
  for (const auto& r : studies::FindImpossibleResults(o2)) {
    if (r.compartment == 1 && r.table == "air" && r.row == 4 && r.column == OUT) {
      o2_named = true;
      EXPECT_LT(r.value, 0);
      EXPECT_EQ(r.why, "O2 below zero");
    }
  }
  EXPECT_TRUE(o2_named);
  bool water_named = false;
  for (const auto& r : studies::FindImpossibleResults(RunExampleWith({"waste.3=1", "D1=0"}))) {
    if (r.table == "solid" && r.row == 3) {
      water_named = true;
      EXPECT_EQ(r.why, "water below zero");
    }
  }
  EXPECT_TRUE(water_named);
}

TEST(Impossible, TheExampleHasNone) {
  const Case c = RunExampleWith({});
  EXPECT_TRUE(studies::FindImpossibleResults(c).empty());
  std::ostringstream out;
  EXPECT_TRUE(report::WriteCheckReport(out, c));
  EXPECT_TRUE(out.str().ends_with("\nIMPOSSIBLE RESULTS: none\n")) << out.str();
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NE(out.str().find("CLOSURE OF COMPARTMENT " + std::to_string(k)), std::string::npos);
  }
}

}  // namespace
