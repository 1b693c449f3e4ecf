// Monte Carlo runs of the example case: the same draws for the same seed,
// the statistics of the runs, and the runs that stop.
#include "studies/monte_carlo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

#include "report/study_report.h"
#include "simulation/balance.h"
#include "studies/results.h"
#include "tests/studies/study_test_support.h"
#include "tests/support/source_dir.h"

namespace {

using namespace studies;
using namespace report;
using study_testing::ExampleCase;

// An input drawn as the fixtures write it, "A1=triangular(35,40,50)".
VaryInput Vary(const std::string& text) {
  const std::size_t equals = text.find('='), open = text.find('(');
  std::vector<double> p;
  std::istringstream args(text.substr(open + 1, text.size() - open - 2));
  for (std::string number; std::getline(args, number, ',');) p.push_back(std::stod(number));
  return {FindKey(text.substr(0, equals)),
          MakeDistribution(FindDistributionForm(text.substr(equals + 1, open - equals - 1)), p)};
}

TEST(MonteCarlo, TheSameSeedDrawsTheSameAndBlocksDoNotDependOnTheirCount) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {Vary("waste.3=normal(58,2.5)"),
                                       Vary("A1=triangular(35,40,50)")};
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
  for (std::size_t i = 0; i < n; ++i) values.push_back(static_cast<double>(a.values[i * 2]));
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
        MonteCarlo(c, engine, n, 3, {Vary("A3=uniform(60,101)")},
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
  const MonteCarloAnswer a = MonteCarlo(c, engine, 2000, 1, {Vary("A3=uniform(90,110)")},
                                        {FindResult("cooling_load_3")}, false);
  EXPECT_GT(a.stopped, 700u);
  EXPECT_LT(a.stopped, 1300u);
  EXPECT_EQ(a.stopped_by.at("Overflow"), a.stopped);
  EXPECT_EQ(a.stats[0].runs, 2000 - a.stopped);
}

// Draws of normal distributions that leave an input's range (water added
// below 0, a CO2 content below 0 %) are counted per input, and the runs
// that go through with a result that cannot be (a CO2 content that takes
// more O2 than there is, or less CO2 than enters) are counted: as many as
// each run's draws, run again alone, give; for any number of jobs.
TEST(MonteCarlo, DrawsOutOfRangeAndRunsThatCannotBeAreCounted) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {Vary("D1=normal(50,100)"), Vary("B1=normal(8,6)")};
  const std::size_t n = kMonteCarloBlock + 500;
  const MonteCarloAnswer a =
      MonteCarlo(c, engine, n, 3, vary, {FindResult("cooling_load_1")}, true);
  std::vector<std::size_t> outside(2, 0);
  std::size_t impossible = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float water = a.drawn[i * 2], co2 = a.drawn[i * 2 + 1];
    outside[0] += water < 0 ? 1 : 0;
    outside[1] += co2 < 0 || co2 > 100 ? 1 : 0;
    if (a.stop[i] != 0) continue;
    casedata::Case single = c;
    single.WaterAdded[1] = water;
    single.Co2Content[1] = co2;
    ASSERT_TRUE(RunCase(single, engine).ran());
    impossible += FindImpossibleResults(single).empty() ? 0 : 1;
  }
  EXPECT_GT(outside[0], 1000u);
  EXPECT_GT(outside[1], 300u);
  EXPECT_EQ(a.out_of_range, outside);
  EXPECT_GT(impossible, 1000u);
  EXPECT_EQ(a.impossible_runs, impossible);
  const MonteCarloAnswer three =
      MonteCarlo(c, engine, n, 3, vary, {FindResult("cooling_load_1")}, false, 3);
  EXPECT_EQ(three.out_of_range, outside);
  EXPECT_EQ(three.impossible_runs, impossible);
}

