// The option texts of tambro-report: the grammar of KEY=VALUE, lists and
// numbers, each option's text turned into what the studies take, and the
// messages that name the option.
#include "tambro-report/requests.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "studies/jobs.h"
#include "studies/results.h"
#include "tambro-report/usage_error.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;
using studies::InputError;
using studies::InputKey;
using tambro_report::UsageError;

// One --set of a cell of the case.
studies::Setting SettingOf(const std::string& text) {
  std::vector<studies::Setting> settings;
  studies::ModelSettings model;
  tambro_report::ParseSetting(text, settings, model);
  // A model setting adds no cell and fails here. The empty Setting returned below keeps front()
  // from being called on an empty vector.
  EXPECT_EQ(settings.size(), 1u) << text;
  return settings.empty() ? studies::Setting{} : settings.front();
}

// The message `f` throws, or "accepted".
template <typename F>
std::string MessageOf(F f) {
  // Only the two kinds of error that carry a message for the user are caught. Any other exception
  // escapes and fails the test that called this.
  try {
    f();
  } catch (const UsageError& e) {
    return e.what();
  } catch (const InputError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Grammar, SplitsKeyEqualsValueAtTheFirstEquals) {
  using Split = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(tambro_report::SplitAssignment("A1=45"), Split("A1", "45"));
  // Only the first equals sign splits: the second stays in the value, where the number parser can
  // refuse it.
  EXPECT_EQ(tambro_report::SplitAssignment("A1=4=5"), Split("A1", "4=5"));
  // An empty key or value is still a split. It is refused later, as an unknown key or as no
  // number, so the user gets the more exact message.
  EXPECT_EQ(tambro_report::SplitAssignment("=45"), Split("", "45"));
  EXPECT_EQ(tambro_report::SplitAssignment("A1="), Split("A1", ""));
  // Without an equals sign there is no result at all, which the callers turn into a message about
  // the form they expect.
  EXPECT_FALSE(tambro_report::SplitAssignment("A1"));
  EXPECT_FALSE(tambro_report::SplitAssignment(""));
}

TEST(Grammar, SplitsAListKeepingEmptyPartsAndTheRestInTheLast) {
  using List = std::vector<std::string_view>;
  // `parts` is the most parts that the list is cut into. With 3, "1:2:3:4" becomes "1", "2" and
  // "3:4": the last part takes the rest, separators included.
  const struct {
    const char* text;
    std::size_t parts;
    List list;
  } cases[] = {
      {"a,b,c", std::string_view::npos, {"a", "b", "c"}},
      {"a,,c,", std::string_view::npos, {"a", "", "c", ""}},
      {"", std::string_view::npos, {""}},
      {",", std::string_view::npos, {"", ""}},
      {"1:2:3:4", 3, {"1", "2", "3:4"}},
      {"1:2", 3, {"1", "2"}},
      {"1:2:3", 1, {"1:2:3"}},
  };
  for (const auto& t : cases) {
    // Each row uses one separator, so the text itself tells which; a row mixing both would be
    // split at the colons.
    const char separator = std::string_view(t.text).find(':') != std::string_view::npos ? ':' : ',';
    EXPECT_EQ(tambro_report::SplitList(t.text, separator, t.parts), t.list) << t.text;
  }
}

TEST(Grammar, ANumberIsAFieldWithinSinglePrecision) {
  EXPECT_EQ(tambro_report::ParseNumber("45"), 45);
  EXPECT_EQ(tambro_report::ParseNumber("-1.5e2"), -150);
  EXPECT_EQ(tambro_report::ParseNumber("+20."), 20);
  // Kept in double: a bound or a step is not rounded to a float.
  EXPECT_EQ(tambro_report::ParseNumber("0.1"), 0.1);
  // As a double this is a little above FLT_MAX, about 3.40282347e38, but it rounds to FLT_MAX as a
  // float and is accepted. The next step in the last digit, 3.4028236e38, rounds to infinity and
  // is refused below.
  EXPECT_EQ(tambro_report::ParseNumber("3.4028235e38"), 3.4028235e38);
  EXPECT_EQ(tambro_report::ParseNumbers({"1", "2.5", "-3"}), (std::vector<double>{1, 2.5, -3}));
  // Leading blanks, units, hexadecimal and the names of infinity are refused, although strtod
  // would read at least the start of several. The last row holds an escape character, which the
  // message must spell out so that it cannot steer a terminal.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "\"\" is not a number"},
      {" 5", "\" 5\" is not a number"},
      {"5kg", "\"5kg\" is not a number"},
      {"inf", "\"inf\" is not a number"},
      {"0x10", "\"0x10\" is not a number"},
      {"1e39", "1e39 is outside the single-precision range"},
      {"-3.4028236e38", "-3.4028236e38 is outside the single-precision range"},
      {"\x1b[2J", "\"\\x1B[2J\" is not a number"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseNumber(t.text); }), t.reason) << t.text;
  }
  // Both "x" and 1e39 are faulty; the one that comes first in the list is reported.
  EXPECT_EQ(MessageOf([] {
              tambro_report::ParseNumbers({"1", "x", "1e39"});
            }),
            "\"x\" is not a number");
}

struct KeyCase {
  const char* setting;
  const char* name;  // the key as the outputs write it
  // Reads the member of the case directly and not through InputValue, so a key that is tied to the
  // wrong cell cannot agree with itself.
  std::function<float(const Case&)> cell;
  float value;
};

