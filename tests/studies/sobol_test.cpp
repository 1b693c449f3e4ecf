// The Sobol indices: the sequence, the indices of functions whose indices
// are known in closed form, the rows of stopped runs, the same bits for any
// number of jobs, the balance ranked as the tornado ranks it, and the
// requests refused.
#include "studies/sobol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "studies/input_error.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/sensitivity.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;

constexpr double kPi = std::numbers::pi;

// A model of a plain function of the inputs, of one result.
ModelMaker Plain(const std::function<double(std::span<const double>)>& f) {
  return [f]() -> ModelAt {
    return [f](std::span<const double> x, std::span<double> y) -> std::string {
      y[0] = f(x);
      return {};
    };
  };
}

Distribution Uniform(double lo, double hi) {
  return MakeDistribution(FindDistributionForm("uniform"), {lo, hi});
}

SobolRequest RequestOf(std::size_t inputs, const Distribution& dist, std::size_t base) {
  SobolRequest r;
  for (std::size_t j = 0; j < inputs; ++j) {
    r.inputs.push_back("x" + std::to_string(j + 1));
    r.dists.push_back(dist);
  }
  r.results = {"y"};
  r.base = base;
  return r;
}

// The true value lies in the interval, the estimate near it, and the
// interval is narrow.
void ExpectHolds(const IndexEstimate& e, double truth, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_LE(e.lo, truth);
  EXPECT_GE(e.hi, truth);
  EXPECT_LE(e.lo, e.value);
  EXPECT_GE(e.hi, e.value);
  EXPECT_NEAR(e.value, truth, 0.04);
  EXPECT_LT(e.hi - e.lo, 0.12);
}

double Ishigami(std::span<const double> x) {
  return std::sin(x[0]) + 7 * std::sin(x[1]) * std::sin(x[1]) +
         0.1 * std::pow(x[2], 4) * std::sin(x[0]);
}

TEST(SobolSequence, FirstPointsOfTheFirstTwoDimensions) {
  // The origin, then the points of the Gray-code order.
  const double first[] = {0, 0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125};
  const double second[] = {0, 0.5, 0.25, 0.75, 0.375, 0.875, 0.125, 0.625};
  for (std::uint64_t row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    std::uint64_t bits[2] = {1, 1};
    SobolPoint(row, bits);
    EXPECT_EQ(bits[0], static_cast<std::uint64_t>(std::ldexp(first[row], 64)));
    EXPECT_EQ(bits[1], static_cast<std::uint64_t>(std::ldexp(second[row], 64)));
  }
  std::vector<std::uint64_t> none;
  EXPECT_THROW(SobolPoint(0, none), InputError);
}

// The Ishigami function (a = 7, b = 0.1) on uniform(-pi, pi): its indices
// in closed form, the pair (1, 3) its only interaction.
TEST(SobolIndices, IshigamiWithinIntervals) {
  const double a = 7, b = 0.1;
  const double pi4 = std::pow(kPi, 4), pi8 = pi4 * pi4;
  const double v1 = 0.5 * (1 + b * pi4 / 5) * (1 + b * pi4 / 5);
  const double v2 = a * a / 8;
  const double v13 = b * b * pi8 * 8 / 225;
  const double v = v1 + v2 + v13;
  SobolRequest request = RequestOf(3, Uniform(-kPi, kPi), 4096);
  request.second_order = {0, 1, 2};
  const SobolAnswer answer = SobolIndices(Plain(Ishigami), request, 4);
  ASSERT_EQ(answer.results.size(), 1U);
  const SobolResult& r = answer.results[0];
  EXPECT_EQ(answer.runs, 4096U * 8);
  EXPECT_EQ(r.rows, 4096U);
  EXPECT_NEAR(r.mean, a / 2, 0.05);
  EXPECT_NEAR(r.variance, v, 0.05 * v);
  const double s1[] = {v1 / v, v2 / v, 0};
  const double st[] = {(v1 + v13) / v, v2 / v, v13 / v};
  const double s2[] = {0, v13 / v, 0};  // (1,2), (1,3), (2,3)
  ASSERT_EQ(r.second.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectHolds(r.first[i], s1[i], "S1 of x" + std::to_string(i + 1));
    ExpectHolds(r.total[i], st[i], "ST of x" + std::to_string(i + 1));
    ExpectHolds(r.second[i], s2[i], "S2 of pair " + std::to_string(i));
  }
}

