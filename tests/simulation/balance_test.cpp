#include "simulation/balance.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "casedata/case_data.h"
#include "gtest/gtest.h"
#include "psychro/checked_math.h"
#include "psychro/moist_air.h"

namespace simulation {
namespace {

using casedata::Case;
using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;
using enum casedata::AirRow;
using enum casedata::SolidRow;
using psychro::D;

// A small case. The waste components add up to 98 percent, compartment 2
// has a bypass and no added water, compartment 3 gets its water at the
// temperature of its supplied waste (compartment 2's inside temperature).
Case FixtureCase() {
  Case c;
  casedata::SetBuiltInData(c);
  c.InletAir(1) = 1000;
  c.InletAir(2) = 20;
  c.InletAir(3) = 0.5f;
  c.FeedWaste = {0, 200, 20, 50, 20, 3, 15, 1, 0.5f, 0.5f, 2, 1, 2, 2, 1, 0};
  c.InsideTemp = {0, 40, 50, 60};
  c.Co2Content = {0, 5, 3, 2};
  c.AirBypass = {0, 0, 50, 0};
  c.WaterAdded = {0, 10, 0, 5};
  c.WaterTemp = {0, 80, 15, 50};
  return c;
}

// Sum of rows `from` to `to` of one column of an air or solid table.
template <std::size_t Rows>
double ColumnSum(const float (&table)[Rows][4], int column, int from, int to) {
  double sum = 0;
  for (int r = from; r <= to; ++r) sum += D(table[r][column]);
  return sum;
}

// Every result cell a run writes (and the inlet air cells among them), by name.
std::vector<std::pair<std::string, float>> ResultCells(const Case& c) {
  std::vector<std::pair<std::string, float>> cells;
  auto add = [&cells](std::string name, float v) { cells.emplace_back(std::move(name), v); };
  for (int k = 1; k <= 3; ++k) {
    const std::string K = std::to_string(k);
    for (int col = SUPPLY; col <= OUT; ++col) {
      const std::string C = std::to_string(col);
      for (int r = 1; r <= casedata::kAirRows; ++r)
        add("Air" + K + "," + std::to_string(r) + "," + C, c.AirTable[k][r][col]);
      for (int r = 1; r <= casedata::kFeedItems; ++r)
        add("Solid" + K + "," + std::to_string(r) + "," + C, c.SolidTable[k][r][col]);
    }
    const casedata::CompartmentResult& r = c.CompartmentResults[k];
    const float fields[] = {r.AirEnthalpyIn, r.AirEnthalpyOut, r.Co2Produced,  r.OrganicsDecomposed,
                            r.O2Consumed,    r.WaterProduced,  r.Nh3Produced,  r.CarbonLost,
                            r.HydrogenLost,  r.OxygenLost,     r.NitrogenLost, r.SolidHeatChange,
                            r.CoolingLoad};
    for (float v : fields) add("Result" + K + "#" + std::to_string(cells.size()), v);
  }
  const casedata::GasTables& g = c.GasMoleFraction;
  for (int e = 1; e <= 4; ++e) {
    const std::string E = std::to_string(e);
    add("O2 " + E, g.O2[e]);
    add("N2 " + E, g.N2[e]);
    add("Ar " + E, g.Ar[e]);
    add("CO2 " + E, g.CO2[e]);
    add("H2 " + E, g.H2[e]);
  }
  for (int e = 2; e <= 4; ++e) add("GasMolarMass " + std::to_string(e), c.GasMolarMass[e]);
  const casedata::Stoichiometry& s = c.ReactionStoichiometry;
  for (float v : {s.AtomsC, s.AtomsH, s.AtomsO, s.Co2Moles, s.WaterMoles, s.O2Moles, s.MolarMass,
                  s.Co2PerKg, s.O2PerKg, s.WaterPerKg, s.Nh3PerKg, s.CarbonPerKg, s.HydrogenPerKg,
                  s.OxygenPerKg, s.NitrogenPerKg, s.ReactionHeatPerKg}) {
    add("Stoichiometry#" + std::to_string(cells.size()), v);
  }
  add("InletDryAir", c.InletDryAir);
  add("DryAirFlow", c.DryAirFlow);
  return cells;
}

void ExpectSameBits(const Case& expected, const Case& actual) {
  const auto e = ResultCells(expected);
  const auto a = ResultCells(actual);
  ASSERT_EQ(e.size(), a.size());
  for (std::size_t i = 0; i < e.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(e[i].second), std::bit_cast<std::uint32_t>(a[i].second))
        << e[i].first << ": " << e[i].second << " vs " << a[i].second;
  }
}

// Every input and built-in value a run reads, bit for bit.
std::vector<std::uint32_t> InputBits(const Case& c) {
  std::vector<float> v(c.FeedWaste.begin(), c.FeedWaste.end());
  for (const auto* row :
       {&c.InsideTemp, &c.Co2Content, &c.AirBypass, &c.WaterAdded, &c.WaterTemp}) {
    v.insert(v.end(), row->begin(), row->end());
  }
  const casedata::GasTables& g = c.GasMoleFraction;
  const casedata::GasValues& m = c.DryAirMassFraction;
  for (float f :
       {c.InletAir(1), c.InletAir(2), c.InletAir(3), g.O2[4], g.N2[4], g.Ar[4], g.CO2[4], g.H2[4],
        m.O2, m.N2, m.Ar, m.CO2, m.H2, c.OrgPctC, c.OrgPctH, c.OrgPctO, c.OrgPctN}) {
    v.push_back(f);
  }
  std::vector<std::uint32_t> bits;
  for (float f : v) bits.push_back(std::bit_cast<std::uint32_t>(f));
  return bits;
}

class BalanceTest : public ::testing::Test {
 protected:
  void SetUp() override { psychro::StorePsychroConstants(pk_); }
  void Run(Case& c) { RunBalance(c, air_, pk_); }

