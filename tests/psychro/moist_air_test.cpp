// Expected values come from tests/psychro/moist_air_reference.py, a separate
// Python working of the same formulas with single-precision rounding at every
// store; its printed tables are copied here (rerun it to regenerate them).
// Because the reference rounds exactly where the engine does, floats are
// compared with EXPECT_EQ (bit for bit), not with a tolerance.
#include "psychro/moist_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "psychro/checked_math.h"

namespace psychro {
namespace {

PsychroConstants Constants() {
  PsychroConstants k;
  StorePsychroConstants(k);
  return k;
}

// The message of the ArithmeticFault that `fn` throws, or "" if none.
template <typename Fn>
std::string FaultOf(Fn fn) {
  try {
    fn();
  } catch (const ArithmeticFault& e) {
    return e.what();
  }
  return "";
}

MoistAirState Air(float tdb, float rh_pct) {
  MoistAirState air;
  air.Tdb = tdb;
  air.RHpct = rh_pct;
  return air;
}

TEST(PsychroConstantsTest, StoresTheSixConstants) {
  const PsychroConstants k = Constants();
  EXPECT_EQ(k.RankineOffset, 459.69f);
  EXPECT_EQ(k.FreezingF, 32.0f);
  EXPECT_EQ(k.PercentFactor, 100.0f);
  EXPECT_EQ(k.TotalPressure, 14.7f);
  EXPECT_EQ(k.MolarMassRatio, 0.62194f);
  EXPECT_EQ(k.DryAirCp, 0.2405f);
}

struct Point {
  float in;
  float out;
};

TEST(SaturationPressureTest, IceBelowFreezingWaterFromFreezingOn) {
  const PsychroConstants k = Constants();
  const Point cases[] = {
      {459.690002f, 0.0186131429f},  // 0 F, over ice
      {491.679993f, 0.0891525f},     // 31.99 F, over ice
      {491.690002f, 0.0887446627f},  // 32 F exactly, over water
      {559.690002f, 0.949200988f},   // 100 F
      {671.690002f, 14.6960859f},    // 212 F
  };
  for (const Point& c : cases) {
    EXPECT_EQ(SaturationPressure(c.in, k), c.out) << "T = " << c.in << " R";
  }
}

TEST(SaturationPressureTest, TemperatureOfZeroRankineOrBelowIsAnIllegalCall) {
  const PsychroConstants k = Constants();
  EXPECT_EQ(FaultOf([&] { SaturationPressure(0.0f, k); }), "Illegal function call");
  EXPECT_EQ(FaultOf([&] { SaturationPressure(-40.31f, k); }), "Illegal function call");
}

TEST(DewPointFromPvTest, FourRangesAndTheirBoundaries) {
  const Point cases[] = {
      {-1.0f, 0.0f},  // no vapour pressure: 0 F
      {0.0f, 0.0f},
      {0.000500000024f, -51.3583679f},  // first cubic
      {0.00100000005f, -50.7591743f},   // 0.001 itself: still the first cubic
      {0.00100000016f, -35.0851135f},   // next float up: second cubic
      {0.0500000007f, 18.9830151f},
      {0.0886000022f, 38.2551384f},  // 0.0886 itself: still the second cubic
      {0.0886000097f, 31.9825592f},  // next float up: first power-log
      {1.0f, 101.712784f},
      {14.6960001f, 211.974976f},  // 14.696 itself: still the first power-log
      {14.6960011f, 211.978287f},  // next float up: second power-log
      {20.0f, 227.961777f},
  };
  for (const Point& c : cases) {
    EXPECT_EQ(DewPointFromPv(c.in), c.out) << "Pv = " << c.in << " psia";
  }
}

// Above 0.0886 psia the dew point is K Pv^n + m ln Pv + k0 with pow's value
// of Pv^n, rounded once; the engine takes a shorter way to the same float.
// Every float from 0.0886 psia up to the largest is checked with
// TAMBRO_FLOAT_STRIDE=1 (about a minute); by default every 1024th.
TEST(DewPointFromPvTest, PowerLogRangesEqualThePowFormulaToTheBit) {
  std::uint32_t stride = 1024;
  if (const char* text = std::getenv("TAMBRO_FLOAT_STRIDE")) {
    stride = static_cast<std::uint32_t>(std::max(1L, std::strtol(text, nullptr, 10)));
  }
  const auto pow_formula = [](float pv) {
    const double p = pv;
    if (pv <= 14.696f) {
      return Store(D(92.29778f) * std::pow(p, D(0.2226883f)) + D(12.88743f) * std::log(p) +
                   D(9.415002f));
    }
    return Store(D(44.11702f) * std::pow(p, D(0.2949225f)) + D(21.77737f) * std::log(p) +
                 D(55.98703f));
  };
  // The only vapour pressures where exp(n ln Pv) alone rounds to another
  // float than pow does.
  const float exp_log_differs[] = {6329159.0f,      1.97258675e+09f, 4.40798003e+10f,
                                   2.62894776e+16f, 4.37010818e+16f, 5.51077564e+22f,
                                   7.17515943e+23f, 4.2823734e+30f,  9.52618938e+33f,
                                   9.11529438e+35f, 1.96197389e+37f};
  for (const float pv : exp_log_differs) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(DewPointFromPv(pv)),
              std::bit_cast<std::uint32_t>(pow_formula(pv)))
        << "Pv = " << pv;
  }
  const std::uint32_t first = std::bit_cast<std::uint32_t>(std::nextafter(0.0886f, 1.0f));
  const std::uint32_t last = std::bit_cast<std::uint32_t>(FLT_MAX);
  std::uint64_t checked = 0;
  for (std::uint64_t bits = first; bits <= last; bits += stride) {
    const float pv = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    float expected = 0;
    std::string expected_fault;
    try {
      expected = pow_formula(pv);
    } catch (const ArithmeticFault& e) {
      expected_fault = e.what();
    }
    std::string fault;
    float got = 0;
    try {
      got = DewPointFromPv(pv);
    } catch (const ArithmeticFault& e) {
      fault = e.what();
    }
    ASSERT_EQ(fault, expected_fault) << "Pv = " << pv;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
        << "Pv = " << pv << ": " << got << " instead of " << expected;
    ++checked;
  }
  EXPECT_GT(checked, (last - first) / stride);
}

