// The registry of the input cells, the model settings, and a sweep's
// range: names and values in as a front end gives them, and the reasons of
// what they refuse.
#include "studies/overrides.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studies/results.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;
using studies::InputError;
using studies::InputKey;

studies::Sweep SweepOf(const char* key, double from, double to, double step) {
  return studies::MakeSweep(studies::FindKey(key), from, to, step);
}

// The reason `f` throws, or "accepted".
template <typename F>
std::string ReasonOf(F f) {
  try {
    f();
  } catch (const InputError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Key, NamesEachCellAsTheEditorsDoInAnyCase) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"air.1", "air.1"},     {"AIR.3", "air.3"}, {"waste.9", "waste.9"}, {"waste.a", "waste.A"},
      {"Waste.E", "waste.E"}, {"a1", "A1"},       {"b2", "B2"},           {"E3", "E3"},
  };
  for (const auto& t : cases) EXPECT_EQ(studies::FindKey(t.typed).Name(), t.name) << t.typed;
  // Every key is found by its own name.
  for (const InputKey& key : studies::AllInputKeys()) EXPECT_EQ(studies::FindKey(key.Name()), key);
}

TEST(Key, RefusesANameOfNoInputWithTheRangesOfTheKeys) {
  const std::string ranges =
      " (the keys are air.1 to air.3, waste.1 to waste.9, waste.A to waste.E and A1 to E3)";
  EXPECT_EQ(studies::KeyRanges(), ranges.substr(15, ranges.size() - 16));
  for (const char* name : {"F1", "A4", "A0", "A12", "1A", "waste.F", "waste.10", "waste.0", "air.4",
                           "air1", "", " A1", "A1 "}) {
    EXPECT_EQ(ReasonOf([&] { studies::FindKey(name); }),
              "unknown key \"" + std::string(name) + "\"" + ranges);
  }
  EXPECT_EQ(ReasonOf([] {
              studies::FindKey(
                  "A\x1b"
                  "1");
            }),
            "unknown key \"A\\x1B1\"" + ranges);
}

// A compartment key is only as good as its letter: one that names no row of
// the case is refused wherever the key is used, never taken for another row.
TEST(Set, ACompartmentKeyWhoseLetterNamesNoRowIsAUsageError) {
  using Kind = InputKey::Kind;
  const struct {
    InputKey key;
    const char* message;
  } cases[] = {
      {{Kind::kCompartment, 1, 'F'}, "unknown key \"F1\" (the compartment rows are A to E)"},
      {{Kind::kCompartment, 3, 'e'}, "unknown key \"e3\" (the compartment rows are A to E)"},
      {{Kind::kCompartment, 2}, "unknown key \"\\x002\" (the compartment rows are A to E)"},
  };
  Case c = study_testing::ExampleCase();
  const std::function<void(const InputKey&)> uses[] = {
      [&](const InputKey& key) { studies::InputCell(c, key) = 1; },
      [&](const InputKey& key) { studies::InputValue(c, key); },
      [](const InputKey& key) { studies::InputUnit(key); },
      [](const InputKey& key) { studies::InputMeaning(key); },
      [](const InputKey& key) { studies::SettingsRowOf(key); },
  };
  const Case before = c;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.message);
    for (const auto& use : uses) {
      try {
        use(t.key);
        ADD_FAILURE() << "accepted";
      } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), t.message);
      }
    }
  }
  EXPECT_EQ(c.WaterTemp, before.WaterTemp);  // the last row keeps its values
}

// heat.organics, heat.o2 and pressure set the model, not a cell of the case.
TEST(ModelSetting, IsFoundByItsNameInAnyCase) {
  using studies::ModelSetting;
  EXPECT_EQ(studies::FindModelSetting("heat.organics"), ModelSetting::kHeatOrganics);
  EXPECT_EQ(studies::FindModelSetting("HEAT.O2"), ModelSetting::kHeatO2);
  EXPECT_EQ(studies::FindModelSetting("Pressure"), ModelSetting::kPressure);
  for (const char* name : {"A1", "heat", "heat.o2.1", "pressures", " pressure", ""}) {
    EXPECT_FALSE(studies::FindModelSetting(name)) << name;
  }
}

TEST(ModelSetting, RefusesAValueThatIsNoHeatOrPressure) {
  using studies::ModelSetting;
  const struct {
    ModelSetting which;
    float value;
    const char* reason;
  } cases[] = {
      {ModelSetting::kHeatOrganics, 0, "the heat must be above 0 kJ/kg"},
      {ModelSetting::kHeatO2, -13600, "the heat must be above 0 kJ/kg"},
      {ModelSetting::kHeatO2, -0.0f, "the heat must be above 0 kJ/kg"},
      {ModelSetting::kHeatO2, std::nanf(""), "the heat must be above 0 kJ/kg"},
      {ModelSetting::kPressure, 0, "the pressure must be above 0 kPa"},
      {ModelSetting::kPressure, -101.325f, "the pressure must be above 0 kPa"},
      // A float of kPa that is 0 as a float of psia.
      {ModelSetting::kPressure, 1e-45f, "the pressure must be above 0 kPa"},
  };
  for (const auto& t : cases) {
    studies::ModelSettings settings;
    EXPECT_EQ(ReasonOf([&] { studies::SetModelSetting(settings, t.which, t.value); }), t.reason)
        << t.value;
    EXPECT_FALSE(settings.model.heat_per_kg_organics || settings.model.heat_per_kg_o2 ||
                 settings.pressure_psia);
  }
  // One heat or the other, in either order; the first stays.
  for (const auto& [first, second] :
       {std::pair{ModelSetting::kHeatOrganics, ModelSetting::kHeatO2},
        std::pair{ModelSetting::kHeatO2, ModelSetting::kHeatOrganics}}) {
    studies::ModelSettings settings;
    studies::SetModelSetting(settings, first, 20000);
    EXPECT_EQ(ReasonOf([&] { studies::SetModelSetting(settings, second, 13600); }),
              "heat.organics and heat.o2 exclude each other");
    EXPECT_EQ((first == ModelSetting::kHeatO2 ? settings.model.heat_per_kg_o2
                                              : settings.model.heat_per_kg_organics),
              20000.0f);
  }
}