TEST(Set, ChangesTheOneCellThatTheEditorsNameSo) {
  // The letters go on from the digits: waste.A is item 10 and waste.E item 14. Each value must
  // differ from the example's own, or the count of changed cells below would be 0.
  const KeyCase cases[] = {
      {"air.1=6500", "air.1", [](const Case& c) { return c.InletAir(1); }, 6500},
      {"AIR.3=0.45", "air.3", [](const Case& c) { return c.InletAir(3); }, 0.45f},
      {"waste.1=2500", "waste.1", [](const Case& c) { return c.FeedWaste[1]; }, 2500},
      {"waste.9=0.25", "waste.9", [](const Case& c) { return c.FeedWaste[9]; }, 0.25f},
      {"waste.a=1", "waste.A", [](const Case& c) { return c.FeedWaste[10]; }, 1},
      {"Waste.E=-0.5", "waste.E", [](const Case& c) { return c.FeedWaste[14]; }, -0.5f},
      {"A1=45", "A1", [](const Case& c) { return c.InsideTemp[1]; }, 45},
      {"b2=4.25", "B2", [](const Case& c) { return c.Co2Content[2]; }, 4.25f},
      {"C3=250", "C3", [](const Case& c) { return c.AirBypass[3]; }, 250},
      {"d2=1e2", "D2", [](const Case& c) { return c.WaterAdded[2]; }, 100},
      {"E1=+20.", "E1", [](const Case& c) { return c.WaterTemp[1]; }, 20},
      {"A1=3.4028235e38", "A1", [](const Case& c) { return c.InsideTemp[1]; }, FLT_MAX},
  };
  const Case example = study_testing::ExampleCase();
  for (const KeyCase& t : cases) {
    SCOPED_TRACE(t.setting);
    const studies::Setting s = SettingOf(t.setting);
    // Keys are read in any case and written in one form: "AIR.3" comes back as air.3, "waste.a" as
    // waste.A and "b2" as B2.
    EXPECT_EQ(s.key.Name(), t.name);
    Case c = example;
    studies::ApplySettings(c, {s});
    EXPECT_EQ(t.cell(c), t.value);
    // Goes through all the keys to show that the setting touched its own cell and no other input.
    // The check above alone would miss a second cell being written.
    int changed = 0;
    for (const InputKey& key : studies::AllInputKeys()) {
      if (studies::InputValue(c, key) != studies::InputValue(example, key)) ++changed;
    }
    EXPECT_EQ(changed, 1);
  }
}

TEST(Set, TheLastOfTwoSettingsOfOneCellWins) {
  Case c = study_testing::ExampleCase();
  // "B1" and "b1" are the same key. Both settings stay in the list and are applied in order, so
  // the later value, 7, is the one left in the cell.
  studies::ApplySettings(c, {SettingOf("B1=6"), SettingOf("b1=7")});
  EXPECT_EQ(c.Co2Content[1], 7);
}

struct Refusal {
  const char* setting;
  const char* message;  // what the message says, after "--set <setting>: "
};

TEST(Set, RefusesWhatNamesNoInputOrIsNoValueOfIt) {
  // Near misses of each kind of key: a row or column beyond the last, the parts swapped, the dot
  // left out, an item with two digits. The rows after them have a good key and a faulty value.
  const Refusal cases[] = {
      {"F1=3", "unknown key \"F1\""},
      {"A4=3", "unknown key \"A4\""},
      {"A0=3", "unknown key \"A0\""},
      {"A12=3", "unknown key \"A12\""},
      {"1A=3", "unknown key \"1A\""},
      {"waste.F=1", "unknown key \"waste.F\""},  // item 15 is no input
      {"waste.10=1", "unknown key \"waste.10\""},
      {"waste.0=1", "unknown key \"waste.0\""},
      {"air.4=1", "unknown key \"air.4\""},
      {"air1=1", "unknown key \"air1\""},
      {"=5", "unknown key \"\""},
      {"A1", "expected KEY=VALUE"},
      {"A1=", "\"\" is not a number"},
      {"A1=abc", "\"abc\" is not a number"},
      {"A1= 5", "\" 5\" is not a number"},
      {"A1=5kg", "\"5kg\" is not a number"},
      {"A1=inf", "\"inf\" is not a number"},
      {"A1=1e39", "1e39 is outside the single-precision range"},
      // Half way between FLT_MAX and 2^128 and beyond rounds to infinity.
      {"A1=3.4028236e38", "3.4028236e38 is outside the single-precision range"},
      {"A1=-3.4028236e38", "-3.4028236e38 is outside the single-precision range"},
  };
  for (const Refusal& t : cases) {
    SCOPED_TRACE(t.setting);
    try {
      SettingOf(t.setting);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Found at position 0 means that the message starts so. It is not compared whole because the
      // one for an unknown key goes on with the ranges of the keys.
      EXPECT_EQ(std::string(e.what()).find("--set " + std::string(t.setting) + ": " + t.message),
                0u)
          << e.what();
    }
  }
}

TEST(Set, AnUnknownKeyIsRefusedWithTheRangesOfTheKeys) {
  try {
    SettingOf("F1=3");
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    // The one place in this group where the whole message is compared, ending included.
    EXPECT_STREQ(e.what(),
                 "--set F1=3: unknown key \"F1\" (the keys are air.1 to air.3, waste.1 to "
                 "waste.9, waste.A to waste.E and A1 to E3)");
  }
}

