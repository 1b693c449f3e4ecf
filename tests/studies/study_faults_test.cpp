// Studies checked where a small slip would still give plausible numbers: the
// one-input solve's last float, the steps of inputs that are 0, and each
// compartment result read under its own name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "psychro/moist_air.h"
#include "studies/results.h"
#include "studies/sensitivity.h"
#include "studies/solve.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;
using casedata::Case;
using study_testing::ExampleCase;
using Kind = InputKey::Kind;

const ResultName& Result(std::string_view name) {
  const ResultName* r = FindResult(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}

// The answer of a one-input solve is the float whose run comes closest: the
// floats on either side of it come no closer. Targets off 0, where the last
// step of the search decides between floats of different residuals.
TEST(SolveFaults, OneInputAnswerIsNoFartherThanItsNeighbouringFloats) {
  const struct {
    InputKey key;
    const char* result;
    double target;
  } cases[] = {
      {{Kind::kCompartment, 3, 'B'}, "cooling_load_3", -202036},
      {{Kind::kCompartment, 3, 'B'}, "cooling_load_3", -100000},
      {{Kind::kCompartment, 3, 'B'}, "cooling_load_3", -50000},
      {{Kind::kCompartment, 2, 'B'}, "cooling_load_2", 120000},
  };
  Engine engine;
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.key.Name() << " for " << t.result << " = " << t.target);
    const ResultName& result = Result(t.result);
    // The residual of a fresh run of the example with the input at `x`.
    const auto residual_at = [&](float x) {
      casedata::Case other = ExampleCase();
      InputCell(other, t.key) = x;
      EXPECT_TRUE(RunCase(other, engine).ran());
      return static_cast<double>(result.Read(other)) - t.target;
    };
    casedata::Case c = ExampleCase();
    const SolveAnswer a = Solve(c, engine, {{t.key, 0, 10}}, {{&result, t.target}});
    ASSERT_EQ(a.found.size(), 1u);
    const float found = a.found[0];
    EXPECT_EQ(a.residual[0], residual_at(found));
    const double below =
        residual_at(std::nextafter(found, -std::numeric_limits<float>::infinity()));
    const double above = residual_at(std::nextafter(found, std::numeric_limits<float>::infinity()));
    EXPECT_LE(std::fabs(a.residual[0]), std::fabs(below)) << "found " << found;
    EXPECT_LE(std::fabs(a.residual[0]), std::fabs(above)) << "found " << found;
  }
}

// An input of 0 moves by PCT percent of a reference: a relative humidity of
// 1, a waste share of 10 points, a bypass of the inlet air flow (7000 kg/day
// in the example), water added of the batch weight (3000 kg). The low step
// stops at 0.
TEST(SensitivityFaults, InputsOfZeroMoveByTheirReference) {
  casedata::Case c = ExampleCase();
  const struct {
    InputKey key;
    float high_at_10, high_at_40;  // the high input at PCT 10 and 40
  } cases[] = {
      {{Kind::kInletAir, casedata::kRelHumidity}, 0.1f, 0.4f},
      // waste.3 (water) shares its number with the inlet air's humidity.
      {{Kind::kFeedWaste, casedata::kWater}, 1, 4},
      {{Kind::kFeedWaste, casedata::kChlorine}, 1, 4},
      {{Kind::kCompartment, 2, 'C'}, 700, 2800},
      {{Kind::kCompartment, 3, 'D'}, 300, 1200},
  };
  std::vector<InputKey> keys;
  for (const auto& t : cases) {
    InputCell(c, t.key) = 0;
    keys.push_back(t.key);
  }
  ASSERT_EQ(c.InletAir(casedata::kFlowRate), 7000);
  ASSERT_EQ(c.FeedWaste[casedata::kTotalMass], 3000);
  Engine engine;
  for (const double pct : {10.0, 40.0}) {
    const SensitivityAnswer a = Sensitivity(c, engine, keys, pct, {&Result("cooling_load_1")});
    ASSERT_EQ(a.rows.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto& t = cases[i];
      SCOPED_TRACE(testing::Message() << t.key.Name() << " at " << pct << " %");
      const float high = pct == 10 ? t.high_at_10 : t.high_at_40;
      const SensitivityStep step = StepOf(c, t.key, pct);
      EXPECT_EQ(step.low, 0);
      EXPECT_FLOAT_EQ(step.high, high);
      const SensitivityRow& row = a.rows[i];
      EXPECT_EQ(row.key, t.key);
      EXPECT_EQ(row.base_input, 0);
      EXPECT_EQ(row.low_input, 0);
      EXPECT_FLOAT_EQ(row.high_input, high);
    }
  }
}

