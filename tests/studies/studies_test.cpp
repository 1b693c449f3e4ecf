// The registry of results on the example case, and the sensitivity's steps
// and order.
#include "studies/studies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "report/report_csv.h"
#include "report/study_report.h"
#include "simulation/balance.h"
#include "studies/results.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;
using namespace report;
using study_testing::ExampleCase;
using study_testing::FloatOf;
using study_testing::ParseCsv;

// Hands back the registry's own entry, not a copy, so that two lookups can be compared by address,
// as the upper-case lookup further down does.
const ResultName& Result(std::string_view name) {
  const ResultName* r = FindResult(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}
casedata::Case RunExample(Engine& engine) {
  casedata::Case c = ExampleCase();
  EXPECT_EQ(RunCase(c, engine).Message(), "");
  return c;
}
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
    if (row[0] == "compartment") continue;
    std::string name;
    if (row[1] == "result") {
      // The first column of a CSV row is the compartment and the third the field, so CoolingLoad
      // of compartment 2 becomes cooling_load_2.
      for (const auto& [field, result] : renamed) {
        if (row[2] == field) name = result + "_" + row[0];
      }
      // A result row whose field is not in the list above is passed over and not counted.
      if (name.empty()) continue;
    } else {
      name = row[1] + "_" + row[2] + "_" + row[3] + "_" + row[0];
    }
    SCOPED_TRACE(name);
    // Exact equality: the number printed in the CSV must read back as the very float the registry
    // reads from the case.
    EXPECT_EQ(Result(name).Read(c), FloatOf(row[4]).value());
    ++checked;
  }
  // Three compartments of 27 + 45 table cells and the 7 renamed results make 237; without the
  // count, a report with no rows would pass.
  EXPECT_EQ(checked, 3 * (9 * 3 + 15 * 3 + 7));

  std::set<std::string> names;
  for (const ResultName& r : AllResults()) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    EXPECT_FALSE(r.unit.empty()) << r.name;
    EXPECT_FALSE(r.meaning.empty()) << r.name;
  }
}

TEST(Results, DerivedFiguresFollowFromTheTables) {
  Engine engine;
  const casedata::Case c = RunExample(engine);
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    const double water = Result("solid_water_OUT_" + n).Read(c);
    const double total = Result("solid_total_mass_OUT_" + n).Read(c);
    // The quotient is taken in double and rounded to float once, at the end.
    EXPECT_FLOAT_EQ(Result("moisture_OUT_" + n).Read(c), static_cast<float>(100 * water / total));
    EXPECT_FLOAT_EQ(Result("exhaust_CO2_pct_" + n).Read(c), c.GasMoleFraction.CO2[k] * 100);
    EXPECT_FLOAT_EQ(Result("water_uptake_" + n).Read(c),
                    Result("air_H2O_OUT_" + n).Read(c) - Result("air_H2O_IN_" + n).Read(c));
  }
  // The exhaust of each compartment holds the CO2 set for it.
  EXPECT_NEAR(Result("exhaust_CO2_pct_1").Read(c), c.Co2Content[1], 1e-4);
  // Lookup ignores case and must land on the same entry; an unknown name gives null.
  EXPECT_EQ(FindResult("COOLING_LOAD_1"), &Result("cooling_load_1"));
  EXPECT_EQ(FindResult("no_such_result"), nullptr);
}
// At PCT 10 a flow of 7000 moves by 700 either way, while both temperatures move by 5 degrees,
// whatever their value. Inputs at 0 have no percentage to move by: C1 goes up by 10 % of the inlet
// air, 700, and D2 by 10 % of the 3000 kg batch, 300, and their low step stays at 0.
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
    const SensitivityStep step = StepOf(c, FindKey(s.key), 10);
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
  // One base run, then a low and a high run for every input, counted even when the step leaves the
  // input where it was or the run stops.
  EXPECT_EQ(a.runs, 1 + 2 * a.rows.size());
  const std::vector<std::size_t> order = a.Order(0);
  // Infinity lets the first ranked row pass whatever its effect.
  double previous = std::numeric_limits<double>::infinity();
  for (std::size_t i : order) {
    const SensitivityRow& row = a.rows[i];
    // A stopped run has NaN for its result, which would fail the comparison below, so such rows
    // take no part in the order check.
    if (!row.low_error.empty() || !row.high_error.empty()) continue;
    // The effect is the larger of the two moves away from the base, sign dropped; the order must
    // never let it grow, though ties are allowed.
    const double effect =
        std::max(std::fabs(static_cast<double>(row.low[0]) - static_cast<double>(a.base[0])),
                 std::fabs(static_cast<double>(row.high[0]) - static_cast<double>(a.base[0])));
    EXPECT_LE(effect, previous) << row.key.Name();
    previous = effect;
  }
  // A3 at 97 steps up to 102, so its high run stops and the row ranks behind those with numbers.
  const SensitivityRow& last = a.rows[order.back()];
  EXPECT_EQ(last.key.Name(), "A3");
  EXPECT_EQ(last.high_error, "Overflow");
  // The stopped run still fills its slot, with NaN, so the indices of the results stay valid.
  EXPECT_TRUE(std::isnan(last.high[0]));
  std::ostringstream text;
  WriteSensitivity(text, a, Form::kText);
  EXPECT_NE(text.str().find("stopped (high: Overflow)"), std::string::npos) << text.str();
}

}  // namespace