// heat.organics, heat.o2 and pressure set the model, not a cell of the case.
TEST(ModelSetting, SetsTheModelAndTheEnginesPressure) {
  // Runs all the texts into one ModelSettings, so that later ones meet what earlier ones stored,
  // but gives each its own list of cells to show that a model setting adds none.
  const auto parsed = [](const std::vector<const char*>& texts) {
    studies::ModelSettings settings;
    for (const char* text : texts) {
      std::vector<studies::Setting> cells;
      tambro_report::ParseSetting(text, cells, settings);
      EXPECT_TRUE(cells.empty()) << text;
    }
    return settings;
  };
  const studies::ModelSettings organics = parsed({"heat.organics=20000"});
  EXPECT_EQ(organics.model.heat_per_kg_organics, 20000.0f);
  // What was not given must stay unset: the engine keeps its own value for it, as the last checks
  // of this test show for the pressure.
  EXPECT_FALSE(organics.model.heat_per_kg_o2 || organics.pressure_psia);
  // Names in any case; a repeated key replaces the value before.
  const studies::ModelSettings o2 = parsed({"HEAT.O2=14000", "Heat.O2=13600"});
  EXPECT_EQ(o2.model.heat_per_kg_o2, 13600.0f);
  EXPECT_FALSE(o2.model.heat_per_kg_organics || o2.pressure_psia);

  // A psia is 6.894757293 kPa: the built-in 14.7 psia is 101.35293 kPa,
  // while the standard atmosphere, 101.325 kPa, is 14.6959488 psia.
  const struct {
    const char* text;
    float psia;
  } pressures[] = {
      {"pressure=101.35293", 14.7f},
      {"PRESSURE=101.325", 14.6959486f},
      {"pressure=84", 12.1831703f},
      {"pressure=3.4028235e38", 4.93537805e37f},
  };
  for (const auto& t : pressures) {
    SCOPED_TRACE(t.text);
    const studies::ModelSettings p = parsed({t.text});
    // Compared exactly, without a tolerance: the kPa in the text must come out as precisely this
    // float of psia.
    EXPECT_EQ(p.pressure_psia, t.psia);
    EXPECT_FALSE(p.model.heat_per_kg_organics || p.model.heat_per_kg_o2);
    studies::Engine engine;
    // A new engine for each row, so no pressure is left from the row before.
    studies::ApplyModelSettings(engine, p);
    EXPECT_EQ(engine.pk.TotalPressure, t.psia);
  }

  studies::Engine engine;
  // The repeated key is checked once more, now as it arrives in the engine: 14000 replaces 13600.
  studies::ApplyModelSettings(engine, parsed({"heat.o2=13600", "heat.o2=14000"}));
  EXPECT_EQ(engine.model.heat_per_kg_o2, 14000.0f);
  EXPECT_FALSE(engine.model.heat_per_kg_organics);
  EXPECT_EQ(engine.pk.TotalPressure, 14.7f);  // no pressure given: the built-in one
}

TEST(ModelSetting, LeavesEveryOtherSettingToTheCase) {
  // The first two texts are good cells. The others come close to a model key: no value, a name cut
  // short or too long, a blank in front, an empty name. None of them may be taken for one.
  for (const char* text : {"A1=45", "air.1=7000", "heat.o2", "pressure", "heat=13600",
                           "heat.o2.1=1", "pressures=90", " pressure=90", "=90"}) {
    studies::ModelSettings settings;
    std::vector<studies::Setting> cells;
    try {
      tambro_report::ParseSetting(text, cells, settings);
      // Reached only by texts that were accepted; the refused ones go to the handler, which allows
      // just the two messages named there.
      EXPECT_EQ(cells.size(), 1u) << text;  // a cell of the case
    } catch (const UsageError& e) {
      // No model setting: no key of the case either, or no KEY=VALUE.
      EXPECT_NE(std::string(e.what()).find(std::string("--set ") + text + ": "), std::string::npos)
          << e.what();
      EXPECT_TRUE(std::string(e.what()).find("unknown key") != std::string::npos ||
                  std::string(e.what()).find("expected KEY=VALUE") != std::string::npos)
          << e.what();
    }
    // Checked on both ways out: neither a cell of the case nor a refusal may leave anything in the
    // model.
    EXPECT_FALSE(settings.model.heat_per_kg_organics || settings.model.heat_per_kg_o2 ||
                 settings.pressure_psia)
        << text;
  }
}

TEST(ModelSetting, RefusesAValueThatIsNoHeatOrPressure) {
  // The limit itself is refused, and -0 compares equal to 0, so it is not above it. For the last
  // row, 1e-45 kPa divided by 6.89 is about 1.5e-46, less than half the smallest float, so the
  // check has to look at the converted value.
  const Refusal cases[] = {
      {"heat.organics=abc", "\"abc\" is not a number"},
      {"heat.o2=", "\"\" is not a number"},
      {"heat.o2=1e39", "1e39 is outside the single-precision range"},
      {"pressure=inf", "\"inf\" is not a number"},
      // The oxidation releases heat.
      {"heat.organics=0", "the heat must be above 0 kJ/kg"},
      {"heat.o2=-13600", "the heat must be above 0 kJ/kg"},
      {"heat.o2=-0", "the heat must be above 0 kJ/kg"},
      {"pressure=0", "the pressure must be above 0 kPa"},
      {"pressure=-101.325", "the pressure must be above 0 kPa"},
      // A float of kPa that is 0 as a float of psia.
      {"pressure=1e-45", "the pressure must be above 0 kPa"},
  };
  for (const Refusal& t : cases) {
    SCOPED_TRACE(t.setting);
    studies::ModelSettings settings;
    std::vector<studies::Setting> cells;
    try {
      tambro_report::ParseSetting(t.setting, cells, settings);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Compared whole, since these messages have nothing after the reason.
      EXPECT_EQ(e.what(), "--set " + std::string(t.setting) + ": " + t.message);
    }
  }
  // One heat or the other, in either order.
  for (const auto& [first, second] : {std::pair{"heat.organics=20000", "heat.o2=13600"},
                                      std::pair{"HEAT.O2=13600", "heat.organics=20000"}}) {
    studies::ModelSettings settings;
    std::vector<studies::Setting> cells;
    // The first heat is accepted and stays in `settings`; the second call must get the same
    // object, as that is how it learns of the other heat.
    tambro_report::ParseSetting(first, cells, settings);
    ASSERT_TRUE(cells.empty());
    try {
      tambro_report::ParseSetting(second, cells, settings);
      ADD_FAILURE() << "accepted " << first << " and " << second;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(),
                "--set " + std::string(second) + ": heat.organics and heat.o2 exclude each other");
    }
  }
}