TEST(ModelSetting, TheBuiltInPressureIsTheEnginesOwn) {
  // 14.7 psia of 4.4482216152605 N on 0.00064516 m^2 each.
  EXPECT_EQ(studies::BuiltInPressurePsia(), 14.7f);
  EXPECT_EQ(studies::BuiltInPressurePsia(), studies::Engine().pk.TotalPressure);
  EXPECT_NEAR(studies::BuiltInPressureKpa(), 101.352932, 1e-5);
}

struct SweepCase {
  const char* key;
  double from, to, step;
  std::size_t runs;
  float first, last;
};

TEST(Sweep, RunsFromFromToToByStep) {
  const SweepCase cases[] = {
      {"A1", 30, 60, 10, 4, 30, 60},   {"air.3", 0, 1, 0.1, 11, 0, 1},
      {"A1", 0, 0.3, 0.1, 4, 0, 0.3f},  // 0.3 / 0.1 is just below 3 in doubles
      {"B1", 5, 3, -1, 3, 5, 3},       {"A1", 30, 30, 1, 1, 30, 30},
      {"A1", 30, 35, 2, 3, 30, 34},  // TO is not on a step
  };
  for (const SweepCase& t : cases) {
    SCOPED_TRACE(std::string(t.key) + " " + std::to_string(t.step));
    const studies::Sweep sweep = SweepOf(t.key, t.from, t.to, t.step);
    EXPECT_EQ(sweep.key, studies::FindKey(t.key));
    ASSERT_EQ(sweep.runs, t.runs);
    EXPECT_EQ(sweep.ValueAt(0), t.first);
    EXPECT_EQ(sweep.ValueAt(t.runs - 1), t.last);
  }
}

TEST(Sweep, RefusesARangeItCannotRun) {
  const struct {
    double from, to, step;
    const char* reason;
  } cases[] = {
      {30, 60, 0, "STEP must not be 0"},
      {30, 60, -1, "STEP leads away from TO"},
      {0, 1e9, 1e-3, "more than 10000000 runs"},
      {0, 10000000, 1, "more than 10000000 runs"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(ReasonOf([&] { SweepOf("A1", t.from, t.to, t.step); }), t.reason) << t.reason;
  }
  EXPECT_EQ(SweepOf("A1", 0, 9999999, 1).runs, studies::kMaxSweepRuns);
}

struct DistinctCase {
  const char* key;
  double from, to, step;
  std::size_t runs;
  std::size_t distinct;
};

// Worked by hand from the spacing of floats: 2^-23 in [1, 2), 2 in
// [2^24, 2^25), 8 in [2^26, 2^27) (1e8 is 8 x 12500000); a value half way
// between two floats takes the one with the even last bit.
TEST(Sweep, CountsTheDistinctValuesItsRunsStore) {
  const DistinctCase cases[] = {
      {"A1", 30, 60, 10, 4, 4},
      {"air.3", 0, 1, 0.1, 11, 11},
      // 1 + i 2^-23 for i = 0 to 8: every step a float of its own.
      {"A1", 1, 1.00000095367431640625, 0.00000011920928955078125, 9, 9},
      // Half that step: the odd i fall half way and round to the even float.
      {"A1", 1, 1.00000095367431640625, 0.000000059604644775390625, 17, 9},
      {"A1", 1.00000095367431640625, 1, -0.000000059604644775390625, 17, 9},
      // 2^24 + i, i = 0 to 10: 2^24, +2, +4 (from +3, +4, +5), +6, +8, +10.
      {"air.1", 16777216, 16777226, 1, 11, 6},
      // 1e8 + i: 1e8 for i = 0 to 4 (4 half way, to the even 1e8), then 1e8 + 8.
      {"air.1", 100000000, 100000010, 1, 11, 2},
  };
  for (const DistinctCase& t : cases) {
    SCOPED_TRACE(std::string(t.key) + " " + std::to_string(t.from));
    const studies::Sweep sweep = SweepOf(t.key, t.from, t.to, t.step);
    ASSERT_EQ(sweep.runs, t.runs);
    EXPECT_EQ(sweep.DistinctValues(), t.distinct);
  }
}

TEST(Sweep, WarnsOnlyWhenARunRepeatsAValue) {
  EXPECT_EQ(studies::RepeatedValuesWarning(SweepOf("air.1", 100000000, 100000010, 1)),
            "STEP is below the single-precision resolution of the values: 2 distinct values in "
            "11 runs");
  EXPECT_EQ(studies::RepeatedValuesWarning(
                SweepOf("A1", 1, 1.00000095367431640625, 0.00000011920928955078125)),
            "");
}

}  // namespace