// Runs stop now and then for two reasons (inside temperatures above 100 C,
// inlet air beyond the range of the moist-air correlations), not met in the
// same order in every block. The blocks are shared out differently for each
// number of jobs.
TEST(MonteCarlo, SeveralJobsGiveTheAnswerOfOne) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const std::vector<VaryInput> vary = {Vary("A3=normal(65,11)"), Vary("air.2=lognormal(3,0.9)")};
  const std::vector<const ResultName*> results = {FindResult("cooling_load_3"),
                                                  FindResult("moisture_OUT_3")};
  const std::size_t n = 8 * kMonteCarloBlock + 17;
  const MonteCarloAnswer one = MonteCarlo(c, engine, n, 1, vary, results, true);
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
    EXPECT_EQ(RunCase(single, engine).Message(), one.messages[one.stop[i] - 1]) << "run " << i;
  }
  EXPECT_LT(first[1], first[2]);
  EXPECT_TRUE(later_first_in_a_block) << "a block that meets the second message first";
  // Bit for bit: the results of a stopped run are NaN.
  const auto bits = [](const UnsetVector<float>& values) {
    std::vector<std::uint32_t> out;
    out.reserve(values.size());
    for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
  };
  for (std::size_t jobs : {2, 3, 7}) {
    SCOPED_TRACE(jobs);
    const MonteCarloAnswer a = MonteCarlo(c, engine, n, 1, vary, results, true, jobs);
    EXPECT_EQ(a.drawn, one.drawn);
    EXPECT_EQ(bits(a.values), bits(one.values));
    EXPECT_EQ(a.stop, one.stop);
    EXPECT_EQ(a.messages, one.messages);
    EXPECT_EQ(a.stopped_by, one.stopped_by);
    EXPECT_EQ(a.stopped, one.stopped);
    EXPECT_EQ(a.impossible_runs, one.impossible_runs);
    EXPECT_EQ(a.out_of_range, one.out_of_range);
    for (std::size_t r = 0; r < 2; ++r) {
      const ResultStats &s = a.stats[r], &t = one.stats[r];
      EXPECT_EQ(std::vector<double>({s.mean, s.sd, s.p5, s.p50, s.p95, s.min, s.max}),
                std::vector<double>({t.mean, t.sd, t.p5, t.p50, t.p95, t.min, t.max}));
      EXPECT_EQ(s.runs, t.runs);
    }
  }
}

// The forms and what each takes: parameters of its count, a spread above 0,
// LO below HI; the degenerate triangles, with the mode at an end, are
// distributions.
TEST(MonteCarlo, EachFormTakesItsParameters) {
  const struct {
    const char* form;
    std::vector<double> p;
    const char* reason;  // "" when accepted
  } cases[] = {
      {"normal", {58, 2.5}, ""},
      {"normal", {58}, "expected normal(MEAN,SD)"},
      {"normal", {58, 2.5, 1}, "expected normal(MEAN,SD)"},
      {"normal", {58, 0}, "the spread must be above 0"},
      {"lognormal", {3, -0.5}, "the spread must be above 0"},
      {"lognormal", {3, std::nan("")}, "the spread must be above 0"},
      {"lognormal", {}, "expected lognormal(MU,SIGMA)"},
      {"uniform", {1, 2}, ""},
      {"uniform", {2, 2}, "LO must be below HI"},
      {"uniform", {3, 2}, "LO must be below HI"},
      {"uniform", {-3.4028234e38, 3.4028234e38}, ""},
      {"triangular", {35, 40, 50}, ""},
      {"triangular", {35, 35, 50}, ""},
      {"triangular", {35, 50, 50}, ""},
      {"triangular", {35, 35, 35}, "expected LO <= MODE <= HI and LO < HI"},
      {"triangular", {35, 51, 50}, "expected LO <= MODE <= HI and LO < HI"},
      {"triangular", {35, 34, 50}, "expected LO <= MODE <= HI and LO < HI"},
      {"triangular", {35, 40}, "expected triangular(LO,MODE,HI)"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.form + testing::PrintToString(t.p));
    const DistributionForm& form = FindDistributionForm(t.form);
    EXPECT_EQ(form.name, t.form);
    try {
      const Distribution d = MakeDistribution(form, t.p);
      EXPECT_STREQ(t.reason, "") << "accepted";
      EXPECT_EQ(d.kind, form.kind);
      EXPECT_EQ(d.p, t.p);
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), std::string(t.reason));
    }
  }
}

