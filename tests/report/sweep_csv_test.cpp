// The CSV of a sweep: each row the single run with its value set, a stopped
// run's fault in its row, the same bytes for any number of jobs, and a
// failed output that ends the sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/stopped_run_text.h"
#include "report/sweep.h"
#include "simulation/balance.h"
#include "studies/jobs.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/stopped_run.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;

studies::Sweep SweepOf(const char* key, double from, double to, double step) {
  return studies::MakeSweep(studies::FindKey(key), from, to, step);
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