  psychro::PsychroConstants pk_;
  psychro::MoistAirState air_;
};

TEST_F(BalanceTest, LeavingGasHoldsTheSetCo2Content) {
  Case c = FixtureCase();
  Run(c);
  const casedata::GasTables& g = c.GasMoleFraction;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(g.CO2[k], D(c.Co2Content[k]) / 100.0, 5e-7 * D(c.Co2Content[k]) / 100.0);
    EXPECT_NEAR(D(g.O2[k]) + D(g.N2[k]) + D(g.Ar[k]) + D(g.CO2[k]) + D(g.H2[k]), 1.0, 3e-7);
  }
}

TEST_F(BalanceTest, Compartment3GasWorkedByHand) {
  Case c = FixtureCase();
  Run(c);
  // Fresh air: 32 * .2099 + 28.016 * .7803 + 39.944 * .0094 + 44.003 * .0003
  // + 2.016 * .0001 = 28.9665609 g/mol.
  EXPECT_NEAR(c.GasMolarMass[4], 28.9665609, 2e-6);
  // P = 2: nCO2 = 1.0000220 * .02 / 1.0014655 = .019971172 mol per mol of
  // fresh dry gas, nO2 = .2099 - (nCO2 - .0003) * 62.25 / 58 = .18878741,
  // nTot = .99855858, so xO2 = .18905992.
  EXPECT_NEAR(c.GasMoleFraction.O2[3], 0.18905992, 2e-7);
  // CO2 formed: (nCO2 - .0003) / 28.9665609 * 44 = .029880370 kg per kg of
  // the compartment's dry air.
  const double dry_in = ColumnSum(c.AirTable[3], IN, kO2, kH2);
  EXPECT_NEAR(c.CompartmentResults[3].Co2Produced, 0.029880370 * dry_in, 1e-6 * dry_in);
  EXPECT_NEAR(c.InletDryAir, dry_in, 1e-6 * dry_in);  // no bypass in compartment 3
}

TEST_F(BalanceTest, FeedAndMixingWorkedByHand) {
  Case c = FixtureCase();
  Run(c);
  const auto& s = c.SolidTable[1];
  // 200 kg: each percent is 2 kg; the batch weight stays as entered.
  const std::array<float, casedata::kFeedInputs> supply = {200, 20, 100, 40, 6, 30, 2,
                                                           1,   1,  4,   2,  4, 4,  2};
  for (int r = 1; r <= casedata::kFeedInputs; ++r) EXPECT_EQ(s[r][SUPPLY], supply[r - 1]) << r;
  // 100 / 200 * 3.396714 + .6480078
  EXPECT_FLOAT_EQ(s[kSpecificHeat][SUPPLY], 2.3463648f);
  // 10 kg of water at 80 C: (200 * 2.3463648 * 20 + 10 * 80 * 4.178) /
  // (200 * 2.3463648 + 10 * 4.178) = 12727.8592 / 511.05296.
  EXPECT_NEAR(s[kSolidTemp][IN], 24.9051668, 2e-5);
  EXPECT_EQ(s[kWater][IN], 110);
  EXPECT_EQ(s[kTotalMass][IN], 206);  // 196 kg of components and the water
  EXPECT_NEAR(s[kSpecificHeat][IN], 110.0 / 206 * 3.396714 + 0.6480078, 1e-6);
}