TEST(LatentHeatTest, SublimationBelowFreezingThenLinearThenSquareRoot) {
  const PsychroConstants k = Constants();
  const Point cases[] = {
      {359.690002f, 1220.844f},    // -100 F: held at the 0 F value
      {459.690002f, 1220.844f},    // 0 F
      {479.690002f, 1219.82861f},  // 20 F, ice
      {491.679993f, 1219.21985f},  // 31.99 F, ice
      {491.690002f, 1075.89648f},  // 32 F, linear
      {559.690002f, 1037.14807f},  // 100 F, linear
      {609.679993f, 1008.66229f},  // 149.99 F, linear
      {609.690002f, 1007.70367f},  // 150 F exactly, square root
      {659.690002f, 978.544617f},  // 200 F, square root
  };
  for (const Point& c : cases) {
    EXPECT_EQ(LatentHeat(c.in, k), c.out) << "T = " << c.in << " R";
  }
}

// Above about 1218.4 R the square root's argument is negative: a function
// given an argument outside its domain, like the logarithm of 0.
TEST(LatentHeatTest, NegativeRadicandIsAnIllegalCallNotNaN) {
  const PsychroConstants k = Constants();
  EXPECT_EQ(LatentHeat(1218.41223f, k), 0.41060254f);  // the last float with a real root
  EXPECT_EQ(FaultOf([&] { LatentHeat(1218.41235f, k); }), "Illegal function call");
  EXPECT_EQ(FaultOf([&] { LatentHeat(1300.0f, k); }), "Illegal function call");
}

struct StateCase {
  float Tdb, RHpct, Tdp, W, Enthalpy, Psat, Hfg, Pv;
};

// Every field of a state, bit for bit.
void ExpectState(const MoistAirState& air, const StateCase& c) {
  EXPECT_EQ(air.Tdb, c.Tdb);
  EXPECT_EQ(air.RHpct, c.RHpct);
  EXPECT_EQ(air.Psat, c.Psat);
  EXPECT_EQ(air.Pv, c.Pv);
  EXPECT_EQ(air.Tdp, c.Tdp);
  EXPECT_EQ(air.Hfg, c.Hfg);
  EXPECT_EQ(air.W, c.W);
  EXPECT_EQ(air.Enthalpy, c.Enthalpy);
}