struct SweepCase {
  const char* text;
  std::size_t runs;
  float first, last;
};

TEST(Sweep, RunsFromFromToToByStep) {
  // The count is the number of whole steps between FROM and TO, plus one. From 30 to 35 by 2 are
  // two whole steps, so 30, 32 and 34 run. For 0.3 by 0.1 the quotient comes to
  // 2.9999999999999996; cut to a whole number it would lose the last run, so a little tolerance is
  // needed to get 4.
  const SweepCase cases[] = {
      {"A1=30:60:10", 4, 30, 60},   {"air.3=0:1:0.1", 11, 0, 1},
      {"A1=0:0.3:0.1", 4, 0, 0.3f},  // 0.3 / 0.1 is just below 3 in doubles
      {"B1=5:3:-1", 3, 5, 3},       {"A1=30:30:1", 1, 30, 30},
      {"A1=30:35:2", 3, 30, 34},  // TO is not on a step
  };
  for (const SweepCase& t : cases) {
    SCOPED_TRACE(t.text);
    const studies::Sweep sweep = tambro_report::ParseSweep(t.text);
    // An ASSERT, because the last value is asked for by its index, and a wrong count would make
    // that check meaningless.
    ASSERT_EQ(sweep.runs, t.runs);
    EXPECT_EQ(sweep.ValueAt(0), t.first);
    // Compared with a float: the value of a run is what the case would hold, 0.3f and not the
    // double 0.3.
    EXPECT_EQ(sweep.ValueAt(t.runs - 1), t.last);
  }
}

TEST(Sweep, RefusesARangeItCannotRun) {
  // The form is checked first, then the key, the numbers and the direction of the step. The last
  // row would need 1e9 / 1e-3 = 1e12 steps, far above the most allowed.
  const Refusal cases[] = {
      {"A1=30:60", "expected KEY=FROM:TO:STEP"},
      {"A1:30:60:1", "expected KEY=FROM:TO:STEP"},
      {"G1=30:60:1", "unknown key \"G1\""},
      {"A1=a:60:1", "\"a\" is not a number"},
      {"A1=30:60:", "\"\" is not a number"},
      {"A1=30:1e39:1", "1e39 is outside the single-precision range"},
      {"A1=30:60:0", "STEP must not be 0"},
      {"A1=30:60:-1", "STEP leads away from TO"},
      {"A1=0:1e9:1e-3", "more than 10000000 runs"},
  };
  for (const Refusal& t : cases) {
    SCOPED_TRACE(t.setting);
    try {
      tambro_report::ParseSweep(t.setting);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Only the start is compared, since the message for the unknown key has the ranges of the
      // keys after it.
      EXPECT_EQ(std::string(e.what()).find("--sweep " + std::string(t.setting) + ": " + t.message),
                0u)
          << e.what();
    }
  }
}

struct DistinctCase {
  const char* text;
  std::size_t runs;
  std::size_t distinct;
};

// Worked by hand from the spacing of floats: 2^-23 in [1, 2), 2 in
// [2^24, 2^25), 8 in [2^26, 2^27) (1e8 is 8 x 12500000); a value half way
// between two floats takes the one with the even last bit.
TEST(Sweep, CountsTheDistinctValuesItsRunsStore) {
  // The third row runs from 1 to 1 + 8 x 2^-23. The fourth halves the step, which gives 8 / 0.5 +
  // 1 = 17 runs but still only the 9 floats of the third. The fifth runs the same values
  // downwards: the count must not depend on the direction.
  const DistinctCase cases[] = {
      {"A1=30:60:10", 4, 4},
      {"air.3=0:1:0.1", 11, 11},
      // 1 + i 2^-23 for i = 0 to 8: every step a float of its own.
      {"A1=1:1.00000095367431640625:0.00000011920928955078125", 9, 9},
      // Half that step: the odd i fall half way and round to the even float.
      {"A1=1:1.00000095367431640625:0.000000059604644775390625", 17, 9},
      {"A1=1.00000095367431640625:1:-0.000000059604644775390625", 17, 9},
      // 2^24 + i, i = 0 to 10: 2^24, +2, +4 (from +3, +4, +5), +6, +8, +10.
      {"air.1=16777216:16777226:1", 11, 6},
      // 1e8 + i: 1e8 for i = 0 to 4 (4 half way, to the even 1e8), then 1e8 + 8.
      {"air.1=100000000:100000010:1", 11, 2},
  };
  for (const DistinctCase& t : cases) {
    SCOPED_TRACE(t.text);
    const studies::Sweep sweep = tambro_report::ParseSweep(t.text);
    ASSERT_EQ(sweep.runs, t.runs);
    // Runs that store the same float compute the same case, so this count tells how many of them
    // really differ.
    EXPECT_EQ(sweep.DistinctValues(), t.distinct);
  }
}

TEST(Sweep, WarnsOnlyWhenARunRepeatsAValue) {
  const char* repeats = "air.1=100000000:100000010:1";
  // The sweep does not supply its text, so the caller passes the option as typed and the warning
  // quotes it. Of the 11 runs only 1e8 and 1e8 + 8 are distinct.
  EXPECT_EQ(tambro_report::SweepWarning(tambro_report::ParseSweep(repeats), repeats),
            "--sweep air.1=100000000:100000010:1: STEP is below the single-precision resolution "
            "of the values: 2 distinct values in 11 runs");
  const char* fine = "A1=1:1.00000095367431640625:0.00000011920928955078125";
  // Here the step is exactly the spacing of the floats: 9 runs with 9 values, the finest sweep
  // that gives no warning. No warning is an empty string.
  EXPECT_EQ(tambro_report::SweepWarning(tambro_report::ParseSweep(fine), fine), "");
}