TEST_F(BalanceTest, OutletIsSaturatedAtTheInsideTemperature) {
  Case c = FixtureCase();
  Run(c);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(c.AirTable[k][kRelHumidity][OUT], 1) << k;
    EXPECT_EQ(c.AirTable[k][kAirTemp][OUT], c.InsideTemp[k]) << k;
    EXPECT_EQ(c.SolidTable[k][kSolidTemp][OUT], c.InsideTemp[k]) << k;
  }
  // The last of the engine calls is for compartment 1's leaving air: 40 C saturated.
  EXPECT_EQ(air_.Tdb, 104);
  EXPECT_EQ(air_.RHpct, 100);
}

TEST_F(BalanceTest, BypassIsTakenOffTheSupplyAndLeavesTheBalance) {
  Case c = FixtureCase();
  Run(c);
  for (int k : {1, 3}) {  // no bypass
    for (int r = kFlowRate; r <= kH2; ++r)
      EXPECT_EQ(c.AirTable[k][r][IN], c.AirTable[k][r][SUPPLY]) << k << r;
  }
  const auto& a2 = c.AirTable[2];
  EXPECT_FLOAT_EQ(a2[kFlowRate][IN], a2[kFlowRate][SUPPLY] - 50);
  const double kept = 1 - 50 / static_cast<double>(a2[kFlowRate][SUPPLY]);
  for (int r = kO2; r <= kH2; ++r)
    EXPECT_NEAR(a2[r][IN], D(a2[r][SUPPLY]) * kept, 2e-6 * D(a2[r][SUPPLY]));
  EXPECT_EQ(a2[kAirTemp][IN], a2[kAirTemp][SUPPLY]);
  EXPECT_EQ(a2[kRelHumidity][IN], a2[kRelHumidity][SUPPLY]);
  // The bypassed 50 kg do not come back: the nitrogen that reaches
  // compartment 1 is the part of compartment 2's supply that went through it.
  EXPECT_NEAR(c.AirTable[1][kN2][SUPPLY], D(a2[kN2][SUPPLY]) * kept, 2e-6 * D(a2[kN2][SUPPLY]));
}

TEST_F(BalanceTest, AddedWaterAndItsTemperature) {
  Case c = FixtureCase();
  Run(c);
  // Compartment 2 has no water added: the supply passes unchanged; its
  // total is the sum of the components.
  const auto& s2 = c.SolidTable[2];
  for (int r = kSolidTemp; r <= kNH3; ++r) EXPECT_EQ(s2[r][IN], s2[r][SUPPLY]) << r;
  EXPECT_FLOAT_EQ(s2[kTotalMass][IN], static_cast<float>(ColumnSum(s2, IN, kWater, kNH3)));
  // Compartment 3 gets its water at the supply temperature.
  const auto& s3 = c.SolidTable[3];
  EXPECT_EQ(s3[kSolidTemp][SUPPLY], 50);
  EXPECT_FLOAT_EQ(s3[kSolidTemp][IN], 50);
  EXPECT_EQ(s3[kWater][IN], s3[kWater][SUPPLY] + 5);
  // Every column's specific heat follows its water share.
  for (int k = 1; k <= 3; ++k) {
    for (int col = SUPPLY; col <= OUT; ++col) {
      const auto& s = c.SolidTable[k];
      EXPECT_NEAR(s[kSpecificHeat][col],
                  D(s[kWater][col]) / D(s[kTotalMass][col]) * 3.396714 + 0.6480078, 1e-6)
          << k << col;
    }
  }
}

TEST_F(BalanceTest, StreamsPassFromCompartmentToCompartment) {
  Case c = FixtureCase();
  Run(c);
  for (int k = 1; k <= 2; ++k) {
    for (int r = 1; r <= casedata::kAirRows; ++r) {
      EXPECT_EQ(c.AirTable[k][r][SUPPLY], c.AirTable[k + 1][r][OUT]) << k << r;
    }
    for (int r = 1; r <= casedata::kFeedInputs; ++r) {
      EXPECT_EQ(c.SolidTable[k + 1][r][SUPPLY], c.SolidTable[k][r][OUT]) << k << r;
    }
  }
}

