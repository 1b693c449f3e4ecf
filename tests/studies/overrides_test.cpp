// The registry of the input cells, the model settings, and a sweep: names
// and values in as a front end gives them, the reasons of what they refuse,
// and a sweep whose rows are single runs.
#include "studies/overrides.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/stopped_run_text.h"
#include "report/sweep.h"
#include "simulation/balance.h"
#include "studies/jobs.h"
#include "studies/results.h"
#include "studies/stopped_run.h"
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

// Each row of a sweep against a run of its own with the row's value set.
void ExpectRowsAreSingleRuns(const char* key, double from, double to, double step) {
  SCOPED_TRACE(key);
  const studies::Sweep sweep = SweepOf(key, from, to, step);
  Case swept = study_testing::ExampleCase();
  studies::Engine engine;
  std::ostringstream out;
  const std::size_t stopped = report::WriteSweep(out, swept, engine, sweep);
  const auto rows = study_testing::ParseCsv(out.str());
  ASSERT_EQ(rows.size(), sweep.runs + 1);
  EXPECT_EQ(rows[0].front(), sweep.key.Name());
  std::size_t failed = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    SCOPED_TRACE("row " + row[0]);
    ASSERT_EQ(row.size(), 14u);
    EXPECT_EQ(study_testing::FloatOf(row[0]), sweep.ValueAt(i - 1));

    Case single = study_testing::ExampleCase();
    const std::optional<float> value = study_testing::FloatOf(row[0]);
    ASSERT_TRUE(value);
    studies::ApplySettings(single, {{sweep.key, *value}});
    try {
      simulation::RunBalance(single, engine.air, engine.pk);
    } catch (const simulation::RunFault& e) {
      ++failed;
      EXPECT_EQ(row[13], report::StoppedRunText(studies::StoppedRunOf(single, e)));
      for (std::size_t f = 1; f <= 12; ++f) EXPECT_EQ(row[f], "") << "field " << f;
      continue;
    }
    EXPECT_EQ(row[13], "");
    std::vector<float> expected;
    for (int k = 1; k <= 3; ++k) expected.push_back(single.CompartmentResults[k].CoolingLoad);
    for (int k = 1; k <= 3; ++k) {
      expected.push_back(single.AirTable[k][4][casedata::OUT]);
      expected.push_back(single.AirTable[k][9][casedata::OUT]);
      expected.push_back(single.SolidTable[k][3][casedata::OUT]);
    }
    for (std::size_t f = 1; f <= 12; ++f) {
      EXPECT_EQ(study_testing::FloatOf(row[f]), expected[f - 1]) << "field " << f;
    }
  }
  EXPECT_EQ(stopped, failed);
}

TEST(Sweep, EachRowIsTheSingleRunWithThatValueSet) {
  // The CO2 set point of compartment 2 moves the loads of compartments 1
  // and 2 and its own O2; a batch weight of 0 divides by zero in the middle.
  ExpectRowsAreSingleRuns("b2", 3, 4, 0.5);
  ExpectRowsAreSingleRuns("waste.1", -1000, 1000, 1000);
  ExpectRowsAreSingleRuns("air.2", -10, 30, 13.3);
}

TEST(Sweep, HeaderNamesTheSweptKeyAndEveryColumn) {
  EXPECT_EQ(report::SweepHeader(SweepOf("c2", 0, 1, 1)),
            "C2,cooling_load_1,cooling_load_2,cooling_load_3,"
            "air_O2_OUT_1,air_H2O_OUT_1,solid_water_OUT_1,"
            "air_O2_OUT_2,air_H2O_OUT_2,solid_water_OUT_2,"
            "air_O2_OUT_3,air_H2O_OUT_3,solid_water_OUT_3,error\n");
}

TEST(Sweep, AFailedRunSaysWhyInItsRowAndTheSweepGoesOn) {
  Case c = study_testing::ExampleCase();
  studies::Engine engine;
  std::ostringstream out;
  // No inlet air: compartment 3 divides by its supply flow.
  EXPECT_EQ(report::WriteSweep(out, c, engine, SweepOf("air.1", 0, 7000, 7000)), 1u);
  // The error holds commas: it is quoted, so that the row keeps its 14 fields.
  const std::string error =
      "the run stopped at compartment 3, air balance, bypass share of the SUPPLY air: Division by "
      "zero; check air.1 = 0: no air is supplied";
  EXPECT_NE(out.str().find("\n0,,,,,,,,,,,,,\"" + error + "\"\n"), std::string::npos) << out.str();
  const auto rows = study_testing::ParseCsv(out.str());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"0", "", "", "", "", "", "", "", "", "", "", "", "", error}));
  EXPECT_EQ(rows[2][0], "7000");
  EXPECT_EQ(rows[2][13], "");
}