// A parameter is a number within single precision, as a value of the case
// is; the degenerate triangles, with the mode at an end, are distributions.
TEST(Vary, DistributionParametersAreNumbersWithinSinglePrecision) {
  // Each parameter of each form is tried beyond the range in turn. The range is checked before the
  // order of the parameters: triangular(1e39,2,3) also has LO above HI, yet the number is what the
  // message names.
  const struct {
    const char* text;
    const char* error;  // "" when accepted
  } cases[] = {
      {"waste.3=normal(1e39,1)", "1e39 is outside the single-precision range"},
      {"waste.3=normal(55,1e39)", "1e39 is outside the single-precision range"},
      {"A1=uniform(-1e39,1)", "-1e39 is outside the single-precision range"},
      {"A1=uniform(0,1e39)", "1e39 is outside the single-precision range"},
      {"A1=triangular(1e39,2,3)", "1e39 is outside the single-precision range"},
      {"A1=triangular(1,1e39,3)", "1e39 is outside the single-precision range"},
      {"A1=triangular(1,2,1e39)", "1e39 is outside the single-precision range"},
      {"air.2=lognormal(1e39,1)", "1e39 is outside the single-precision range"},
      {"air.2=lognormal(3,1e39)", "1e39 is outside the single-precision range"},
      {"A1=uniform(0,3.4028236e38)", "3.4028236e38 is outside the single-precision range"},
      {"A1=normal(inf,1)", "\"inf\" is not a number"},
      {"A1=normal(40,nan)", "\"nan\" is not a number"},
      {"A1=uniform(30,)", "\"\" is not a number"},
      {"A1=uniform(-3.4028234e38,3.4028234e38)", ""},
      {"A1=triangular(35,35,50)", ""},
      {"A1=triangular(35,50,50)", ""},
      {"A1=triangular(35,35,35)", "expected LO <= MODE <= HI and LO < HI"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.text);
    const std::string what = std::string("--vary ") + t.text;
    if (*t.error == '\0') {
      // The first such row spans nearly twice FLT_MAX, which a float could not hold. The bounds
      // are fine one by one, so it is accepted.
      EXPECT_NO_THROW(tambro_report::ParseVaryInput(t.text));
      continue;
    }
    try {
      tambro_report::ParseVaryInput(t.text);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), what + ": " + t.error);
    }
  }
}

TEST(Vary, AMonteCarloInputIsKeyEqualsAFormWithItsParameters) {
  const studies::VaryInput v = tambro_report::ParseVaryInput("waste.3=normal(58,2.5)");
  EXPECT_EQ(v.key, studies::FindKey("waste.3"));
  EXPECT_EQ(v.dist.kind, studies::Distribution::Kind::kNormal);
  // The parameters stay in the order of the form, here the mean and then the spread.
  EXPECT_EQ(v.dist.p, (std::vector<double>{58, 2.5}));
  // Shared by the rows below, so a new form changes the expected text in one place.
  const std::string forms =
      "normal(MEAN,SD), uniform(LO,HI), triangular(LO,MODE,HI), lognormal(MU,SIGMA)";
  // The form of the text is checked before its parts, so a missing closing parenthesis is a matter
  // of form, not of number. Names of distributions must be in lower case, unlike keys. normal()
  // holds one empty parameter, as an empty list has one empty part, and so fails as a number and
  // not by its count.
  const struct {
    const char* text;
    std::string message;  // after "--vary TEXT: "
  } cases[] = {
      {"waste.3", "expected KEY=DIST, DIST one of " + forms},
      {"waste.3=normal", "expected KEY=DIST, DIST one of " + forms},
      {"waste.3=normal(58,2.5", "expected KEY=DIST, DIST one of " + forms},
      {"waste.3(58)=normal", "expected KEY=DIST, DIST one of " + forms},
      {"waste.3=gauss(58,2)", "unknown distribution \"gauss\" (one of " + forms + ")"},
      {"waste.3=Normal(58,2)", "unknown distribution \"Normal\" (one of " + forms + ")"},
      {"Q9=normal(58,2)",
       "unknown key \"Q9\" (the keys are air.1 to air.3, waste.1 to waste.9, waste.A to "
       "waste.E and A1 to E3)"},
      {"waste.3=normal(58)", "expected normal(MEAN,SD)"},
      {"waste.3=normal(58,2,1)", "expected normal(MEAN,SD)"},
      {"waste.3=normal()", "\"\" is not a number"},
      {"waste.3=normal(58,0)", "the spread must be above 0"},
      {"A1=uniform(40,30)", "LO must be below HI"},
      {"A1=triangular(30,50,40)", "expected LO <= MODE <= HI and LO < HI"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseVaryInput(t.text); }),
              std::string("--vary ") + t.text + ": " + t.message);
  }
}