// Sobol's G-function, prod (|4 x - 2| + a_i) / (1 + a_i) on uniform(0, 1),
// with a fifth input it does not read: V_i = 1 / (3 (1 + a_i)^2),
// S1_i = V_i / V, ST_i = V_i prod_{j != i} (1 + V_j) / V.
TEST(SobolIndices, GFunctionWithinIntervalsAndAnUnusedInputAtZero) {
  const std::vector<double> a = {0, 1, 4.5, 99};
  const auto g = [a](std::span<const double> x) {
    double f = 1;
    for (std::size_t i = 0; i < a.size(); ++i) f *= (std::abs(4 * x[i] - 2) + a[i]) / (1 + a[i]);
    return f;
  };
  std::vector<double> vi;
  double product = 1;
  for (double ai : a) {
    vi.push_back(1 / (3 * (1 + ai) * (1 + ai)));
    product *= 1 + vi.back();
  }
  const double v = product - 1;
  const SobolAnswer answer = SobolIndices(Plain(g), RequestOf(5, Uniform(0, 1), 4096), 3);
  const SobolResult& r = answer.results[0];
  for (std::size_t i = 0; i < a.size(); ++i) {
    ExpectHolds(r.first[i], vi[i] / v, "S1 of x" + std::to_string(i + 1));
    ExpectHolds(r.total[i], vi[i] * product / (1 + vi[i]) / v, "ST of x" + std::to_string(i + 1));
  }
  ExpectHolds(r.first[4], 0, "S1 of the unused input");
  ExpectHolds(r.total[4], 0, "ST of the unused input");
}

// x1 + x2, whose runs stop (by two messages) for some values of x3, which
// it does not read: the rows with a stopped run are left out of every
// estimator, so the unused input's ST is exactly 0, the others as without
// stops; the stopped runs are counted by message as the model saw them.
struct StopTally {
  std::atomic<std::size_t> calls{0}, overflow{0}, division{0};
};

ModelMaker StoppingSum(const std::shared_ptr<StopTally>& tally) {
  return [tally]() -> ModelAt {
    return [tally](std::span<const double> x, std::span<double> y) -> std::string {
      ++tally->calls;
      if (x[2] > 0.85) {
        ++tally->overflow;
        y[0] = 1e9;  // left behind by a run that stopped: must not be used
        return "Overflow";
      }
      if (x[2] < 0.1) {
        ++tally->division;
        return "Division by zero";
      }
      y[0] = x[0] + x[1];
      return {};
    };
  };
}

TEST(SobolIndices, RowsWithStoppedRunsAreDroppedAndCounted) {
  const auto tally = std::make_shared<StopTally>();
  const SobolAnswer answer = SobolIndices(StoppingSum(tally), RequestOf(3, Uniform(0, 1), 4096), 5);
  EXPECT_EQ(answer.runs, tally->calls.load());
  EXPECT_EQ(answer.runs, 4096U * 5);
  EXPECT_EQ(answer.stopped, tally->overflow + tally->division);
  ASSERT_EQ(answer.stopped_by.size(), 2U);
  EXPECT_EQ(answer.stopped_by.at("Overflow"), tally->overflow.load());
  EXPECT_EQ(answer.stopped_by.at("Division by zero"), tally->division.load());
  const SobolResult& r = answer.results[0];
  // A row goes through when neither A's nor B's x3 stops it: 0.75^2 of them.
  EXPECT_NEAR(static_cast<double>(r.rows) / 4096, 0.5625, 0.01);
  EXPECT_NEAR(r.mean, 1, 0.01);
  EXPECT_NEAR(r.variance, 1.0 / 6, 0.01);
  for (std::size_t i = 0; i < 2; ++i) {
    ExpectHolds(r.first[i], 0.5, "S1 of x" + std::to_string(i + 1));
    ExpectHolds(r.total[i], 0.5, "ST of x" + std::to_string(i + 1));
  }
  EXPECT_EQ(r.total[2].value, 0);
  EXPECT_EQ(r.total[2].lo, 0);
  EXPECT_EQ(r.total[2].hi, 0);
  ExpectHolds(r.first[2], 0, "S1 of x3");
}

// A value in [0, 1) that looks random from a double's bits (splitmix64's
// mixer): a function of it has no smoothness for the sequence to use, so
// the rows are as good as independent and the bootstrap's intervals should
// be as wide as the estimates spread from one seed to another.
double Scrambled(double x) {
  auto z = std::bit_cast<std::uint64_t>(x) + 0x9e3779b97f4a7c15U;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9U;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebU;
  return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
}