// Whether the inputs of two cases hold the same bits, and their result
// tables too when `tables`.
bool SameInputsAndTables(const Case& a, const Case& b, bool tables) {
  const bool inputs = a.FeedWaste == b.FeedWaste && a.InsideTemp == b.InsideTemp &&
                      a.Co2Content == b.Co2Content && a.AirBypass == b.AirBypass &&
                      a.WaterAdded == b.WaterAdded && a.WaterTemp == b.WaterTemp &&
                      a.InletAir(1) == b.InletAir(1) && a.InletAir(2) == b.InletAir(2) &&
                      a.InletAir(3) == b.InletAir(3);
  if (!inputs || !tables) return inputs;
  return std::memcmp(a.AirTable, b.AirTable, sizeof a.AirTable) == 0 &&
         std::memcmp(a.SolidTable, b.SolidTable, sizeof a.SolidTable) == 0 &&
         std::memcmp(&a.CompartmentResults, &b.CompartmentResults, sizeof a.CompartmentResults) ==
             0 &&
         std::memcmp(&a.GasMoleFraction, &b.GasMoleFraction, sizeof a.GasMoleFraction) == 0;
}

// Runs stop in the first sweep from 115 C on, the last run too; in the
// second at a batch weight of 0 only. Each number of
// jobs cuts the rows into other chunks.
TEST(Sweep, SeveralJobsWriteTheBytesOfOneAndLeaveTheCaseAsOneDoes) {
  const std::vector<const studies::ResultName*> results = {studies::FindResult("moisture_OUT_3"),
                                                           studies::FindResult("exhaust_O2_pct_1"),
                                                           studies::FindResult("cooling_load_3")};
  studies::Engine engine;
  for (const studies::Sweep& sweep :
       {SweepOf("air.2", -60, 420, 0.2), SweepOf("waste.1", -500, 500, 0.5)}) {
    SCOPED_TRACE(sweep.key.Name());
    Case one = study_testing::ExampleCase();
    std::ostringstream one_out;
    report::SweepRuns one_runs;
    const std::size_t one_stopped =
        report::WriteSweep(one_out, one, engine, sweep, results, &one_runs);
    ASSERT_GT(one_stopped, 0u);
    ASSERT_LT(one_stopped, sweep.runs);
    // A run that stops leaves the tables as far as it got: only the case of
    // a last run that went through is the same whoever ran the runs before.
    const bool last_ran = !std::isnan(one_runs.y[0].back());
    // Also with threads the system refuses to start: none, or two of six.
    const std::pair<std::size_t, std::optional<std::size_t>> shares[] = {
        {2, std::nullopt}, {3, std::nullopt}, {7, std::nullopt}, {7, 0}, {7, 2}};
    for (const auto& [jobs, threads] : shares) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, threads " << threads.value_or(99));
      studies::test_hooks::LimitThreadStarts(threads);
      Case c = study_testing::ExampleCase();
      std::ostringstream out;
      report::SweepRuns runs;
      EXPECT_EQ(report::WriteSweep(out, c, engine, sweep, results, &runs, jobs), one_stopped);
      studies::test_hooks::LimitThreadStarts(std::nullopt);
      EXPECT_EQ(out.str(), one_out.str());
      EXPECT_EQ(runs.x, one_runs.x);
      for (std::size_t r = 0; r < results.size(); ++r) {
        ASSERT_EQ(runs.y[r].size(), sweep.runs);
        EXPECT_EQ(std::memcmp(runs.y[r].data(), one_runs.y[r].data(), sweep.runs * sizeof(float)),
                  0);
      }
      EXPECT_TRUE(SameInputsAndTables(c, one, last_ran));
    }
  }
}

// Takes the first `room` bytes written to it, then fails.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::size_t room) : room_(room) {}
  const std::string& kept() const { return kept_; }

 protected:
  int_type overflow(int_type ch) override {
    if (kept_.size() >= room_ || traits_type::eq_int_type(ch, traits_type::eof())) {
      return traits_type::eof();
    }
    kept_ += traits_type::to_char_type(ch);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto taken = std::min(static_cast<std::size_t>(n), room_ - kept_.size());
    kept_.append(s, taken);
    return static_cast<std::streamsize>(taken);
  }

 private:
  std::size_t room_;
  std::string kept_;
};

TEST(Sweep, AFailedOutputEndsTheSweepForAnyNumberOfJobs) {
  const studies::Sweep sweep = SweepOf("A1", 30, 60, 0.00003);
  ASSERT_EQ(sweep.runs, 1'000'001u);
  std::string one_kept;
  for (std::size_t jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    Case c = study_testing::ExampleCase();
    studies::Engine engine;
    FailingBuffer buffer(100'000);
    std::ostream out(&buffer);
    report::SweepRuns runs;
    report::WriteSweep(out, c, engine, sweep, studies::DefaultSweepResults(), &runs, jobs);
    EXPECT_FALSE(out);
    EXPECT_EQ(buffer.kept().size(), 100'000u);
    if (jobs == 1) one_kept = buffer.kept();
    EXPECT_EQ(buffer.kept(), one_kept);
    // The last runs were never made.
    EXPECT_EQ(runs.x.back(), 0);
  }
}

}  // namespace