TEST(Vary, ASensitivityTakesAListOfKeys) {
  // The keys are kept in the order typed, not sorted into that of the case, and may be written in
  // any case.
  EXPECT_EQ(tambro_report::ParseVaryKeys("a1,waste.3,AIR.2"),
            (std::vector<InputKey>{studies::FindKey("A1"), studies::FindKey("waste.3"),
                                   studies::FindKey("air.2")}));
  // The empty part between the two commas is not skipped but looked up as a key, so a slip in
  // typing is reported.
  EXPECT_EQ(MessageOf([] { tambro_report::ParseVaryKeys("A1,,B1"); }),
            "--vary: unknown key \"\" (the keys are air.1 to air.3, waste.1 to waste.9, "
            "waste.A to waste.E and A1 to E3)");
  // The list is cut at each comma, also inside the parentheses, so the first part is
  // "A1=uniform(1" and is refused as a key. A distribution belongs to the other studies.
  EXPECT_EQ(MessageOf([] {
              tambro_report::ParseVaryKeys("A1=uniform(1,2)");
            }).rfind("--vary: unknown key \"A1=uniform(1\"", 0),
            0u);
}

TEST(Solve, AnInputIsKeyEqualsLoColonHi) {
  // The key is matched in any case, so "b3" finds B3.
  const studies::SolveInput in = tambro_report::ParseSolveInput("b3=0:10");
  EXPECT_EQ(in.key, studies::FindKey("B3"));
  EXPECT_EQ(in.lo, 0);
  EXPECT_EQ(in.hi, 10);
  // "B3:0=10" splits at the equals sign into "B3:0" and "10"; the missing colon in the value is
  // reported before the odd key. In "B3=0:10:1" the second part takes the rest, "10:1", which is
  // then no number. Equal bounds are refused as well, since they leave nothing to search.
  const struct {
    const char* text;
    const char* message;  // after "--solve TEXT: "
  } cases[] = {
      {"B3", "expected KEY=LO:HI"},         {"B3=0", "expected KEY=LO:HI"},
      {"B3:0=10", "expected KEY=LO:HI"},    {"Q3=0:10", "unknown key \"Q3\""},
      {"B3=a:10", "\"a\" is not a number"}, {"B3=0:10:1", "\"10:1\" is not a number"},
      {"B3=10:0", "LO must be below HI"},   {"B3=1:1", "LO must be below HI"},
  };
  for (const auto& t : cases) {
    // rfind with position 0 looks only at the start, so it returns 0 exactly when the message
    // begins with the text.
    EXPECT_EQ(MessageOf([&] {
                tambro_report::ParseSolveInput(t.text);
              }).rfind(std::string("--solve ") + t.text + ": " + t.message, 0),
              0u)
        << t.text;
  }
}

TEST(Solve, ATargetIsOneResultEqualsAValue) {
  const studies::SolveTarget target = tambro_report::ParseSolveTarget("Cooling_Load_3=-2.5");
  // Results are found in any case too. FindResult gives a pointer, so the comparison asks for the
  // same entry and not merely an equal name.
  EXPECT_EQ(target.result, studies::FindResult("cooling_load_3"));
  EXPECT_EQ(target.value, -2.5);
  // The name is read as a list, which is how two results get a message of their own instead of
  // being an unknown name. A result named twice is reported as such, before the rule of one per
  // target.
  const struct {
    const char* text;
    const char* message;  // after "--target TEXT: "
  } cases[] = {
      {"cooling_load_3", "expected NAME=VALUE"},
      {"no_such=0", "unknown result \"no_such\" (tambro-report --list names them)"},
      {"cooling_load_3,cooling_load_2=0", "one result per --target"},
      {"cooling_load_3,cooling_load_3=0", "cooling_load_3 is named twice"},
      {"cooling_load_3=", "\"\" is not a number"},
      {"cooling_load_3=1e39", "1e39 is outside the single-precision range"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseSolveTarget(t.text); }),
              std::string("--target ") + t.text + ": " + t.message);
  }
}

TEST(Output, NamesResultsOnceEachInTheirOrder) {
  // The results stay in the order typed, which here is not alphabetical, and either case finds the
  // same entry.
  EXPECT_EQ(tambro_report::ParseOutput("moisture_OUT_3,COOLING_LOAD_1"),
            (std::vector<const studies::ResultName*>{studies::FindResult("moisture_OUT_3"),
                                                     studies::FindResult("cooling_load_1")}));
  // An empty text is a list with one empty name, and a comma at the end adds one, so both are
  // refused as an unknown name. A repetition is found although its capitals differ, and reported
  // in the form of the table.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "--output: unknown result \"\" (tambro-report --list names them)"},
      {"cooling_load_1,", "--output: unknown result \"\" (tambro-report --list names them)"},
      {"cooling_load_1,cooling_load_1", "--output: cooling_load_1 is named twice"},
      // The first fault in the list's order.
      {"cooling_load_1,Cooling_load_1,nothing", "--output: cooling_load_1 is named twice"},
      {"nothing,cooling_load_1,cooling_load_1",
       "--output: unknown result \"nothing\" (tambro-report --list names them)"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseOutput(t.text); }), t.message) << t.text;
  }
}

TEST(Jobs, AreAWholeNumberFromOneToTheMost) {
  EXPECT_EQ(tambro_report::ParseJobs("1"), 1u);
  // Read as decimal in spite of the leading zero; as octal it would be 15.
  EXPECT_EQ(tambro_report::ParseJobs("017"), 17u);
  EXPECT_EQ(tambro_report::ParseJobs(std::to_string(studies::kMaxJobs)), studies::kMaxJobs);
  // 1025 is one above the most. "+4" is refused here although a value of the case may have a plus
  // sign: only digits are allowed.
  for (const char* text : {"0", "1025", "-2", "2.5", "+4", "four", " 4"}) {
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseJobs(text); }),
              std::string("--jobs ") + text + ": N must be a whole number from 1 to 1024");
  }
}