// The results of a compartment, read from the tables and the moist-air
// engine rather than from the members the balance keeps them in.
double Air(const Case& c, int k, int row, int column) {
  return static_cast<double>(c.AirTable[k][row][column]);
}
double Solid(const Case& c, int k, int row, int column) {
  return static_cast<double>(c.SolidTable[k][row][column]);
}
double DryGasIn(const Case& c, int k) {
  double sum = 0;
  for (int r = casedata::kO2; r <= casedata::kH2; ++r) sum += Air(c, k, r, casedata::IN);
  return sum;
}
// kJ per kg of dry air of air at `celsius` and relative humidity `rh`.
double Enthalpy(float celsius, float rh) {
  psychro::PsychroConstants pk;
  psychro::StorePsychroConstants(pk);
  psychro::MoistAirState air;
  air.Tdb = static_cast<float>(static_cast<double>(celsius) * 9 / 5 + 32);
  air.RHpct = static_cast<float>(static_cast<double>(rh) * 100);
  psychro::StateFromDryBulbRH(air, pk);
  return static_cast<double>(air.Enthalpy) * static_cast<double>(2.326f);  // BTU/lb to kJ/kg
}
// Both enthalpies are on the dry air that enters: the leaving air is
// saturated at the inside temperature.
double EnthalpyIn(const Case& c, int k) {
  return DryGasIn(c, k) * Enthalpy(c.AirTable[k][casedata::kAirTemp][casedata::IN],
                                   c.AirTable[k][casedata::kRelHumidity][casedata::IN]);
}
double EnthalpyOut(const Case& c, int k) {
  return DryGasIn(c, k) * Enthalpy(c.InsideTemp[k], 1);
}
double Co2Formed(const Case& c, int k) {
  return Air(c, k, casedata::kCO2, casedata::OUT) - Air(c, k, casedata::kCO2, casedata::IN);
}
double OrganicsOxidised(const Case& c, int k) {
  return Co2Formed(c, k) / static_cast<double>(c.ReactionStoichiometry.Co2PerKg);
}
double HeatContent(const Case& c, int k, int column) {
  return Solid(c, k, casedata::kTotalMass, column) * Solid(c, k, casedata::kSpecificHeat, column) *
         Solid(c, k, casedata::kSolidTemp, column);
}
double SolidHeatChange(const Case& c, int k) {
  return HeatContent(c, k, casedata::IN) - HeatContent(c, k, casedata::OUT);
}
double Lost(const Case& c, int k, int row) {
  return Solid(c, k, row, casedata::IN) - Solid(c, k, row, casedata::OUT);
}

