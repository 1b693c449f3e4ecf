// Monte Carlo runs of the example case: the same draws for the same seed,
// the statistics of the runs, and the runs that stop.
#include "tambro-report/monte_carlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "simulation/balance.h"
#include "tambro-report/results.h"
#include "tambro-report/study_report.h"
#include "tests/tambro-report/report_test_support.h"

namespace {

using namespace tambro_report;
using report_testing::ExampleCase;

TEST(MonteCarlo, TheSameSeedDrawsTheSameAndBlocksDoNotDependOnTheirCount) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {ParseVaryInput("waste.3=normal(58,2.5)"),
                                       ParseVaryInput("A1=triangular(35,40,50)")};
  const std::vector<const ResultName*> results = {FindResult("cooling_load_1"),
                                                  FindResult("moisture_OUT_3")};
  const std::size_t n = kMonteCarloBlock + 100;
  const MonteCarloAnswer a = MonteCarlo(c, engine, n, 7, vary, results, true);
  const MonteCarloAnswer b = MonteCarlo(c, engine, n, 7, vary, results, true);
  const MonteCarloAnswer other = MonteCarlo(c, engine, n, 8, vary, results, true);
  EXPECT_EQ(a.drawn, b.drawn);
  EXPECT_EQ(a.values, b.values);
  EXPECT_NE(a.drawn, other.drawn);
  // A shorter run of the same seed draws the first runs alike.
  const MonteCarloAnswer shorter = MonteCarlo(c, engine, 10, 7, vary, results, true);
  EXPECT_TRUE(std::equal(shorter.drawn.begin(), shorter.drawn.end(), a.drawn.begin()));

  // The statistics, worked again from the runs.
  std::vector<double> values;
  for (std::size_t i = 0; i < n; ++i) values.push_back(a.values[i * 2]);
  double mean = 0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(n);
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  std::sort(values.begin(), values.end());
  EXPECT_NEAR(a.stats[0].mean, mean, 1e-6 * std::fabs(mean));
  EXPECT_NEAR(a.stats[0].sd, std::sqrt(squares / static_cast<double>(n - 1)), 1e-3);
  EXPECT_EQ(a.stats[0].min, values.front());
  EXPECT_EQ(a.stats[0].max, values.back());
  EXPECT_LE(values[static_cast<std::size_t>(0.95 * (n - 1))], a.stats[0].p95);
  EXPECT_GE(values[static_cast<std::size_t>(0.95 * (n - 1)) + 1], a.stats[0].p95);
  // The draws follow their distributions.
  double drawn_mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    drawn_mean += static_cast<double>(a.drawn[i * 2]);
    EXPECT_GE(a.drawn[i * 2 + 1], 35);
    EXPECT_LE(a.drawn[i * 2 + 1], 50);
  }
  EXPECT_NEAR(drawn_mean / static_cast<double>(n), 58, 0.15);
  EXPECT_EQ(a.stopped, 0u);
}

// The extremes and quantiles, against those of the runs sorted whole, for
// counts whose quantiles fall on a value, between two, and at the ends;
// some runs stop and are left out.
TEST(MonteCarlo, TheQuantilesAreThoseOfTheSortedRuns) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const auto quantile = [](const std::vector<float>& sorted, double q) {
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    if (i + 1 >= sorted.size()) return static_cast<double>(sorted.back());
    return static_cast<double>(sorted[i]) +
           (pos - static_cast<double>(i)) *
               (static_cast<double>(sorted[i + 1]) - static_cast<double>(sorted[i]));
  };
  for (std::size_t n : {1, 2, 3, 21, 100, 5000}) {
    SCOPED_TRACE(n);
    const MonteCarloAnswer a =
        MonteCarlo(c, engine, n, 3, {ParseVaryInput("A3=uniform(60,101)")},
                   {FindResult("cooling_load_3"), FindResult("exhaust_O2_pct_3")}, false);
    for (std::size_t r = 0; r < 2; ++r) {
      std::vector<float> sorted;
      for (std::size_t i = 0; i < n; ++i) {
        if (a.stop[i] == 0) sorted.push_back(a.values[i * 2 + r]);
      }
      ASSERT_EQ(a.stats[r].runs, sorted.size());
      if (sorted.empty()) continue;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(a.stats[r].min, sorted.front());
      EXPECT_EQ(a.stats[r].max, sorted.back());
      EXPECT_EQ(a.stats[r].p5, quantile(sorted, 0.05));
      EXPECT_EQ(a.stats[r].p50, quantile(sorted, 0.50));
      EXPECT_EQ(a.stats[r].p95, quantile(sorted, 0.95));
    }
  }
}