// A whole command line: the options given, each option's text, then the
// request's own checks, each said with the options at fault.
TEST(Study, ARequestTheLibraryRefusesIsSaidWithItsOptions) {
  using O = tambro_report::Options;
  const struct {
    const char* why;
    std::function<void(O&)> set;
    const char* message;
  } cases[] = {
      {"plot alone",
       [](O& o) {
         // `given` holds the options as they stood on the command line, and the checks on which
         // options go together rely on it. A row must fill it to match the fields that it sets.
         o.plot = "a.svg";
         o.given = {"--plot"};
       },
       "--plot: goes with --sweep, --sensitivity, --monte-carlo, --sobol, --morris, --minimize or "
       "--maximize"},
      {"output alone",
       [](O& o) {
         o.output = "cooling_load_1";
         o.given = {"--output"};
       },
       "--output: goes with --sweep, --sensitivity, --monte-carlo, --sobol or --morris"},
      {"vary with check",
       [](O& o) {
         // "x" is no key at all, yet the message is about the combination: whether the options go
         // together is settled before their texts are read.
         o.check = true;
         o.varies = {"x"};
         o.given = {"--vary", "--check"};
       },
       "--vary: goes with --sensitivity, --monte-carlo, --sobol or --morris"},
      // CLI11 refuses --target without --solve before; the request still does.
      {"target alone",
       [](O& o) {
         o.targets = {"cooling_load_3=0"};
         o.given = {"--target"};
       },
       "--target: goes with --solve"},
      {"swept and set",
       [](O& o) {
         o.sweep = "B1=0:1:1";
         // Only the second setting clashes with the sweep. It is written "b1" against "B1", and
         // the message gives the name in its usual form.
         o.settings = {"A1=40", "b1=2"};
         o.given = {"--sweep"};
       },
       "--set B1: that input is swept; --set would be overridden"},
      {"solved twice",
       [](O& o) {
         // Two targets for the two inputs, so the counts agree and the repeated input is the only
         // fault left to find.
         o.solves = {"B3=0:10", "b3=1:2"};
         o.targets = {"cooling_load_3=0", "cooling_load_2=0"};
         o.given = {"--solve", "--target"};
       },
       "B3 is solved for twice"},
      {"targets short",
       [](O& o) {
         o.solves = {"B3=0:10", "B2=0:10"};
         // One target for two inputs: the solver needs as many results to meet as it has inputs to
         // move.
         o.targets = {"cooling_load_3=0"};
         o.given = {"--solve", "--target"};
       },
       "--solve and --target: 2 inputs for 1 targets (give one --target for each --solve)"},
      {"varied twice",
       [](O& o) {
         o.sensitivity = "5";
         // The keys of all the --vary options form one list, so the A1 of the first and the a1 of
         // the second meet.
         o.varies = {"A1,B1", "a1"};
         o.given = {"--sensitivity", "--vary"};
       },
       "A1 is varied twice"},
      {"pct",
       [](O& o) {
         // The ends are excluded: 100 percent itself is refused.
         o.sensitivity = "100";
         o.given = {"--sensitivity"};
       },
       "--sensitivity 100: PCT must lie between 0 and 100"},
      {"pct no number",
       [](O& o) {
         o.sensitivity = "ten";
         o.given = {"--sensitivity"};
       },
       "--sensitivity: \"ten\" is not a number"},
      {"nothing drawn",
       [](O& o) {
         o.monte_carlo = "10";
         o.given = {"--monte-carlo"};
       },
       "--monte-carlo: name the inputs with --vary KEY=DIST"},
      {"drawn twice",
       [](O& o) {
         o.monte_carlo = "10";
         o.varies = {"A1=uniform(30,40)", "a1=normal(35,1)"};
         o.given = {"--monte-carlo", "--vary"};
       },
       "A1 is varied twice"},
      {"no runs",
       [](O& o) {
         // No input is named in this row either, but the count is checked first, so that is what
         // the message is about.
         o.monte_carlo = "0";
         o.given = {"--monte-carlo"};
       },
       "--monte-carlo 0: N must be a whole number from 1 to 100000000, in decimal digits"},
      {"a bad output after the rest",
       [](O& o) {
         o.sweep = "A1=30:40:10";
         o.output = "cooling_load_9";
         o.given = {"--sweep", "--output"};
       },
       "--output: unknown result \"cooling_load_9\" (tambro-report --list names them)"},
  };
  for (const auto& t : cases) {
    O o;
    // Each row starts from empty options, so nothing carries over from the one before.
    t.set(o);
    EXPECT_EQ(MessageOf([&] { tambro_report::ParseStudy(o); }), t.message) << t.why;
  }
}

TEST(Study, ARequestThatGoesTogetherHasItsDefaults) {
  tambro_report::Options o;
  // An empty text stands for the option given without a value, which takes the default of 10
  // percent. It is not the same as an option left out.
  o.sensitivity = "";
  o.settings = {"heat.o2=13600", "pressure=84"};
  o.given = {"--sensitivity"};
  const studies::StudyRequest r = tambro_report::ParseStudy(o);
  EXPECT_EQ(r.sensitivity_pct, 10);
  // Without --vary a sensitivity covers every input.
  EXPECT_EQ(r.sensitivity_keys, studies::AllInputKeys());
  EXPECT_EQ(r.results, studies::DefaultStudyResults());
  EXPECT_EQ(r.model.model.heat_per_kg_o2, 13600.0f);
  // Both settings belong to the model, so the list of cells to change stays empty.
  EXPECT_TRUE(r.settings.empty());

  tambro_report::Options sweep;
  sweep.sweep = "A1=30:40:5";
  sweep.settings = {"B1=3"};
  sweep.given = {"--sweep"};
  const studies::StudyRequest s = tambro_report::ParseStudy(sweep);
  ASSERT_TRUE(s.sweep);
  // 30, 35 and 40.
  EXPECT_EQ(s.sweep->runs, 3u);
  // A sweep has its own default results, asked for separately from those of the other studies.
  EXPECT_EQ(s.results, studies::DefaultSweepResults());
  ASSERT_EQ(s.settings.size(), 1u);
  EXPECT_EQ(s.settings[0].key, studies::FindKey("B1"));
}

