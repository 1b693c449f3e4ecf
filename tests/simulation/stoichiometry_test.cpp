#include "simulation/stoichiometry.h"

#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "gtest/gtest.h"
#include "psychro/checked_math.h"

namespace simulation {
namespace {

using casedata::Case;
using psychro::D;

struct Molecule {
  std::string name;
  float pct_c, pct_h, pct_o, pct_n;  // the weight analysis
  float a, b, c;                     // C, H and O atoms per N atom
  float y, x, M;                     // H2O and O2 moles, molar mass
};

class ComputeStoichiometryTest : public ::testing::TestWithParam<Molecule> {};

// The built-in analysis: 50 / 12.01115 * 14.0067 = 58.31, 6.6 / 1.00797 *
// 14.0067 = 91.71 and 41.16 / 15.9994 * 14.0067 = 36.03 give C58 H92 O36 N;
// y = (92 - 3) / 2, x = y / 2 - 36 / 2 + 58, M = 696 + 92 + 576 + 14.
// An analysis with exactly one mole of nitrogen in 100 g: 3.33 C, 6.94 H and
// 1.88 O round to C3 H7 O2 N (alanine, which burns with 3 O2 to 3 CO2 and
// 2 H2O and NH3), M = 36 + 7 + 32 + 14.
INSTANTIATE_TEST_SUITE_P(
    Analyses, ComputeStoichiometryTest,
    ::testing::Values(Molecule{"BuiltIn", 50, 6.6f, 41.16f, 1, 58, 92, 36, 44.5f, 62.25f, 1378},
                      Molecule{"Alanine", 40, 7, 30, 14.0067f, 3, 7, 2, 2, 3, 89}),
    [](const ::testing::TestParamInfo<Molecule>& param_info) { return param_info.param.name; });

TEST_P(ComputeStoichiometryTest, WholeAtomsAndYieldsPerKg) {
  const Molecule& m = GetParam();
  Case c;
  c.OrgPctC = m.pct_c;
  c.OrgPctH = m.pct_h;
  c.OrgPctO = m.pct_o;
  c.OrgPctN = m.pct_n;
  ComputeStoichiometry(c);
  const casedata::Stoichiometry& s = c.ReactionStoichiometry;

  EXPECT_EQ(s.AtomsC, m.a);
  EXPECT_EQ(s.AtomsH, m.b);
  EXPECT_EQ(s.AtomsO, m.c);
  EXPECT_EQ(s.Co2Moles, m.a);
  EXPECT_EQ(s.WaterMoles, m.y);
  EXPECT_EQ(s.O2Moles, m.x);
  EXPECT_EQ(s.MolarMass, m.M);

  // Each yield is one quotient of whole numbers (or halves), rounded once.
  const double M = m.M;
  EXPECT_EQ(s.Co2PerKg, static_cast<float>(D(m.a) * 44.0 / M));
  EXPECT_EQ(s.O2PerKg, static_cast<float>(D(m.x) * 32.0 / M));
  EXPECT_EQ(s.WaterPerKg, static_cast<float>(D(m.y) * 18.0 / M));
  EXPECT_EQ(s.Nh3PerKg, static_cast<float>(17.0 / M));
  EXPECT_EQ(s.CarbonPerKg, static_cast<float>(12.0 * D(m.a) / M));
  EXPECT_EQ(s.HydrogenPerKg, static_cast<float>(D(m.b) / M));
  EXPECT_EQ(s.OxygenPerKg, static_cast<float>(16.0 * D(m.c) / M));
  EXPECT_EQ(s.NitrogenPerKg, static_cast<float>(14.0 / M));

  // The element fractions make up the whole molecule.
  EXPECT_NEAR(D(s.CarbonPerKg) + D(s.HydrogenPerKg) + D(s.OxygenPerKg) + D(s.NitrogenPerKg), 1.0,
              1e-6);
  // Mass balance of the reaction: molecule + O2 = CO2 + H2O + NH3.
  EXPECT_NEAR(1.0 + D(s.O2PerKg), D(s.Co2PerKg) + D(s.WaterPerKg) + D(s.Nh3PerKg), 1e-6);
}

TEST(ComputeStoichiometryTest, BuiltInHeatOfReaction) {
  Case c;
  casedata::SetBuiltInData(c);
  ComputeStoichiometry(c);
  // ((395.253 * 58 + 286.391 * 44.5) * 1000 + 45638) / 1378
  //   = (35669073.5 + 45638) / 1378 = 25917.7877 kJ/kg.
  EXPECT_NEAR(c.ReactionStoichiometry.ReactionHeatPerKg, 25917.7877, 0.004);
}

TEST(ComputeStoichiometryTest, NoNitrogenIsADivisionByZero) {
  Case c;
  casedata::SetBuiltInData(c);
  c.OrgPctN = 0;
  try {
    ComputeStoichiometry(c);
    FAIL() << "no fault";
  } catch (const psychro::ArithmeticFault& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
}

// ApplyReaction with Co2Produced = multiple x Co2PerKg: the organic matter
// oxidised is that multiple, every other field that multiple of its yield.
// The multiples are powers of two (or 0), so every product is exact.
class ApplyReactionTest : public ::testing::TestWithParam<float> {};

INSTANTIATE_TEST_SUITE_P(Multiples, ApplyReactionTest,
                         ::testing::Values(0.0f, 1.0f, 2.0f, -1.0f, -0.5f));

TEST_P(ApplyReactionTest, ScalesEveryYield) {
  const float m = GetParam();
  Case c;
  casedata::SetBuiltInData(c);
  ComputeStoichiometry(c);
  const casedata::Stoichiometry& s = c.ReactionStoichiometry;
  const int k = 2;
  c.CompartmentResults[k].Co2Produced = m * s.Co2PerKg;
  ApplyReaction(c, k);

  const casedata::CompartmentResult& r = c.CompartmentResults[k];
  EXPECT_EQ(r.Co2Produced, m * s.Co2PerKg);
  EXPECT_EQ(r.OrganicsDecomposed, m);
  EXPECT_EQ(r.O2Consumed, m * s.O2PerKg);
  EXPECT_EQ(r.WaterProduced, m * s.WaterPerKg);
  EXPECT_EQ(r.Nh3Produced, m * s.Nh3PerKg);
  EXPECT_EQ(r.CarbonLost, m * s.CarbonPerKg);
  EXPECT_EQ(r.HydrogenLost, m * s.HydrogenPerKg);
  EXPECT_EQ(r.OxygenLost, m * s.OxygenPerKg);
  EXPECT_EQ(r.NitrogenLost, m * s.NitrogenPerKg);
  if (m < 0) {
    // A negative CO2 production is a negative oxidation in every field.
    for (float v : {r.OrganicsDecomposed, r.O2Consumed, r.WaterProduced, r.Nh3Produced,
                    r.CarbonLost, r.HydrogenLost, r.OxygenLost, r.NitrogenLost}) {
      EXPECT_LT(v, 0);
    }
  }

  // The other compartments are not touched.
  for (int other : {1, 3}) {
    EXPECT_EQ(c.CompartmentResults[other].OrganicsDecomposed, 0) << other;
    EXPECT_EQ(c.CompartmentResults[other].NitrogenLost, 0) << other;
  }
}

TEST(ApplyReactionTest, NoCarbonInTheMoleculeIsADivisionByZero) {
  Case c;
  casedata::SetBuiltInData(c);
  c.OrgPctC = 0;
  ComputeStoichiometry(c);
  ASSERT_EQ(c.ReactionStoichiometry.Co2PerKg, 0);
  c.CompartmentResults[1].Co2Produced = 1;
  try {
    ApplyReaction(c, 1);
    FAIL() << "no fault";
  } catch (const psychro::ArithmeticFault& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
}

}  // namespace
}  // namespace simulation