TEST(MonteCarlo, RunsThatStopAreCountedWithTheirReason) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  // Inside temperatures above 100 C hold more vapour than the pressure allows.
  const MonteCarloAnswer a = MonteCarlo(c, engine, 2000, 1, {ParseVaryInput("A3=uniform(90,110)")},
                                        {FindResult("cooling_load_3")}, false);
  EXPECT_GT(a.stopped, 700u);
  EXPECT_LT(a.stopped, 1300u);
  EXPECT_EQ(a.stopped_by.at("Overflow"), a.stopped);
  EXPECT_EQ(a.stats[0].runs, 2000 - a.stopped);
}

// Runs stop now and then for two reasons (inside temperatures above 100 C,
// inlet air beyond the range of the moist-air correlations), not met in the
// same order in every block. The blocks are shared out differently for each
// number of jobs.
TEST(MonteCarlo, SeveralJobsGiveTheAnswerOfOne) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {ParseVaryInput("A3=normal(65,11)"),
                                       ParseVaryInput("air.2=lognormal(3,0.9)")};
  const std::vector<const ResultName*> results = {FindResult("cooling_load_3"),
                                                  FindResult("moisture_OUT_3")};
  const std::size_t n = 8 * kMonteCarloBlock + 17;
  const MonteCarloAnswer one = MonteCarlo(c, engine, n, 5, vary, results, true);
  ASSERT_EQ(one.messages.size(), 2u);
  // The messages are numbered in the order the runs first meet them, and
  // each stopped run has its own: the same as a run of its draws alone.
  std::vector<std::size_t> first(3, n);
  bool later_first_in_a_block = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (one.stop[i] == 0) continue;
    first[one.stop[i]] = std::min(first[one.stop[i]], i);
    const std::size_t block_start = i / kMonteCarloBlock * kMonteCarloBlock;
    if (one.stop[i] == 2 && std::find(one.stop.begin() + static_cast<std::ptrdiff_t>(block_start),
                                      one.stop.begin() + static_cast<std::ptrdiff_t>(i),
                                      1) == one.stop.begin() + static_cast<std::ptrdiff_t>(i)) {
      later_first_in_a_block = true;
    }
    casedata::Case single = c;
    single.InsideTemp[3] = one.drawn[i * 2];
    single.InletAir(2) = one.drawn[i * 2 + 1];
    EXPECT_EQ(RunCase(single, engine), one.messages[one.stop[i] - 1]) << "run " << i;
  }
  EXPECT_LT(first[1], first[2]);
  EXPECT_TRUE(later_first_in_a_block) << "a block that meets the second message first";
  for (std::size_t jobs : {2, 3, 7}) {
    SCOPED_TRACE(jobs);
    const MonteCarloAnswer a = MonteCarlo(c, engine, n, 5, vary, results, true, jobs);
    EXPECT_EQ(a.drawn, one.drawn);
    EXPECT_EQ(std::memcmp(a.values.data(), one.values.data(), n * 2 * sizeof(float)), 0);
    EXPECT_EQ(a.stop, one.stop);
    EXPECT_EQ(a.messages, one.messages);
    EXPECT_EQ(a.stopped_by, one.stopped_by);
    EXPECT_EQ(a.stopped, one.stopped);
    for (std::size_t r = 0; r < 2; ++r) {
      const ResultStats &s = a.stats[r], &t = one.stats[r];
      EXPECT_EQ(std::vector<double>({s.mean, s.sd, s.p5, s.p50, s.p95, s.min, s.max}),
                std::vector<double>({t.mean, t.sd, t.p5, t.p50, t.p95, t.min, t.max}));
      EXPECT_EQ(s.runs, t.runs);
    }
  }
}

}  // namespace