TEST_F(BalanceTest, MassIsConservedInEveryCompartment) {
  Case c = FixtureCase();
  Run(c);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const auto& a = c.AirTable[k];
    const auto& s = c.SolidTable[k];
    const casedata::CompartmentResult& r = c.CompartmentResults[k];
    // Each air stream's flow is its dry gas and its water vapour.
    for (int col = SUPPLY; col <= OUT; ++col) {
      EXPECT_NEAR(a[kFlowRate][col], ColumnSum(a, col, kO2, kH2O), 1e-6 * D(a[kFlowRate][col]))
          << col;
    }
    // The CO2 formed goes to the air, the O2 comes from it, in the ratio of
    // the molecule: 58 * 44 to 62.25 * 32; its carbon leaves the waste.
    EXPECT_NEAR(a[kCO2][OUT] - a[kCO2][IN], r.Co2Produced, 1e-4);
    EXPECT_NEAR(a[kO2][IN] - a[kO2][OUT], r.O2Consumed, 1e-4);
    EXPECT_NEAR(r.Co2Produced / r.O2Consumed, 2552.0 / 1992, 1e-6);
    EXPECT_NEAR(s[kCarbon][IN] - s[kCarbon][OUT], D(r.Co2Produced) * 12.0 / 44, 1e-5);
    // What enters the compartment (air through it and waste) leaves it.
    const double in = ColumnSum(a, IN, kO2, kH2O) + D(s[kTotalMass][IN]);
    const double out = ColumnSum(a, OUT, kO2, kH2O) + D(s[kTotalMass][OUT]);
    EXPECT_NEAR(out, in, 1e-6 * in);
    EXPECT_GT(r.Co2Produced, 0);
  }
}

TEST_F(BalanceTest, HeatIsBalancedInEveryCompartment) {
  Case c = FixtureCase();
  Run(c);
  // Enthalpy in kJ per kg of dry air of air at `celsius` and `rh`.
  auto enthalpy = [this](double celsius, double rh) {
    psychro::MoistAirState state;
    state.Tdb = static_cast<float>(celsius * 1.8 + 32);
    state.RHpct = static_cast<float>(rh * 100);
    psychro::StateFromDryBulbRH(state, pk_);
    return D(state.Enthalpy) * 2.326;
  };
  const double entering_temp[] = {0, 50, 60, 20};  // air entering compartment k
  const double entering_rh[] = {0, 1, 1, 0.5};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const auto& a = c.AirTable[k];
    const auto& s = c.SolidTable[k];
    const casedata::CompartmentResult& r = c.CompartmentResults[k];
    // Both air enthalpies on the dry air that goes through the waste.
    const double dry_in = ColumnSum(a, IN, kO2, kH2);
    const double h_in = enthalpy(entering_temp[k], entering_rh[k]);
    const double h_out = enthalpy(c.InsideTemp[k], 1);
    EXPECT_NEAR(r.AirEnthalpyIn, dry_in * h_in, 1e-6 * std::fabs(dry_in * h_in));
    EXPECT_NEAR(r.AirEnthalpyOut, dry_in * h_out, 1e-6 * std::fabs(dry_in * h_out));
    // The waste's sensible heat: mass x specific heat x temperature.
    const double waste_in = D(s[kTotalMass][IN]) * D(s[kSpecificHeat][IN]) * D(s[kSolidTemp][IN]);
    const double waste_out = D(s[kTotalMass][OUT]) * D(s[kSpecificHeat][OUT]) * D(c.InsideTemp[k]);
    EXPECT_NEAR(r.SolidHeatChange, waste_in - waste_out, 1e-6 * std::fabs(waste_in));
    // 25917.79 kJ per kg of organic matter oxidised.
    const double load =
        dry_in * (h_in - h_out) + D(r.OrganicsDecomposed) * 25917.79 + waste_in - waste_out;
    EXPECT_NEAR(r.CoolingLoad, load, 1e-5 * (std::fabs(dry_in * h_out) + std::fabs(waste_in)));
  }
}