TEST(Global, TheSizeSeedInputsAndResultsOfSobolOrMorris) {
  using O = tambro_report::Options;
  const auto parse = [](O o) {
    // ParseGlobal takes the request that ParseStudy made from the same options, so a faulty
    // setting or a clash may already be refused there. Both steps have to accept a good command
    // line.
    return tambro_report::ParseGlobal(o, tambro_report::ParseStudy(o));
  };
  const struct {
    const char* why;
    std::function<void(O&)> set;
    const char* message;
  } refused[] = {
      {"base too small", [](O& o) { o.sobol = "1"; },
       "--sobol 1: N must be a whole number from 2 to 1048576, in decimal digits"},
      {"no trajectory", [](O& o) { o.morris = "0"; },
       "--morris 0: R must be a whole number from 1 to 100000, in decimal digits"},
      {"seed",
       [](O& o) {
         // The size is valid here, so the seed is the only fault. A seed may be 0, unlike the
         // size.
         o.sobol = "8";
         o.seed = "-1";
       },
       "--seed -1: S must be a whole number from 0 to 18446744073709551615, in decimal digits"},
      {"no distribution",
       [](O& o) {
         o.morris = "4";
         // A plain key is enough for a sensitivity, but these methods draw their values and need a
         // distribution.
         o.varies = {"A1"};
       },
       "--vary A1: expected KEY=DIST, DIST one of normal(MEAN,SD), uniform(LO,HI), "
       "triangular(LO,MODE,HI), lognormal(MU,SIGMA)"},
      {"drawn twice",
       [](O& o) {
         o.sobol = "8";
         o.varies = {"A1=uniform(30,40)", "a1=normal(35,1)"};
       },
       "A1 is varied twice"},
      {"drawn and set",
       [](O& o) {
         o.morris = "4";
         // "a1" and "A1" are one input. The drawn value would replace the set one in each run, so
         // the pair is refused instead of ignoring the setting.
         o.settings = {"a1=35"};
         o.varies = {"A1=uniform(30,40)"};
       },
       "--set A1: that input is varied; --set would be overridden"},
  };
  for (const auto& t : refused) {
    O o;
    t.set(o);
    EXPECT_EQ(MessageOf([&] { parse(o); }), t.message) << t.why;
  }

  // Taken with a picture and results: neither is left to a study request.
  O sobol;
  // 17 in decimal, leading zero or not, as with --jobs.
  sobol.sobol = "017";
  sobol.seed = "9";
  sobol.varies = {"A1=uniform(30,40)", "waste.3=normal(58,2)"};
  sobol.output = "cooling_load_2";
  sobol.plot = "s.png";
  sobol.settings = {"B1=3"};
  sobol.given = {"--sobol", "--vary", "--output", "--plot", "--seed"};
  const std::optional<tambro_report::GlobalStudy> s = parse(sobol);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->method, tambro_report::GlobalStudy::Method::kSobol);
  EXPECT_EQ(s->size, 17u);
  EXPECT_EQ(s->seed, 9u);
  ASSERT_EQ(s->varied.size(), 2u);
  // The inputs keep the order of the --vary options.
  EXPECT_EQ(s->varied[1].key, studies::FindKey("waste.3"));
  // Text writes the distribution back in the form it was typed, which shows that the kind and the
  // parameters were both taken over.
  EXPECT_EQ(s->varied[1].dist.Text(), "normal(58,2)");
  EXPECT_EQ(s->results,
            (std::vector<const studies::ResultName*>{studies::FindResult("cooling_load_2")}));

  // No --vary: the default design, made from the case later; the default results.
  O morris;
  morris.morris = "3";
  morris.given = {"--morris"};
  const std::optional<tambro_report::GlobalStudy> m = parse(morris);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, tambro_report::GlobalStudy::Method::kMorris);
  EXPECT_EQ(m->size, 3u);
  // The seed is fixed when none is given, so repeating the command draws the same values.
  EXPECT_EQ(m->seed, 1u);
  // The list stays empty here and is not filled with all the keys, as a sensitivity's is.
  EXPECT_TRUE(m->varied.empty());
  EXPECT_EQ(m->results, studies::DefaultStudyResults());

  // Neither method asked for: the result is empty and no error, which lets a caller try this on
  // any command line.
  EXPECT_FALSE(parse(O{}));
}

TEST(Relations, EachOptionHasOneRowAndNamesOthers) {
  std::set<std::string_view> seen;
  for (const tambro_report::Relation& r : tambro_report::Relations()) {
    // insert tells through `second` whether the name was new, so a second row for an option fails
    // here by name.
    EXPECT_TRUE(seen.insert(r.option).second) << r.option << " twice";
    // An option that needed or excluded itself could not be given sensibly.
    for (const std::string_view other : r.goes_with) EXPECT_NE(other, r.option);
    for (const std::string_view other : r.excludes) EXPECT_NE(other, r.option);
  }
  // The names are joined with commas and an "or" before the last, ready to stand after "goes with"
  // in a message.
  EXPECT_EQ(tambro_report::GoesWith("--vary"), "--sensitivity, --monte-carlo, --sobol or --morris");
  EXPECT_EQ(tambro_report::GoesWith("--plot"),
            "--sweep, --sensitivity, --monte-carlo, --sobol, --morris, --minimize or --maximize");
  // An option that needs no other gives an empty text.
  EXPECT_EQ(tambro_report::GoesWith("--set"), "");
}

}  // namespace