TEST(ResultsFaults, EachCompartmentResultReadsWhatItsNameMeans) {
  using R = casedata::CompartmentResult;
  struct Field {
    float R::*member;
    const char* unit;
    const char* words;  // its meaning says them, no other result's does
    double (*from_tables)(const Case&, int k);
  };
  const std::map<std::string, Field> fields = {
      {"air_enthalpy_in",
       {&R::AirEnthalpyIn, "kJ/day", "enthalpy of the air entering", EnthalpyIn}},
      {"air_enthalpy_out",
       {&R::AirEnthalpyOut, "kJ/day", "enthalpy of the air leaving", EnthalpyOut}},
      {"co2_formed", {&R::Co2Produced, "kg/day", "CO2 formed", Co2Formed}},
      {"organics_oxidised",
       {&R::OrganicsDecomposed, "kg/day", "organic matter oxidised", OrganicsOxidised}},
      {"o2_consumed",
       {&R::O2Consumed, "kg/day", "O2 consumed",
        [](const Case& c, int k) {
          return Air(c, k, casedata::kO2, casedata::IN) - Air(c, k, casedata::kO2, casedata::OUT);
        }}},
      // The waste keeps the water formed; the air takes up what it carries off.
      {"water_formed",
       {&R::WaterProduced, "kg/day", "water formed",
        [](const Case& c, int k) {
          return Solid(c, k, casedata::kWater, casedata::OUT) -
                 Solid(c, k, casedata::kWater, casedata::IN) +
                 Air(c, k, casedata::kH2O, casedata::OUT) - Air(c, k, casedata::kH2O, casedata::IN);
        }}},
      {"nh3_formed",
       {&R::Nh3Produced, "kg/day", "NH3 formed",
        [](const Case& c, int k) { return -Lost(c, k, casedata::kNH3); }}},
      {"carbon_lost",
       {&R::CarbonLost, "kg/day", "carbon",
        [](const Case& c, int k) { return Lost(c, k, casedata::kCarbon); }}},
      {"hydrogen_lost",
       {&R::HydrogenLost, "kg/day", "hydrogen",
        [](const Case& c, int k) { return Lost(c, k, casedata::kHydrogen); }}},
      {"oxygen_lost",
       {&R::OxygenLost, "kg/day", "oxygen",
        [](const Case& c, int k) { return Lost(c, k, casedata::kOxygen); }}},
      {"nitrogen_lost",
       {&R::NitrogenLost, "kg/day", "nitrogen",
        [](const Case& c, int k) { return Lost(c, k, casedata::kNitrogen); }}},
      {"solid_heat_change", {&R::SolidHeatChange, "kJ/day", "sensible heat", SolidHeatChange}},
      // The air's heat in less out, the reaction's heat, the waste's heat.
      {"cooling_load",
       {&R::CoolingLoad, "kJ/day", "cooling load",
        [](const Case& c, int k) {
          return EnthalpyIn(c, k) - EnthalpyOut(c, k) +
                 OrganicsOxidised(c, k) *
                     static_cast<double>(c.ReactionStoichiometry.ReactionHeatPerKg) +
                 SolidHeatChange(c, k);
        }}},
  };
  ASSERT_EQ(fields.size(), 13u);

  Engine engine;
  casedata::Case c = ExampleCase();
  ASSERT_TRUE(RunCase(c, engine).ran());
  // The 13 values of a compartment differ, so that two names swapped would
  // show.
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    for (auto a = fields.begin(); a != fields.end(); ++a) {
      for (auto b = std::next(a); b != fields.end(); ++b) {
        const double va = static_cast<double>(c.CompartmentResults[k].*a->second.member);
        const double vb = static_cast<double>(c.CompartmentResults[k].*b->second.member);
        ASSERT_GT(std::fabs(va - vb), 1e-3 * std::max(std::fabs(va), std::fabs(vb)))
            << a->first << " and " << b->first << " of compartment " << k;
      }
    }
  }

  std::vector<const ResultName*> chosen;
  for (const ResultName& r : AllResults()) {
    if (r.source.kind == ResultSource::Kind::kCompartment) chosen.push_back(&r);
  }
  ASSERT_EQ(chosen.size(), 3 * fields.size());
  const ResultReader reader(c, chosen);
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ResultName& r = *chosen[i];
    SCOPED_TRACE(r.name);
    const std::size_t underscore = r.name.rfind('_');
    ASSERT_NE(underscore, std::string::npos);
    const std::string stem = r.name.substr(0, underscore);
    const int k = std::stoi(r.name.substr(underscore + 1));
    ASSERT_GE(k, 1);
    ASSERT_LE(k, casedata::kCompartments);
    const auto field = fields.find(stem);
    ASSERT_NE(field, fields.end()) << "a result of no known field";
    ++seen[stem];

    const float value = c.CompartmentResults[k].*field->second.member;
    EXPECT_EQ(r.Read(c), value);
    EXPECT_EQ(ReadResult(c, r.source), value);
    EXPECT_EQ(reader[i], value);
    const double expected = field->second.from_tables(c, k);
    EXPECT_NEAR(static_cast<double>(value), expected, 1e-5 * std::fabs(expected));

    EXPECT_EQ(r.unit, field->second.unit);
    for (const auto& [other, f] : fields) {
      EXPECT_EQ(r.meaning.find(f.words) != std::string::npos, other == stem)
          << "\"" << f.words << "\" in " << r.meaning;
    }
    EXPECT_TRUE(r.meaning.ends_with(" in compartment " + std::to_string(k))) << r.meaning;
  }
  for (const auto& [stem, field] : fields) EXPECT_EQ(seen[stem], 3) << stem;
}

}  // namespace