TEST(SobolIndices, IntervalsAsWideAsTheSpreadOverSeeds) {
  // S1 = ST = 1/2 for each of the two inputs.
  const ModelMaker model =
      Plain([](std::span<const double> x) { return Scrambled(x[0]) + Scrambled(x[1]); });
  SobolRequest request = RequestOf(2, Uniform(0, 1), 256);
  constexpr std::size_t kSeeds = 150;
  const double z = 1.959964;  // the normal's quantile at 0.975
  // Per estimate (S1 and ST of the first input): sums of the values, of
  // their squares, and of the distances to each end of the interval.
  double sum[2] = {}, squares[2] = {}, below[2] = {}, above[2] = {};
  std::size_t held[2] = {};
  for (std::size_t seed = 1; seed <= kSeeds; ++seed) {
    request.seed = seed;
    const SobolResult r = SobolIndices(model, request, 4).results[0];
    const IndexEstimate* estimates[2] = {&r.first[0], &r.total[0]};
    for (std::size_t e = 0; e < 2; ++e) {
      const IndexEstimate& est = *estimates[e];
      sum[e] += est.value;
      squares[e] += est.value * est.value;
      below[e] += est.value - est.lo;
      above[e] += est.hi - est.value;
      if (est.lo <= 0.5 && 0.5 <= est.hi) ++held[e];
    }
  }
  const double n = kSeeds;
  for (std::size_t e = 0; e < 2; ++e) {
    SCOPED_TRACE(e == 0 ? "S1" : "ST");
    const double sd = std::sqrt((squares[e] - sum[e] * sum[e] / n) / (n - 1));
    EXPECT_NEAR(below[e] / n / z / sd, 1, 0.3);
    EXPECT_NEAR(above[e] / n / z / sd, 1, 0.3);
    EXPECT_GE(held[e], 132U);  // of 150, at a level of 0.95
  }
}

// Every number of an answer as bits, and its counts.
std::vector<std::uint64_t> BitsOf(const SobolAnswer& a) {
  std::vector<std::uint64_t> bits = {a.runs, a.stopped};
  for (const auto& [message, count] : a.stopped_by) bits.push_back(count);
  for (const SobolResult& r : a.results) {
    bits.push_back(r.rows);
    bits.push_back(std::bit_cast<std::uint64_t>(r.mean));
    bits.push_back(std::bit_cast<std::uint64_t>(r.variance));
    for (const auto* list : {&r.first, &r.total, &r.second}) {
      for (const IndexEstimate& e : *list) {
        for (double d : {e.value, e.lo, e.hi}) bits.push_back(std::bit_cast<std::uint64_t>(d));
      }
    }
  }
  return bits;
}

TEST(SobolIndices, SameBitsForAnyJobsAndASeedChangesThem) {
  SobolRequest request = RequestOf(3, Uniform(0, 1), 1000);  // blocks of rows and a part one
  request.second_order = {0, 2};
  const SobolAnswer one = SobolIndices(StoppingSum(std::make_shared<StopTally>()), request, 1);
  ASSERT_GT(one.stopped, 0U);
  for (std::size_t jobs : {2, 7, 15}) {
    SCOPED_TRACE(jobs);
    const SobolAnswer many =
        SobolIndices(StoppingSum(std::make_shared<StopTally>()), request, jobs);
    EXPECT_EQ(BitsOf(many), BitsOf(one));
  }
  request.seed = 2;
  const SobolAnswer other = SobolIndices(StoppingSum(std::make_shared<StopTally>()), request, 4);
  EXPECT_NE(other.results[0].first[0].value, one.results[0].first[0].value);
  EXPECT_NE(other.results[0].total[0].lo, one.results[0].total[0].lo);
  EXPECT_NEAR(other.results[0].first[0].value, 0.5, 0.05);
}