TEST(MonteCarlo, TheFormsAreNamedInOneList) {
  EXPECT_EQ(DistributionForms(),
            "normal(MEAN,SD), uniform(LO,HI), triangular(LO,MODE,HI), lognormal(MU,SIGMA)");
  EXPECT_EQ(DistributionForms(" or "),
            "normal(MEAN,SD), uniform(LO,HI), triangular(LO,MODE,HI) or lognormal(MU,SIGMA)");
  for (const char* name : {"Normal", "gauss", "", "uniform "}) {
    try {
      FindDistributionForm(name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), "unknown distribution \"" + std::string(name) + "\" (one of " +
                              DistributionForms() + ")");
    }
  }
  // Each form's text names the form and its parameters as the case keeps them.
  for (const DistributionForm& f : kDistributionForms) {
    std::vector<double> p(f.parameters);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0.1 + static_cast<double>(i);
    const std::string text = MakeDistribution(f, p).Text();
    EXPECT_EQ(text.substr(0, f.name.size() + 1), std::string(f.name) + "(") << text;
    EXPECT_EQ(f.usage.substr(0, f.name.size() + 1), std::string(f.name) + "(");
  }
  EXPECT_EQ(MakeDistribution(FindDistributionForm("triangular"), {35, 40.5, 50}).Text(),
            "triangular(35,40.5,50)");
}

// The greatest distance between the share of the values at or below x and
// the CDF at x (the Kolmogorov-Smirnov statistic).
double KsDistance(std::vector<float> values, const std::function<double(double)>& cdf) {
  std::sort(values.begin(), values.end());
  const auto n = static_cast<double>(values.size());
  double d = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double f = cdf(static_cast<double>(values[i]));
    d = std::max({d, static_cast<double>(i + 1) / n - f, f - static_cast<double>(i) / n});
  }
  return d;
}

double NormalCdf(double x, double mean, double sd) {
  return 0.5 * std::erfc(-(x - mean) / (sd * std::numbers::sqrt2));
}

// The closed-form CDF of triangular(lo, mode, hi).
double TriangularCdf(double x, double lo, double mode, double hi) {
  if (x <= lo) return 0;
  if (x >= hi) return 1;
  if (x <= mode) return (x - lo) * (x - lo) / ((hi - lo) * (mode - lo));
  return 1 - (hi - x) * (hi - x) / ((hi - lo) * (hi - mode));
}

// The draws of each form against its CDF. With 20000 draws, a distance of
// 1.95 / sqrt(20000) = 0.0138 is exceeded by chance once in a thousand;
// triangular(35,40,50) drawn as uniform would be 0.17 away, the triangles
// with the mode at an end mirrored 0.5.
TEST(MonteCarlo, EachFormDrawsItsDistribution) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const struct {
    const char* text;
    double lo, hi;  // the bounds of the draws
    std::function<double(double)> cdf;
  } forms[] = {
      {"waste.3=normal(58,2.5)", -HUGE_VAL, HUGE_VAL,
       [](double x) { return NormalCdf(x, 58, 2.5); }},
      {"B3=uniform(1.5,3.5)", 1.5, 3.5, [](double x) { return std::clamp((x - 1.5) / 2, 0., 1.); }},
      {"A1=triangular(35,40,50)", 35, 50, [](double x) { return TriangularCdf(x, 35, 40, 50); }},
      {"A2=triangular(45,45,60)", 45, 60, [](double x) { return TriangularCdf(x, 45, 45, 60); }},
      {"A3=triangular(50,62,62)", 50, 62, [](double x) { return TriangularCdf(x, 50, 62, 62); }},
      {"air.2=lognormal(3,0.5)", 0, HUGE_VAL,
       [](double x) { return x > 0 ? NormalCdf(std::log(x), 3, 0.5) : 0; }},
  };
  std::vector<VaryInput> vary;
  for (const auto& f : forms) vary.push_back(Vary(f.text));
  const std::size_t n = 20000;
  const MonteCarloAnswer a =
      MonteCarlo(c, engine, n, 1, vary, {FindResult("cooling_load_1")}, true, 4);
  const double bound = 1.95 / std::sqrt(static_cast<double>(n));
  for (std::size_t j = 0; j < vary.size(); ++j) {
    SCOPED_TRACE(forms[j].text);
    std::vector<float> drawn;
    for (std::size_t i = 0; i < n; ++i) drawn.push_back(a.drawn[i * vary.size() + j]);
    const auto [least, most] = std::minmax_element(drawn.begin(), drawn.end());
    EXPECT_GE(*least, forms[j].lo);
    EXPECT_LE(*most, forms[j].hi);
    EXPECT_LT(KsDistance(drawn, forms[j].cdf), bound);
  }
}