TEST(StateFromDryBulbRHTest, FillsEveryField) {
  const PsychroConstants k = Constants();
  const StateCase cases[] = {
      // 20 C at 60 %, and air saturated at 40, 55 and 65 C.
      {68.0f, 60.0f, 53.6344719f, 0.00872774981f, 25.8101044f, 0.339053124f, 1055.38257f,
       0.203431875f},
      {104.0f, 100.0f, 103.972549f, 0.0488035381f, 79.0303726f, 1.06957722f, 1034.86877f,
       1.06957722f},
      {131.0f, 100.0f, 130.970901f, 0.114326052f, 159.375443f, 2.2825892f, 1019.48334f, 2.2825892f},
      {149.0f, 100.0f, 148.983795f, 0.203688189f, 265.231689f, 3.62659168f, 1009.22638f,
       3.62659168f},
      // Dry air: no vapour, a dew point of 0 F, enthalpy 0.2405 x Tdb.
      {50.0f, 0.0f, 0.0f, 0.0f, 12.0250006f, 0.178138614f, 1065.63953f, 0.0f},
      // Dew points below 0 F raised to 0, which the frozen-water enthalpy uses.
      {-10.0f, 50.0f, 0.0f, 0.000230493941f, -2.16125417f, 0.0108917439f, 1220.844f,
       0.00544587197f},
      {-20.0f, 100.0f, 0.0f, 0.000263210473f, -4.53283596f, 0.00621853722f, 1220.844f,
       0.00621853722f},
      // Dew point between 0 and 32 F: the frozen-water enthalpy.
      {70.0f, 20.0f, 24.8113461f, 0.00308756949f, 19.6991863f, 0.363082141f, 1054.24292f,
       0.0726164281f},
      // Saturated at 32 F: water branch, Pv just above 0.0886, dew point from
      // the power-log row and just above 32 F, so the liquid-water enthalpy.
      {32.0f, 100.0f, 32.0231323f, 0.00377748907f, 11.7602358f, 0.0887446627f, 1075.89648f,
       0.0887446627f},
      // Either side of 150 F: the latent heat drops by about 1 BTU/lb.
      {149.990005f, 50.0f, 123.357132f, 0.0900043249f, 136.152985f, 3.71676135f, 1008.66229f,
       1.85838068f},
      {150.0f, 50.0f, 123.36618f, 0.0900298655f, 136.098343f, 3.7176826f, 1007.70367f, 1.8588413f},
      // A dew point of exactly 32 F takes the frozen-water enthalpy; the next
      // RH up, a dew point one float above 32 F, the liquid one (143.35 W more).
      {40.0f, 72.7915039f, 32.0f, 0.00377395633f, 13.1357117f, 0.121802911f, 1071.33789f,
       0.0886621699f},
      {40.0f, 72.7915115f, 32.0000038f, 0.00377395679f, 13.6767092f, 0.121802911f, 1071.33789f,
       0.0886621773f},
      // Points where computing 0.2405, 0.485, 0.62194, 143.35, 0.448 or 14.7 in
      // double instead of as a float changes W or Enthalpy.
      {-1.0f, 30.0f, 0.0f, 0.00022424222f, -0.00246105948f, 0.0176607203f, 1220.844f,
       0.0052982159f},
      {115.0f, 40.0f, 84.5947723f, 0.0259310696f, 56.0472755f, 1.47092044f, 1028.60059f,
       0.588368177f},
      {54.0f, 20.0f, 16.8938427f, 0.00175170728f, 14.6148748f, 0.206432879f, 1063.36023f,
       0.0412865765f},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "Tdb " << c.Tdb << ", RH " << c.RHpct);
    MoistAirState air = Air(c.Tdb, c.RHpct);
    StateFromDryBulbRH(air, k);
    ExpectState(air, c);
  }
}