TEST_F(BalanceTest, Co2ContentOfTheEnteringGasMeansNoOxidation) {
  Case c = FixtureCase();
  // The CO2 fraction of fresh air, which each compartment then passes on.
  const float p = 100 * c.GasMoleFraction.CO2[4];
  c.Co2Content = {0, p, p, p};
  Run(c);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const auto& a = c.AirTable[k];
    const auto& s = c.SolidTable[k];
    const casedata::CompartmentResult& r = c.CompartmentResults[k];
    EXPECT_NEAR(r.Co2Produced, 0, 1e-6);
    EXPECT_NEAR(r.OrganicsDecomposed, 0, 1e-6);
    EXPECT_NEAR(a[kO2][OUT], a[kO2][IN], 1e-4);
    EXPECT_NEAR(a[kCO2][OUT], a[kCO2][IN], 1e-6);
    for (int row : {kCarbon, kHydrogen, kOxygen, kNitrogen, kNH3})
      EXPECT_NEAR(s[row][OUT], s[row][IN], 1e-5) << row;
    EXPECT_NEAR(r.CoolingLoad, D(r.AirEnthalpyIn) - D(r.AirEnthalpyOut) + D(r.SolidHeatChange),
                1e-6 * D(std::fabs(r.AirEnthalpyIn) + std::fabs(r.AirEnthalpyOut) +
                         std::fabs(r.SolidHeatChange)));
  }
}