// Position of a float on the number line counted in representable steps.
std::int64_t OrderedBits(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
}

// The draws are those worked out by tests/studies/draws_reference.py
// from the definitions of the generator and its seeding in the C++ standard,
// so that a seed draws the same with every standard library. The script
// prints the chosen runs of a block as doubles; the case keeps them as
// floats. The uniform and triangular draws are the same arithmetic and must
// be equal. The script's normal quantile is another algorithm (AS241) than
// the program's (Boost.Math's erfc_inv): the two may differ in the last bits
// of a double, which can move a float by one step, so the normal and
// lognormal draws may be one float apart.
TEST(MonteCarlo, DrawsAreThoseOfTheReferenceScript) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const char* const keys[] = {"waste.3", "A1", "A2", "A3"};
  std::ifstream in(testing_support::SourceDir() + "/tests/studies/draws_expected.txt");
  ASSERT_TRUE(in) << "draws_expected.txt";
  std::string line;
  std::size_t cases = 0, compared = 0;
  MonteCarloAnswer answer;
  std::size_t block_start = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "case") {
      std::uint64_t seed = 0;
      std::size_t block = 0;
      fields >> seed >> block;
      std::vector<VaryInput> vary;
      for (std::string dist; fields >> dist;) {
        ASSERT_LT(vary.size(), std::size(keys));
        vary.push_back(Vary(keys[vary.size()] + ("=" + dist)));
      }
      block_start = block * kMonteCarloBlock;
      answer = MonteCarlo(c, engine, block_start + kMonteCarloBlock, seed, vary,
                          {FindResult("cooling_load_1")}, true, 2);
      ++cases;
      continue;
    }
    SCOPED_TRACE(line);
    ASSERT_GT(cases, 0u);
    const std::size_t run = block_start + std::stoul(word);
    const std::size_t ni = answer.inputs.size();
    for (std::size_t j = 0; j < ni; ++j) {
      double expected = 0;
      ASSERT_TRUE(fields >> expected);
      const float drawn = answer.drawn[run * ni + j];
      const Distribution::Kind kind = answer.inputs[j].dist.kind;
      if (kind == Distribution::Kind::kNormal || kind == Distribution::Kind::kLognormal) {
        EXPECT_LE(std::abs(OrderedBits(drawn) - OrderedBits(static_cast<float>(expected))), 1)
            << drawn << " for " << expected;
      } else {
        EXPECT_EQ(drawn, static_cast<float>(expected));
      }
      ++compared;
    }
    EXPECT_FALSE(fields >> word) << "more draws than inputs";
  }
  EXPECT_EQ(cases, 3u);
  EXPECT_GT(compared, 100u);
}

// The bytes MonteCarloBytes counts are those of the vectors of the answer,
// the counts of the digits of each result (8 KiB on each worker of the runs,
// a worker a block; 64 KiB on each worker of the statistics, a worker for
// each 32768 values or more) and, on as many workers of the statistics as
// there are results, the copy of a result's values.
TEST(MonteCarlo, BytesAreThoseItHoldsAtItsPeak) {
  Engine engine;
  const casedata::Case c = ExampleCase();
  const char* const names[] = {"cooling_load_1", "cooling_load_2", "cooling_load_3",
                               "moisture_OUT_3"};
  const struct {
    std::size_t runs, results, inputs;
    bool keep_samples;
    std::size_t jobs;
    std::size_t stats_bytes;  // worked out by hand
  } cases[] = {
      {0, 3, 2, true, 4, 3 * 8192 + 3 * 65536},  // one worker of each
      {100, 0, 2, true, 3, 0},
      {5000, 3, 2, true, 1, 3 * 8192 + 3 * 65536 + 5000 * 4},
      // Two blocks on two workers; 15000 values on one.
      {5000, 3, 2, false, 8, 2 * 3 * 8192 + 3 * 65536 + 5000 * 4},
      // Five blocks on three workers; 80000 values on two.
      {20000, 4, 1, true, 3, 3 * 4 * 8192 + 2 * 4 * 65536 + 2 * 20000 * 4},
      // Twelve blocks on four workers; 98304 values on three, but two results.
      {49152, 2, 1, false, 4, 4 * 2 * 8192 + 3 * 2 * 65536 + 2 * 49152 * 4},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.runs << " runs, " << t.results << " results, " << t.inputs
                                    << " inputs, " << t.jobs << " jobs");
    std::vector<VaryInput> vary;
    for (std::size_t j = 0; j < t.inputs; ++j) {
      vary.push_back(Vary(j == 0 ? "A1=uniform(35,45)" : "waste.3=uniform(53,63)"));
    }
    std::vector<const ResultName*> results;
    for (std::size_t r = 0; r < t.results; ++r) results.push_back(FindResult(names[r]));
    const MonteCarloAnswer a =
        MonteCarlo(c, engine, t.runs, 1, vary, results, t.keep_samples, t.jobs);
    ASSERT_EQ(a.stopped, 0u);
    const std::size_t held = a.values.capacity() * sizeof(float) +
                             a.stop.capacity() * sizeof(std::uint16_t) +
                             a.drawn.capacity() * sizeof(float) + t.stats_bytes;
    EXPECT_EQ(MonteCarloBytes(t.runs, t.results, t.inputs, t.keep_samples, t.jobs), held);
  }
  // 10^8 runs of 60 results, 5 inputs kept, 15 jobs: 24e9 bytes of values,
  // 2e8 of stop codes, 2e9 of inputs, 15 copies of 4e8, and the counts.
  EXPECT_EQ(MonteCarloBytes(100'000'000, 60, 5, true, 15),
            32'200'000'000u + 15 * 60 * (8192 + 65536));
  EXPECT_EQ(MonteCarloBytes(std::numeric_limits<std::size_t>::max() / 2, 3, 1, true, 1),
            std::numeric_limits<std::size_t>::max());
}

