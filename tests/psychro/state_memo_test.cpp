#include "psychro/state_memo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "psychro/checked_math.h"

namespace psychro {
namespace {

MoistAirState Air(float tdb, float rh_pct) {
  MoistAirState air;
  air.Tdb = tdb;
  air.RHpct = rh_pct;
  return air;
}

// Every field, to the bit.
void ExpectSameState(const MoistAirState& got, const MoistAirState& want) {
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
      << "Tdb " << want.Tdb << " RH " << want.RHpct << ": W " << got.W << " vs " << want.W
      << ", enthalpy " << got.Enthalpy << " vs " << want.Enthalpy;
}

// Many inputs, each met several times among others (more than the memo has
// slots, so that states push each other out), at two total pressures: every
// state is the engine's own.
TEST(StateMemoTest, EveryStateIsTheEnginesOwnAcrossRepeatsAndConstants) {
  PsychroConstants sea;
  StorePsychroConstants(sea);
  PsychroConstants high = sea;
  high.TotalPressure = 12.0f;
  StateMemo memo;
  MoistAirState air;  // reused, as a run reuses it
  for (int round = 0; round < 3; ++round) {
    for (const PsychroConstants* k : {&sea, &high}) {
      for (int i = 0; i < 150; ++i) {
        const float tdb = -40.0f + 1.5f * static_cast<float>(i % 75);
        const float rh = i < 75 ? 100.0f : 35.5f;
        air.Tdb = tdb;
        air.RHpct = rh;
        memo.Fill(air, *k);
        MoistAirState want = Air(tdb, rh);
        StateFromDryBulbRH(want, *k);
        ExpectSameState(air, want);
      }
    }
  }
}

// A state without a finite value throws each time, and leaves `air` as the
// engine leaves it; the memo goes on giving sound states after.
TEST(StateMemoTest, AFaultIsThrownEveryTimeAndNotKept) {
  PsychroConstants k;
  StorePsychroConstants(k);
  StateMemo memo;
  for (int i = 0; i < 2; ++i) {
    MoistAirState air = Air(300.0f, 100.0f);  // above the boiling point at 14.7 psia
    MoistAirState want = air;
    std::string got_fault;
    std::string want_fault;
    try {
      memo.Fill(air, k);
    } catch (const ArithmeticFault& e) {
      got_fault = e.what();
    }
    try {
      StateFromDryBulbRH(want, k);
    } catch (const ArithmeticFault& e) {
      want_fault = e.what();
    }
    EXPECT_EQ(got_fault, "Overflow");
    EXPECT_EQ(got_fault, want_fault);
    ExpectSameState(air, want);
  }
  MoistAirState air = Air(77.0f, 50.0f);
  memo.Fill(air, k);
  MoistAirState want = Air(77.0f, 50.0f);
  StateFromDryBulbRH(want, k);
  ExpectSameState(air, want);
}

}  // namespace
}  // namespace psychro