// The results depend on the inputs only: not on stale results, on an earlier
// run, or on the specific-heat item of the feed, which is only a label.
TEST_F(BalanceTest, ResultsDependOnTheInputsOnly) {
  Case reference = FixtureCase();
  Run(reference);

  Case rerun = reference;
  Run(rerun);
  ExpectSameBits(reference, rerun);

  Case stale = FixtureCase();
  for (int k = 0; k <= 3; ++k) {
    for (int r = 0; r <= casedata::kFeedItems; ++r) {
      for (int col = 0; col <= OUT; ++col) {
        if (r <= casedata::kAirRows &&
            !(k == 3 && col == SUPPLY && r >= kFlowRate && r <= kRelHumidity))
          stale.AirTable[k][r][col] = 777;
        stale.SolidTable[k][r][col] = 777;
      }
    }
  }
  for (int e = 0; e <= 3; ++e) {
    stale.GasMoleFraction.O2[e] = stale.GasMoleFraction.CO2[e] = 0.5f;
    stale.GasMoleFraction.N2[e] = stale.GasMoleFraction.Ar[e] = stale.GasMoleFraction.H2[e] = 0.5f;
  }
  stale.GasMolarMass.fill(9);
  stale.ReactionStoichiometry = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  stale.CompartmentResults.fill({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  stale.InletDryAir = stale.DryAirFlow = 1;
  Run(stale);
  ExpectSameBits(reference, stale);

  Case label = FixtureCase();
  label.FeedWaste[15] = 99;
  Run(label);
  ExpectSameBits(reference, label);
}

TEST_F(BalanceTest, RunChangesNoInput) {
  Case c = FixtureCase();
  const std::vector<std::uint32_t> before = InputBits(c);
  const Case original = c;
  Run(c);
  EXPECT_EQ(InputBits(c), before);
  EXPECT_EQ(c.FeedLabel, original.FeedLabel);
  EXPECT_EQ(c.FeedUnit, original.FeedUnit);
}

TEST_F(BalanceTest, CallbacksFollowTheAirThenTheWaste) {
  Case c = FixtureCase();
  std::vector<std::string> events;
  RunBalance(
      c, air_, pk_,
      [&](int k) {
        // The compartment's air is complete, no waste has been worked on yet.
        EXPECT_NE(c.AirTable[k][kFlowRate][OUT], 0);
        EXPECT_EQ(c.SolidTable[1][kTotalMass][SUPPLY], 0);
        events.push_back("air " + std::to_string(k));
      },
      [&](int k) {
        EXPECT_NE(c.CompartmentResults[k].CoolingLoad, 0);
        if (k < 3) {
          EXPECT_EQ(c.SolidTable[k + 1][kTotalMass][SUPPLY], 0);
        }
        events.push_back("solid " + std::to_string(k));
      });
  EXPECT_EQ(events,
            (std::vector<std::string>{"air 3", "air 2", "air 1", "solid 1", "solid 2", "solid 3"}));
}

// A study's heat of reaction changes the cooling loads by the change of the
// heat released, and nothing else the run writes but ReactionHeatPerKg.
TEST_F(BalanceTest, AStudysReactionHeatChangesOnlyTheLoads) {
  Case builtin = FixtureCase();
  Run(builtin);
  // The formula's heat, 35714.7115 kJ per mole of 1378 g, as a float
  // (balance_reference.py): given as heat.organics it is the built-in model.
  Case same = FixtureCase();
  ModelOptions formula;
  formula.heat_per_kg_organics = 25917.7871f;
  RunBalance(same, air_, pk_, {}, {}, formula);
  ExpectSameBits(builtin, same);

  const struct {
    const char* name;
    ModelOptions model;
    double per_kg_organics;  // the ReactionHeatPerKg the run stores
    bool follows_o2;         // heat = O2Consumed x the value
  } cases[] = {
      {"heat.organics=18000", {18000.0f, std::nullopt}, 18000, false},
      // 13600 kJ per kg O2 x 1992 g of O2 per 1378 g of organic matter.
      {"heat.o2=13600", {std::nullopt, 13600.0f}, 13600.0 * 1992 / 1378, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Case c = FixtureCase();
    RunBalance(c, air_, pk_, {}, {}, t.model);
    EXPECT_NEAR(c.ReactionStoichiometry.ReactionHeatPerKg, t.per_kg_organics, 1e-7 * 2e4);
    Case rest = c;
    rest.ReactionStoichiometry.ReactionHeatPerKg = builtin.ReactionStoichiometry.ReactionHeatPerKg;
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      const casedata::CompartmentResult& r = c.CompartmentResults[k];
      const double heat =
          t.follows_o2 ? D(r.O2Consumed) * 13600.0 : D(r.OrganicsDecomposed) * 18000.0;
      const double change = heat - D(builtin.CompartmentResults[k].OrganicsDecomposed) * 25917.7871;
      EXPECT_NEAR(r.CoolingLoad - builtin.CompartmentResults[k].CoolingLoad, change,
                  2e-7 * D(std::fabs(builtin.CompartmentResults[k].CoolingLoad)) + 1);
      EXPECT_NE(r.CoolingLoad, builtin.CompartmentResults[k].CoolingLoad);
      rest.CompartmentResults[k].CoolingLoad = builtin.CompartmentResults[k].CoolingLoad;
    }
    ExpectSameBits(builtin, rest);
  }
}

TEST_F(BalanceTest, BothHeatsAtOnceAreRefused) {
  Case c = FixtureCase();
  ModelOptions both;
  both.heat_per_kg_organics = 18000;
  both.heat_per_kg_o2 = 13600;
  EXPECT_THROW(RunBalance(c, air_, pk_, {}, {}, both), std::invalid_argument);
}

// Degenerate inputs that the balance computes as they come out.
struct Unchecked {
  std::string name;
  std::function<void(Case&)> change;
  std::function<void(const Case&)> check;
};

class UncheckedInputTest : public BalanceTest, public ::testing::WithParamInterface<Unchecked> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, UncheckedInputTest,
    ::testing::Values(Unchecked{"BypassLargerThanTheSupply", [](Case& c) { c.AirBypass[3] = 2000; },
                                [](const Case& c) {
                                  EXPECT_EQ(c.AirTable[3][kFlowRate][IN], -1000);
                                  for (int r = kO2; r <= kH2O; ++r)
                                    EXPECT_LT(c.AirTable[3][r][IN], 0) << r;
                                }},
                      Unchecked{"NegativeOxidation", [](Case& c) { c.Co2Content[3] = 0; },
                                [](const Case& c) {
                                  EXPECT_LT(c.CompartmentResults[3].Co2Produced, 0);
                                  EXPECT_GT(c.AirTable[3][kO2][OUT],
                                            c.AirTable[3][kO2][IN]);  // O2 rises
                                  const auto& s = c.SolidTable[3];
                                  EXPECT_GT(s[kCarbon][OUT], s[kCarbon][IN]);  // carbon gained
                                  EXPECT_LT(s[kNH3][OUT], s[kNH3][IN]);        // NH3 lost
                                }},
                      Unchecked{"OxygenUsedUp", [](Case& c) { c.Co2Content[1] = 30; },
                                [](const Case& c) { EXPECT_LT(c.AirTable[1][kO2][OUT], 0); }},
                      // Air saturated at 20 C leaves compartment 1 saturated at 70 C,
                      // taking up more water than the waste holds.
                      Unchecked{"EvaporationBeyondTheWater",
                                [](Case& c) {
                                  c.InsideTemp = {0, 70, 20, 20};
                                },
                                [](const Case& c) { EXPECT_LT(c.SolidTable[1][kWater][OUT], 0); }}),
    [](const ::testing::TestParamInfo<Unchecked>& param_info) { return param_info.param.name; });

TEST_P(UncheckedInputTest, IsComputedNotAFault) {
  Case c = FixtureCase();
  GetParam().change(c);
  ASSERT_NO_THROW(Run(c));
  GetParam().check(c);
}

// Inputs for which the balance has no value: the run stops with the fault,
// and says where: the compartment, the step, and what it was working out.
struct Fault {
  std::string name;
  std::function<void(Case&)> change;
  std::string message;
  FaultSite site;
  std::string where;
};

void PrintTo(const Fault& fault, std::ostream* os) {
  *os << fault.name;
}

class FaultTest : public BalanceTest, public ::testing::WithParamInterface<Fault> {};

constexpr Step kAir = Step::kAirBalance;
constexpr Step kWaste = Step::kWasteBalance;

// The moist-air state of the air of `column` in compartment `k`, and why the
// engine has none.
FaultSite MoistAirSite(int k, int column, AirLimit limit) {
  return {.compartment = k,
          .step = kAir,
          .quantity = Quantity::kMoistAirState,
          .column = column,
          .air_limit = limit};
}

const std::string kInletAirState =
    "compartment 3, air balance, moist-air state of the SUPPLY air (the inlet air)";

// The divisor 1 - P * -.073275805 / 100 of the CO2 balance is zero only for
// P = -100 / .073275805. The float nearest .073275805 is 307341 / 2^22, so
// that P would be -100 * 2^22 / 307341, which is no binary fraction (307341
// is odd and does not divide 100); and P * c / 100 is 1 in double only when
// P * c is exactly 100, so no single-precision CO2 content reaches it.
//
// The sites are those of balance_reference.py, which stops at the same
// statement for each case. The engine's limit: saturated air has a state
// below 100 C (Psat < 14.7 psia), dry air from -273.16 C (0 R) to about
// 403.7 C (a real latent heat).
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    ::testing::Values(
        // No air reaches compartment 3: the bypass share divides by its flow.
        Fault{"NoInletAir",
              [](Case& c) { c.InletAir(1) = 0; },
              "Division by zero",
              {3, kAir, Quantity::kBypassShare, SUPPLY},
              "compartment 3, air balance, bypass share of the SUPPLY air"},
        // The bypass of compartment 3 takes all its air: none is supplied to 2.
        Fault{"BypassTakesAllTheInletAir",
              [](Case& c) { c.AirBypass[3] = c.InletAir(1); },
              "Division by zero",
              {2, kAir, Quantity::kBypassShare, SUPPLY},
              "compartment 2, air balance, bypass share of the SUPPLY air"},
        // The same in compartment 2, whose supply the run works out first.
        Fault{"BypassTakesAllTheAirOfCompartment2",
              [](Case& c) {
                psychro::PsychroConstants pk;
                psychro::StorePsychroConstants(pk);
                psychro::MoistAirState air;
                RunBalance(c, air, pk);
                c.AirBypass[2] = c.AirTable[2][kFlowRate][SUPPLY];
              },
              "Division by zero",
              {1, kAir, Quantity::kBypassShare, SUPPLY},
              "compartment 1, air balance, bypass share of the SUPPLY air"},
        // A relative humidity in percent: at 20 C, 60 times the saturation
        // pressure is far above 14.7 psia.
        Fault{"InletHumidityInPercent", [](Case& c) { c.InletAir(3) = 60; }, "Overflow",
              MoistAirSite(3, SUPPLY, AirLimit::kHumidity), kInletAirState},
        // Air at 150 C and half saturated holds vapour at about 34 psia.
        Fault{"HotInletAir",
              [](Case& c) {
                c.InletAir(2) = 150;
                c.InletAir(3) = 0.5f;
              },
              "Overflow", MoistAirSite(3, SUPPLY, AirLimit::kSaturation), kInletAirState},
        // Above 100 C even saturated air has no state: the temperature is
        // the limit, whatever the humidity above 1 adds to it.
        Fault{"HotInletAirAboveSaturation",
              [](Case& c) {
                c.InletAir(2) = 105;
                c.InletAir(3) = 1.2f;
              },
              "Overflow", MoistAirSite(3, SUPPLY, AirLimit::kSaturation), kInletAirState},
        // Saturated air above the boiling point has no humidity ratio.
        Fault{"InsideTemperatureAboveBoiling", [](Case& c) { c.InsideTemp[2] = 101; }, "Overflow",
              MoistAirSite(2, OUT, AirLimit::kSaturation),
              "compartment 2, air balance, moist-air state of the OUT air (saturated at the "
              "inside temperature)"},
        // From about 403.7 C (1218.4 R) the latent heat would be the square
        // root of a negative number: in the inlet air, and in saturated air,
        // whose latent heat comes before its humidity ratio could overflow
        // (balance_reference.py gives the same message for both cases).
        Fault{"InletAirTooHotForTheLatentHeat", [](Case& c) { c.InletAir(2) = 404; },
              "Illegal function call", MoistAirSite(3, SUPPLY, AirLimit::kTemperature),
              kInletAirState},
        // Even dry air has no state there, so the humidity plays no part.
        Fault{"InletAirTooHotAndHumidityInPercent",
              [](Case& c) {
                c.InletAir(2) = 404;
                c.InletAir(3) = 60;
              },
              "Illegal function call", MoistAirSite(3, SUPPLY, AirLimit::kTemperature),
              kInletAirState},
        Fault{"InletAirBelowAbsoluteZero", [](Case& c) { c.InletAir(2) = -300; },
              "Illegal function call", MoistAirSite(3, SUPPLY, AirLimit::kTemperature),
              kInletAirState},
        Fault{"InsideTemperatureTooHotForTheLatentHeat", [](Case& c) { c.InsideTemp[1] = 404; },
              "Illegal function call", MoistAirSite(1, OUT, AirLimit::kTemperature),
              "compartment 1, air balance, moist-air state of the OUT air (saturated at the "
              "inside temperature)"},
        // Dry air of 3e38 kg/day carries more enthalpy than a float holds.
        Fault{"AirFlowBeyondSinglePrecision",
              [](Case& c) { c.InletAir(1) = 3e38f; },
              "Overflow",
              {3, kAir},
              "compartment 3, air balance"},
        // No waste: the specific heat divides by the mass.
        Fault{"NoBatchWeight",
              [](Case& c) { c.FeedWaste[1] = 0; },
              "Division by zero",
              {1, kWaste, Quantity::kSpecificHeat, SUPPLY},
              "compartment 1, waste balance, specific heat of the SUPPLY waste"},
        // A batch weight without components and no water added: the IN
        // waste has no mass.
        Fault{"NoComponentsAndNoWaterAdded",
              [](Case& c) {
                for (int r = 3; r <= casedata::kFeedInputs; ++r) c.FeedWaste[r] = 0;
                c.WaterAdded[1] = 0;
              },
              "Division by zero",
              {1, kWaste, Quantity::kSpecificHeat, IN},
              "compartment 1, waste balance, specific heat of the IN waste"},
        // A negative water addition leaves 265.47 - 60 * 4.178 = 14.8 kJ/C of
        // heat capacity for 60 * 4.178 * 3e38 kJ of the water's heat.
        Fault{"WaterAddedTakesAwayTheHeatCapacity",
              [](Case& c) {
                c.WaterAdded[1] = -60;
                c.WaterTemp[1] = 3e38f;
              },
              "Overflow",
              {1, kWaste, Quantity::kMixedTemperature, IN},
              "compartment 1, waste balance, temperature of the waste mixed with the added "
              "water"},
        // 3e38 kg of waste carry more sensible heat than a float holds.
        Fault{"BatchWeightBeyondSinglePrecision",
              [](Case& c) { c.FeedWaste[1] = 3e38f; },
              "Overflow",
              {1, kWaste},
              "compartment 1, waste balance"},
        Fault{"NoNitrogenInTheMolecule",
              [](Case& c) { c.OrgPctN = 0; },
              "Division by zero",
              {0, Step::kStoichiometry},
              "the stoichiometry of the organic matter"}),
    [](const ::testing::TestParamInfo<Fault>& param_info) { return param_info.param.name; });

TEST_P(FaultTest, StopsTheRunAndLeavesTheInputs) {
  Case c = FixtureCase();
  GetParam().change(c);
  const std::vector<std::uint32_t> before = InputBits(c);
  try {
    Run(c);
    FAIL() << "no fault";
  } catch (const psychro::ArithmeticFault& e) {
    EXPECT_EQ(e.what(), GetParam().message);
  }
  EXPECT_EQ(InputBits(c), before);
}

TEST_P(FaultTest, SaysWhereTheRunStopped) {
  Case c = FixtureCase();
  GetParam().change(c);
  try {
    Run(c);
    FAIL() << "no fault";
  } catch (const RunFault& e) {
    EXPECT_EQ(e.what(), GetParam().message);
    EXPECT_EQ(e.site(), GetParam().site) << e.Where();
    EXPECT_EQ(e.Where(), GetParam().where);
  }
}

}  // namespace
}  // namespace simulation