// Nothing to divide by: a result that does not vary, and no row used at
// all; the indices are NaN and nothing breaks.
TEST(SobolIndices, NaNWhenTheVarianceIsZeroOrNoRowIsUsed) {
  struct Case {
    const char* what;
    ModelMaker model;
    std::size_t rows;
    bool nan_mean;  // and variance; else the variance is 0
  };
  const ModelMaker stopping = []() -> ModelAt {
    return [](std::span<const double>, std::span<double>) -> std::string { return "Overflow"; };
  };
  const std::vector<Case> cases = {
      {"constant", Plain([](std::span<const double>) { return 3.0; }), 64, false},
      {"every run stopped", stopping, 0, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    SobolRequest request = RequestOf(3, Uniform(0, 1), 64);
    request.second_order = {0, 1};
    const SobolAnswer answer = SobolIndices(tc.model, request, 2);
    const SobolResult& r = answer.results[0];
    EXPECT_EQ(r.rows, tc.rows);
    EXPECT_EQ(std::isnan(r.mean), tc.nan_mean);
    EXPECT_EQ(std::isnan(r.variance), tc.nan_mean);
    if (!tc.nan_mean) {
      EXPECT_EQ(r.variance, 0);
    }
    ASSERT_EQ(r.first.size(), 3U);
    ASSERT_EQ(r.total.size(), 3U);
    ASSERT_EQ(r.second.size(), 1U);
    for (const auto* list : {&r.first, &r.total, &r.second}) {
      for (const IndexEstimate& e : *list) {
        EXPECT_TRUE(std::isnan(e.value) && std::isnan(e.lo) && std::isnan(e.hi));
      }
    }
  }
}

TEST(SobolIndices, BlocksToldAndCancelled) {
  const SobolRequest request = RequestOf(2, Uniform(0, 1), 500);
  std::atomic<std::size_t> told{0};
  const SobolAnswer answer = SobolIndices(Plain([](std::span<const double> x) { return x[0]; }),
                                          request, 3, [&](std::size_t runs) {
                                            told += runs;
                                            return true;
                                          });
  EXPECT_EQ(told.load(), answer.runs);
  std::atomic<std::size_t> blocks{0};
  EXPECT_THROW(SobolIndices(Plain([](std::span<const double> x) { return x[0]; }), request, 3,
                            [&](std::size_t) {
                              ++blocks;
                              return false;
                            }),
               StudyCancelled);
  EXPECT_LE(blocks.load(), 3U);
}

// On the example, inputs moved 10 % either side (temperatures 5 K), where
// the balance is near linear: the ranking by ST is the tornado's.
TEST(SobolIndices, ExampleRankedAsTheTornadoRanksIt) {
  const casedata::Case c = study_testing::ExampleCase();
  const Engine engine;
  const std::vector<std::string> names = {"air.1", "waste.1", "waste.3", "A2"};
  std::vector<InputKey> keys;
  SobolRequest request;
  for (const std::string& name : names) {
    const InputKey key = FindKey(name);
    keys.push_back(key);
    const auto value = static_cast<double>(InputValue(c, key));
    request.inputs.push_back(name);
    request.dists.push_back(IsTemperature(key) ? Uniform(value - 5, value + 5)
                                               : Uniform(0.9 * value, 1.1 * value));
  }
  const std::vector<const ResultName*> results = {&ResultNamed("cooling_load_1")};
  request.results = {"cooling_load_1"};
  request.base = 512;
  const SobolAnswer answer = SobolIndices(BalanceModel(c, engine, keys, results), request, 4);
  ASSERT_EQ(answer.stopped, 0U);
  const SensitivityAnswer tornado = Sensitivity(c, engine, keys, 10, results, 4);
  const std::vector<std::size_t> order = tornado.Order(0);
  const SobolResult& r = answer.results[0];
  for (std::size_t place = 1; place < order.size(); ++place) {
    SCOPED_TRACE(names[order[place]]);
    EXPECT_GT(r.total[order[place - 1]].value, r.total[order[place]].value);
  }
}

TEST(SobolRequestCheck, Refusals) {
  struct Case {
    const char* what;
    std::function<void(SobolRequest&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no inputs", [](SobolRequest& r) { r.inputs.clear(), r.dists.clear(); }, "no inputs"},
      {"too many", [](SobolRequest& r) { r = RequestOf(65, Uniform(0, 1), 8); }, "at most 64"},
      {"twice", [](SobolRequest& r) { r.inputs[1] = "x1"; }, "x1 is named twice"},
      {"dists", [](SobolRequest& r) { r.dists.pop_back(); }, "one distribution per input"},
      {"parameters", [](SobolRequest& r) { r.dists[0].p.pop_back(); }, "x1: expected uniform"},
      {"no results", [](SobolRequest& r) { r.results.clear(); }, "no results"},
      {"base 1", [](SobolRequest& r) { r.base = 1; }, "between 2 and 1048576"},
      {"base big", [](SobolRequest& r) { r.base = kMaxSobolBase + 1; }, "between 2 and"},
      {"pair range",
       [](SobolRequest& r) {
         r.second_order = {0, 3};
       },
       "3 out of range"},
      {"pair twice",
       [](SobolRequest& r) {
         r.second_order = {2, 2};
       },
       "x3 is named twice"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    SobolRequest request = RequestOf(3, Uniform(0, 1), 8);
    EXPECT_NO_THROW(CheckSobolRequest(request));
    tc.change(request);
    try {
      CheckSobolRequest(request);
      ADD_FAILURE() << "not refused";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << e.what();
    }
    EXPECT_THROW(SobolIndices(Plain([](std::span<const double>) { return 0.0; }), request),
                 InputError);
  }
}

TEST(SobolRequestCheck, RunsAndBytes) {
  struct Case {
    std::size_t inputs, second, base, runs;
  };
  // N (k + 2) + N C(m, 2).
  for (const Case& tc : std::vector<Case>{{3, 0, 100, 500}, {3, 2, 100, 600}, {5, 4, 10, 130}}) {
    SobolRequest request = RequestOf(tc.inputs, Uniform(0, 1), tc.base);
    request.results = {"y", "z"};
    for (std::size_t j = 0; j < tc.second; ++j) request.second_order.push_back(j);
    EXPECT_EQ(SobolRuns(request), tc.runs);
    EXPECT_GE(SobolBytes(request, 4), tc.runs * 2 * sizeof(double));
  }
}

}  // namespace