// Runs of one result each, for the statistics alone: `values[i]` the result
// of run i, or a run that stopped where `stopped(i)`.
MonteCarloAnswer RunsOf(const std::vector<std::vector<float>>& columns,
                        const std::function<bool(std::size_t)>& stopped, std::size_t jobs) {
  MonteCarloAnswer a;
  a.runs = columns.front().size();
  a.jobs = jobs;
  a.results.assign(columns.size(), FindResult("cooling_load_1"));
  a.values.resize(a.runs * columns.size());
  a.stop.assign(a.runs, 0);
  a.messages = {"Overflow"};
  for (std::size_t i = 0; i < a.runs; ++i) {
    if (stopped(i)) a.stop[i] = 1;
    for (std::size_t r = 0; r < columns.size(); ++r) {
      a.values[i * columns.size() + r] = stopped(i) ? std::nanf("") : columns[r][i];
    }
  }
  return a;
}

// The statistics worked out the plain way: the sums in the order of the
// runs, the quantiles from the values sorted.
ResultStats SortedStats(const MonteCarloAnswer& a, std::size_t r) {
  const std::size_t nr = a.results.size();
  std::vector<float> values;
  for (std::size_t i = 0; i < a.runs; ++i) {
    if (a.stop[i] == 0) values.push_back(a.values[i * nr + r]);
  }
  ResultStats s;
  s.runs = values.size();
  const std::size_t n = values.size();
  double sum = 0;
  for (const float v : values) sum += static_cast<double>(v);
  s.mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const float v : values) {
    const double d = static_cast<double>(v) - s.mean;
    squares += d * d;
  }
  s.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
  std::sort(values.begin(), values.end());
  const auto quantile = [&](double q) {
    const double pos = q * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(pos);
    if (i + 1 >= n) return static_cast<double>(values.back());
    return static_cast<double>(values[i]) +
           (pos - static_cast<double>(i)) *
               (static_cast<double>(values[i + 1]) - static_cast<double>(values[i]));
  };
  s.min = static_cast<double>(values.front());
  s.max = static_cast<double>(values.back());
  s.p5 = quantile(0.05);
  s.p50 = quantile(0.50);
  s.p95 = quantile(0.95);
  return s;
}