// The total pressure, which a study may set, enters the humidity ratio alone
// (and the enthalpy through it): the saturation and vapour pressures, the
// dew point and the latent heat are those of water, whatever the air's
// pressure.
TEST(StateFromDryBulbRHTest, AtAnotherTotalPressure) {
  const struct {
    float P;
    StateCase state;
  } cases[] = {
      // About 84 kPa: 20 C at 60 %, saturated at 55 C, and a dew point below 0 F.
      {12.2f,
       {68.0f, 60.0f, 53.6344719f, 0.010546552f, 27.7806911f, 0.339053124f, 1055.38257f,
        0.203431875f}},
      {12.2f,
       {131.0f, 100.0f, 130.970901f, 0.143145591f, 191.609161f, 2.2825892f, 1019.48334f,
        2.2825892f}},
      {12.2f,
       {-10.0f, 50.0f, 0.0f, 0.0002777474f, -2.11128378f, 0.0108917439f, 1220.844f,
        0.00544587197f}},
      // About 69 kPa, saturated at 65 C; and above the built-in pressure.
      {10.0f,
       {149.0f, 100.0f, 148.983795f, 0.353895813f, 434.398132f, 3.62659168f, 1009.22638f,
        3.62659168f}},
      {20.0f,
       {104.0f, 100.0f, 103.972549f, 0.0351398848f, 63.9067078f, 1.06957722f, 1034.86877f,
        1.06957722f}},
  };
  for (const auto& [P, c] : cases) {
    SCOPED_TRACE(testing::Message() << "P " << P << ", Tdb " << c.Tdb << ", RH " << c.RHpct);
    PsychroConstants k = Constants();
    k.TotalPressure = P;
    MoistAirState air = Air(c.Tdb, c.RHpct);
    StateFromDryBulbRH(air, k);
    ExpectState(air, c);
  }

  // Saturated air at 200 F has a vapour pressure of 11.5256138 psia: at that
  // total pressure W divides by zero, at one float less it would be negative.
  PsychroConstants k = Constants();
  for (const auto& [P, message] :
       {std::pair{11.5256138f, "Division by zero"}, std::pair{11.5256128f, "Overflow"}}) {
    k.TotalPressure = P;
    MoistAirState air = Air(200.0f, 100.0f);
    EXPECT_EQ(FaultOf([&] { StateFromDryBulbRH(air, k); }), message) << "P " << P;
  }
}

TEST(StateFromDryBulbRHTest, EveryCallOverwritesThePreviousResults) {
  const PsychroConstants k = Constants();
  MoistAirState air = Air(104.0f, 100.0f);
  StateFromDryBulbRH(air, k);
  air.RHpct = 0.0f;
  StateFromDryBulbRH(air, k);
  EXPECT_EQ(air.Pv, 0.0f);
  EXPECT_EQ(air.Tdp, 0.0f);
  EXPECT_EQ(air.W, 0.0f);
}

struct FaultCase {
  float Tdb, RHpct;
  const char* message;
};

TEST(StateFromDryBulbRHTest, StatesWithoutAFiniteValueAreFaults) {
  const PsychroConstants k = Constants();
  const FaultCase cases[] = {
      {-459.69f, 50.0f, "Illegal function call"},  // 0 R
      {-500.0f, 50.0f, "Illegal function call"},   // below 0 R
      {212.5f, 100.0f, "Overflow"},                // Pv above 14.7 psia
      {213.0f, 98.0652924f, "Overflow"},           // Pv one float above 14.7
      {213.0f, 98.0652847f, "Division by zero"},   // Pv exactly 14.7 (Psat 14.9900141)
      {800.0f, 0.0f, "Illegal function call"},     // no real latent heat
      // Saturated far above boiling: the latent heat (step 5) fails before
      // the humidity ratio (step 6) would overflow.
      {760.0f, 100.0f, "Illegal function call"},
  };
  for (const FaultCase& c : cases) {
    MoistAirState air = Air(c.Tdb, c.RHpct);
    EXPECT_EQ(FaultOf([&] { StateFromDryBulbRH(air, k); }), c.message)
        << "Tdb " << c.Tdb << ", RH " << c.RHpct;
  }
}

TEST(StateFromDryBulbRHTest, JustBelow14Point7PsiaStillHasAFiniteHumidityRatio) {
  const PsychroConstants k = Constants();
  MoistAirState air = Air(213.0f, 98.0652771f);
  StateFromDryBulbRH(air, k);
  EXPECT_EQ(air.Pv, 14.6999989f);
  EXPECT_EQ(air.W, 9586624.0f);
}

}  // namespace
}  // namespace psychro