// The bits of each statistic, NaN of any sign as one.
std::vector<std::uint64_t> Bits(const ResultStats& s) {
  std::vector<std::uint64_t> bits;
  for (const Statistic& stat : kStatistics) {
    const double v = s.*stat.member;
    bits.push_back(std::isnan(v) ? 0x7ff8'0000'0000'0000U : std::bit_cast<std::uint64_t>(v));
  }
  bits.push_back(s.runs);
  return bits;
}

// The statistics of 200000 runs, every seventh stopped, on 1 to 15 jobs,
// bit for bit those of the sums in order and the values sorted, whichever
// way each result takes: values whose sums are exact in any order (near
// 4e6, in a quarter at least), values of every size and sign whose sums
// round, a few values repeated many times (zeros among them), subnormals,
// and infinities. Zeros of both signs, which a sort may order either way,
// give the same numbers (-0 == +0); NaN the same bits for any number of
// jobs.
TEST(MonteCarlo, TheStatisticsOfAnyJobsAreThoseOfTheSumsInOrderAndTheSortedValues) {
  constexpr std::size_t kRuns = 200'000;
  std::mt19937_64 random(20240611);
  std::normal_distribution<double> normal(0, 1);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<std::vector<float>> columns(7, std::vector<float>(kRuns));
  for (std::size_t i = 0; i < kRuns; ++i) {
    columns[0][i] = static_cast<float>(4e6 + 2e5 * normal(random));
    columns[1][i] = static_cast<float>((uniform(random) < 0.5 ? -1 : 1) *
                                       std::pow(10.0, 12 * uniform(random) - 6));
    columns[2][i] = static_cast<float>(std::floor(5 * uniform(random)));  // 0 to 4
    columns[3][i] = static_cast<float>(1e-39 * uniform(random) + (i % 3 == 0 ? 1e-30 : 0));
    columns[4][i] = i % 1000 == 0 ? (i % 2000 == 0 ? HUGE_VALF : -HUGE_VALF)
                                  : static_cast<float>(normal(random));
    columns[5][i] = i % 10 == 0 ? (i % 20 == 0 ? 0.0F : -0.0F) : static_cast<float>(normal(random));
    columns[6][i] = i % 777 == 0 ? std::nanf("") : static_cast<float>(normal(random));
  }
  const auto stopped = [](std::size_t i) { return i % 7 == 3; };
  const MonteCarloAnswer one = RunsOf(columns, stopped, 1);
  const std::vector<ResultStats> by_one = StatsOfRuns(one, 1);
  ASSERT_EQ(by_one.size(), columns.size());
  for (std::size_t r = 0; r + 2 < columns.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Bits(by_one[r]), Bits(SortedStats(one, r)));
  }
  const ResultStats zeros = SortedStats(one, 5);
  for (const Statistic& stat : kStatistics) {
    EXPECT_EQ(by_one[5].*stat.member, zeros.*stat.member) << stat.name;
  }
  EXPECT_EQ(by_one[6].runs, kRuns - kRuns / 7);
  for (const std::size_t jobs : {2, 7, 15}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const std::vector<ResultStats> by_more = StatsOfRuns(RunsOf(columns, stopped, jobs), jobs);
    for (std::size_t r = 0; r < columns.size(); ++r) EXPECT_EQ(Bits(by_more[r]), Bits(by_one[r]));
  }
  // No run went through: every statistic NaN.
  const MonteCarloAnswer none = RunsOf(
      columns, [](std::size_t) { return true; }, 7);
  for (const ResultStats& s : StatsOfRuns(none, 7)) {
    EXPECT_EQ(s.runs, 0u);
    EXPECT_TRUE(std::isnan(s.mean) && std::isnan(s.p50) && std::isnan(s.max));
  }
}

// The histogram of the runs that went through, counted in ranges on as many
// workers as the answer's jobs: the same counts for any number of them, and
// every run in a bin.
TEST(MonteCarlo, TheHistogramIsTheSameForAnyJobs) {
  constexpr std::size_t kRuns = 300'000;
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal(10, 3);
  std::vector<float> column(kRuns);
  for (float& v : column) v = static_cast<float>(normal(random));
  const auto stopped = [](std::size_t i) { return i % 5 == 0; };
  MonteCarloAnswer one = RunsOf({column}, stopped, 1);
  one.stats = StatsOfRuns(one, 1);
  const Histogram h = HistogramOf(one, 0);
  std::size_t counted = 0;
  for (const std::size_t count : h.counts) counted += count;
  EXPECT_EQ(counted, kRuns - kRuns / 5);
  EXPECT_EQ(h.from, one.stats[0].min);
  for (const std::size_t jobs : {2, 15}) {
    MonteCarloAnswer more = RunsOf({column}, stopped, jobs);
    more.stats = one.stats;
    EXPECT_EQ(HistogramOf(more, 0).counts, h.counts) << jobs << " jobs";
  }
}

}  // namespace
