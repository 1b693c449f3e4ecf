// Morris screening through the model seam: functions of known elementary
// effects in place of the balance, and a quick screening of the example.
#include "studies/morris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "studies/input_error.h"
#include "studies/results.h"
#include "tests/studies/study_test_support.h"

namespace {

using namespace studies;

using Function = std::function<double(std::span<const double> x)>;
// What stops a run at x: a message, or an empty string.
using Stop = std::function<std::string(std::span<const double> x)>;

// A model of plain functions, one per result.
ModelMaker Functions(std::vector<Function> fs, Stop stop = nullptr) {
  return [fs, stop]() -> ModelAt {
    return [fs, stop](std::span<const double> x, std::span<double> y) -> std::string {
      if (stop) {
        std::string message = stop(x);
        if (!message.empty()) return message;
      }
      for (std::size_t r = 0; r < fs.size(); ++r) y[r] = fs[r](x);
      return {};
    };
  };
}

Distribution Uniform(double lo, double hi) {
  return {Distribution::Kind::kUniform, {lo, hi}};
}

MorrisRequest Request(std::vector<Distribution> dists, std::size_t results,
                      std::size_t trajectories, std::uint64_t seed = 1) {
  MorrisRequest q;
  for (std::size_t i = 0; i < dists.size(); ++i) q.inputs.push_back("x" + std::to_string(i + 1));
  q.dists = std::move(dists);
  for (std::size_t r = 0; r < results; ++r) q.results.push_back("y" + std::to_string(r + 1));
  q.trajectories = trajectories;
  q.seed = seed;
  return q;
}

double NormalCdf(double z) {
  return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}

// A linear function moves by its coefficient times the input's span over
// the grid, in every trajectory alike; an input it leaves out has no effect
// at all.
TEST(MorrisScreening, ALinearFunctionHasItsCoefficientTimesTheSpanAndNoSpread) {
  struct Term {
    double coefficient, lo, hi;
  };
  const std::vector<Term> terms = {{3, 0, 1}, {-2, 10, 14}, {0.5, -7, -6.5}, {0, 2, 3}};
  std::vector<Distribution> dists;
  for (const Term& t : terms) dists.push_back(Uniform(t.lo, t.hi));
  const MorrisAnswer a = MorrisScreening(
      Functions({[](std::span<const double> x) { return 3 * x[0] - 2 * x[1] + 0.5 * x[2]; }}),
      Request(dists, 1, 30));
  ASSERT_EQ(a.effects.size(), 1u);
  ASSERT_EQ(a.effects[0].size(), terms.size());
  EXPECT_EQ(a.runs, 30u * 5);
  EXPECT_EQ(a.stopped, 0u);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SCOPED_TRACE(i);
    const MorrisEffect& e = a.effects[0][i];
    const double expected = terms[i].coefficient * (terms[i].hi - terms[i].lo);
    EXPECT_EQ(e.effects, 30u);
    EXPECT_NEAR(e.mu, expected, 1e-12);
    EXPECT_NEAR(e.mu_star, std::abs(expected), 1e-12);
    EXPECT_NEAR(e.sigma, 0, 1e-12);
  }
  // The one that does nothing: exactly nothing.
  EXPECT_EQ(a.effects[0][3].mu_star, 0);
  EXPECT_EQ(a.effects[0][3].sigma, 0);
}

// Each distribution's own CDF of its input is the grid's probability: its
// effect is one grid span of probability, all of [0, 1] for a bounded
// distribution and [0.005, 0.995] for one without ends.
TEST(MorrisScreening, EachDistributionSpansItsProbabilities) {
  struct Case {
    const char* name;
    Distribution dist;
    Function cdf;
    double span;
  };
  const std::vector<Case> cases = {
      {"uniform", Uniform(2, 6), [](std::span<const double> x) { return (x[0] - 2) / 4; }, 1},
      {"triangular at its low end",
       {Distribution::Kind::kTriangular, {0, 0, 1}},
       [](std::span<const double> x) { return 1 - (1 - x[0]) * (1 - x[0]); },
       1},
      {"triangular inside",
       {Distribution::Kind::kTriangular, {1, 2, 5}},
       [](std::span<const double> x) {
         return x[0] <= 2 ? (x[0] - 1) * (x[0] - 1) / 4 : 1 - (5 - x[0]) * (5 - x[0]) / 12;
       },
       1},
      {"normal",
       {Distribution::Kind::kNormal, {58, 2.5}},
       [](std::span<const double> x) { return NormalCdf((x[0] - 58) / 2.5); },
       0.99},
      {"lognormal",
       {Distribution::Kind::kLognormal, {1, 0.5}},
       [](std::span<const double> x) { return NormalCdf((std::log(x[0]) - 1) / 0.5); },
       0.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Function cdf = c.cdf;
    // The least and the greatest probability the runs stand at.
    double least = 1, greatest = 0;
    const Function seen = [&](std::span<const double> x) {
      const double u = cdf(x);
      least = std::min(least, u);
      greatest = std::max(greatest, u);
      return u;
    };
    const MorrisAnswer a =
        MorrisScreening(Functions({seen, [cdf](std::span<const double> x) { return -2 * cdf(x); }}),
                        Request({c.dist}, 2, 12));
    EXPECT_NEAR(a.effects[0][0].mu, c.span, 1e-9);
    EXPECT_NEAR(a.effects[0][0].mu_star, c.span, 1e-9);
    EXPECT_NEAR(a.effects[0][0].sigma, 0, 1e-9);
    EXPECT_NEAR(a.effects[1][0].mu, -2 * c.span, 1e-9);
    EXPECT_NEAR(a.effects[1][0].mu_star, 2 * c.span, 1e-9);
    EXPECT_NEAR(least, (1 - c.span) / 2, 1e-9);
    EXPECT_NEAR(greatest, 1 - (1 - c.span) / 2, 1e-9);
  }
}

// x1 x2 + x3 on [0, 1]: the effect of x1 is the level x2 stands at, and
// the other way round, so both spread; x3 adds alone and does not.
// (x4 - 1/2)^2 falls on the lower pair of levels {0, 2/3} and rises as
// much on the upper {1/3, 1}: effects of -1/3 and +1/3, mu near 0.
TEST(MorrisScreening, InteractionsSpreadAndANonmonotonicEffectCancelsInMu) {
  const MorrisAnswer a = MorrisScreening(
      Functions({[](std::span<const double> x) {
        return x[0] * x[1] + x[2] + (x[3] - 0.5) * (x[3] - 0.5);
      }}),
      Request({Uniform(0, 1), Uniform(0, 1), Uniform(0, 1), Uniform(0, 1)}, 1, 200));
  const std::vector<MorrisEffect>& e = a.effects[0];
  for (std::size_t i : {0, 1}) {
    SCOPED_TRACE(i);
    // The levels 0, 1/3, 2/3 and 1 alike: a mean of 1/2, a spread of about
    // 0.37.
    EXPECT_NEAR(e[i].mu, 0.5, 0.1);
    EXPECT_GT(e[i].sigma, 0.25);
    EXPECT_LT(e[i].sigma, 0.5);
  }
  EXPECT_NEAR(e[2].mu_star, 1, 1e-12);
  EXPECT_NEAR(e[2].sigma, 0, 1e-12);
  EXPECT_NEAR(e[3].mu_star, 1.0 / 3, 1e-12);
  EXPECT_LT(std::abs(e[3].mu), 0.1);
  EXPECT_NEAR(e[3].sigma, 1.0 / 3, 0.02);
}

// The G-function: the smaller a_i, the more input i matters.
TEST(MorrisScreening, RanksTheInputsOfTheGFunctionByTheirImportance) {
  const std::vector<double> a_of = {99, 0, 9, 1};
  const Function g = [a_of](std::span<const double> x) {
    double product = 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
      product *= (std::abs(4 * x[i] - 2) + a_of[i]) / (1 + a_of[i]);
    }
    return product;
  };
  const MorrisAnswer a = MorrisScreening(
      Functions({g}), Request({Uniform(0, 1), Uniform(0, 1), Uniform(0, 1), Uniform(0, 1)}, 1, 50));
  std::vector<std::size_t> ranked = {0, 1, 2, 3};
  std::sort(ranked.begin(), ranked.end(), [&](std::size_t i, std::size_t j) {
    return a.effects[0][i].mu_star > a.effects[0][j].mu_star;
  });
  EXPECT_EQ(ranked, (std::vector<std::size_t>{1, 3, 2, 0}));
  EXPECT_GT(a.effects[0][0].mu_star, 0);
}

// Every run the screening asks for, as the model sees it: its point, its
// result, and whether it went through.
struct Recorded {
  std::vector<std::vector<double>> points;
  std::vector<double> y;
  std::vector<bool> ran;
};

// The runs of the screening (one job): each trajectory's points on the
// grid, one input moved at each step by two levels of three. The effects
// worked afresh from those runs, each the change of the result over the
// move as a share of the input's span, an effect kept only where both its
// runs went through; their mean, mean of absolute values and sample
// standard deviation are the answer's.
TEST(MorrisScreening, TrajectoriesMoveOneInputAtATimeAndStoppedRunsAreLeftOut) {
  constexpr std::size_t kR = 40, kK = 3;
  const std::vector<double> lo = {0, 10, -1}, hi = {1, 13, 1};
  // Stops x1 at the top of its range, and x2 at the bottom of its.
  const Stop stop = [](std::span<const double> x) -> std::string {
    if (x[0] > 0.9) return "Overflow";
    if (x[1] < 10.5) return "Division by zero";
    return {};
  };
  Recorded seen;
  const ModelMaker inner = Functions(
      {[](std::span<const double> x) { return x[2] * x[2] + x[0] * x[1] * x[2] - x[1]; }}, stop);
  const ModelMaker recording = [&]() -> ModelAt {
    ModelAt at = inner();
    return [&seen, at](std::span<const double> x, std::span<double> y) {
      std::string message = at(x, y);
      seen.points.emplace_back(x.begin(), x.end());
      seen.y.push_back(y[0]);
      seen.ran.push_back(message.empty());
      return message;
    };
  };
  std::vector<Distribution> dists;
  for (std::size_t i = 0; i < kK; ++i) dists.push_back(Uniform(lo[i], hi[i]));
  const MorrisAnswer a = MorrisScreening(recording, Request(dists, 1, kR));
  ASSERT_EQ(seen.points.size(), kR * (kK + 1));
  EXPECT_EQ(a.runs, seen.points.size());

  std::size_t overflow = 0, division = 0;
  std::vector<std::vector<double>> effects(kK);
  std::vector<std::size_t> starts(4, 0), first(kK, 0);
  for (std::size_t t = 0; t < kR; ++t) {
    std::vector<bool> moved(kK, false);
    for (std::size_t s = 0; s <= kK; ++s) {
      const std::size_t run = t * (kK + 1) + s;
      const std::vector<double>& x = seen.points[run];
      for (std::size_t i = 0; i < kK; ++i) {
        // On the grid: level 0, 1/3, 2/3 or 1 of the range.
        const double level = (x[i] - lo[i]) / (hi[i] - lo[i]) * 3;
        EXPECT_NEAR(level, std::round(level), 1e-9);
        if (s == 0 && i == 0) ++starts[static_cast<std::size_t>(std::round(level))];
      }
      if (!seen.ran[run]) (x[0] > 0.9 ? overflow : division)++;
      if (s == 0) continue;
      const std::vector<double>& before = seen.points[run - 1];
      std::size_t changed = 0;
      for (std::size_t i = 0; i < kK; ++i) {
        if (x[i] == before[i]) continue;
        ++changed;
        EXPECT_FALSE(moved[i]) << "input " << i << " moved twice";
        moved[i] = true;
        if (s == 1) ++first[i];
        const double share = (x[i] - before[i]) / (hi[i] - lo[i]);
        EXPECT_NEAR(std::abs(share), 2.0 / 3, 1e-9);
        if (seen.ran[run] && seen.ran[run - 1]) {
          effects[i].push_back((seen.y[run] - seen.y[run - 1]) / share);
        }
      }
      EXPECT_EQ(changed, 1u) << "trajectory " << t << " step " << s;
    }
  }
  // Every level is a start, the top and the bottom ones too.
  for (std::size_t l = 0; l < 4; ++l) EXPECT_GT(starts[l], 0u) << "level " << l;
  // And every input moves first in some trajectory.
  for (std::size_t i = 0; i < kK; ++i) EXPECT_GT(first[i], 0u) << "input " << i;
  EXPECT_GT(overflow, 0u);
  EXPECT_GT(division, 0u);
  EXPECT_EQ(a.stopped, overflow + division);
  EXPECT_EQ(a.stopped_by.size(), 2u);
  EXPECT_EQ(a.stopped_by.at("Overflow"), overflow);
  EXPECT_EQ(a.stopped_by.at("Division by zero"), division);
  for (std::size_t i = 0; i < kK; ++i) {
    SCOPED_TRACE(i);
    const std::vector<double>& e = effects[i];
    ASSERT_GT(e.size(), 2u);
    EXPECT_LT(e.size(), kR);
    double sum = 0, absolute = 0;
    for (double v : e) sum += v, absolute += std::abs(v);
    const double mean = sum / static_cast<double>(e.size());
    double squares = 0;
    for (double v : e) squares += (v - mean) * (v - mean);
    const MorrisEffect& m = a.effects[0][i];
    EXPECT_EQ(m.effects, e.size());
    EXPECT_NEAR(m.mu, mean, 1e-12 * absolute);
    EXPECT_NEAR(m.mu_star, absolute / static_cast<double>(e.size()), 1e-12 * absolute);
    EXPECT_NEAR(m.sigma, std::sqrt(squares / static_cast<double>(e.size() - 1)), 1e-12 * absolute);
  }
}

// With no run through, nothing is known of any effect.
TEST(MorrisScreening, NoEffectAtAllIsNotANumber) {
  const MorrisAnswer a =
      MorrisScreening(Functions({[](std::span<const double> x) { return x[0]; }},
                                [](std::span<const double>) -> std::string { return "Overflow"; }),
                      Request({Uniform(0, 1), Uniform(0, 1)}, 1, 3));
  EXPECT_EQ(a.stopped, 9u);
  EXPECT_EQ(a.stopped_by.at("Overflow"), 9u);
  for (const MorrisEffect& e : a.effects[0]) {
    EXPECT_EQ(e.effects, 0u);
    EXPECT_TRUE(std::isnan(e.mu) && std::isnan(e.mu_star) && std::isnan(e.sigma));
  }
}

// A function whose sums round differently in any other order, some runs
// stopping.
ModelMaker Rough() {
  return Functions({[](std::span<const double> x) { return std::sin(7 * x[0] * x[1]) + x[2] / 3; },
                    [](std::span<const double> x) { return std::exp(x[0] - x[2]) * 1e-3; }},
                   [](std::span<const double> x) -> std::string {
                     return x[1] > 0.9 && x[2] < 0.1 ? "Overflow" : "";
                   });
}

bool SameBits(const MorrisAnswer& a, const MorrisAnswer& b) {
  if (a.runs != b.runs || a.stopped != b.stopped || a.stopped_by != b.stopped_by) return false;
  if (a.effects.size() != b.effects.size()) return false;
  for (std::size_t r = 0; r < a.effects.size(); ++r) {
    for (std::size_t i = 0; i < a.effects[r].size(); ++i) {
      const MorrisEffect &x = a.effects[r][i], &y = b.effects[r][i];
      if (x.effects != y.effects ||
          std::bit_cast<std::uint64_t>(x.mu) != std::bit_cast<std::uint64_t>(y.mu) ||
          std::bit_cast<std::uint64_t>(x.mu_star) != std::bit_cast<std::uint64_t>(y.mu_star) ||
          std::bit_cast<std::uint64_t>(x.sigma) != std::bit_cast<std::uint64_t>(y.sigma)) {
        return false;
      }
    }
  }
  return true;
}

TEST(MorrisScreening, AnyNumberOfJobsGivesTheSameBitsAndTheSeedChangesThem) {
  const MorrisRequest q = Request({Uniform(0, 1), Uniform(0, 1), Uniform(0, 1)}, 2, 150, 5);
  const MorrisAnswer one = MorrisScreening(Rough(), q, 1);
  EXPECT_GT(one.stopped, 0u);
  for (std::size_t jobs : {2, 7, 15}) {
    EXPECT_TRUE(SameBits(one, MorrisScreening(Rough(), q, jobs))) << jobs << " jobs";
  }
  MorrisRequest other = q;
  other.seed = 6;
  const MorrisAnswer b = MorrisScreening(Rough(), other, 1);
  EXPECT_NE(one.effects[0][0].mu, b.effects[0][0].mu);
  EXPECT_NE(one.effects[0][1].sigma, b.effects[0][1].sigma);
}

// Each trajectory comes from the seed and its own index: a screening of
// fewer trajectories runs the first ones of a longer one.
TEST(MorrisScreening, EachTrajectoryIsDrawnFromItsIndex) {
  const auto points = [](std::size_t trajectories) {
    std::vector<std::vector<double>> seen;
    const ModelMaker recording = [&seen]() -> ModelAt {
      return [&seen](std::span<const double> x, std::span<double> y) {
        seen.emplace_back(x.begin(), x.end());
        y[0] = x[0];
        return std::string();
      };
    };
    MorrisScreening(recording, Request({Uniform(0, 1), Uniform(0, 1)}, 1, trajectories, 3));
    return seen;
  };
  const std::vector<std::vector<double>> few = points(5), many = points(37);
  ASSERT_EQ(few.size(), 5u * 3);
  EXPECT_TRUE(std::equal(few.begin(), few.end(), many.begin()));
  // And they differ from one another.
  EXPECT_NE(std::vector(many.begin(), many.begin() + 3),
            std::vector(many.begin() + 3, many.begin() + 6));
}

TEST(MorrisScreening, EachBlockIsToldItsRunsAndMayCancel) {
  const MorrisRequest q = Request({Uniform(0, 1), Uniform(0, 1), Uniform(0, 1)}, 2, 45);
  std::atomic<std::size_t> told = 0;
  MorrisScreening(Rough(), q, 4, [&](std::size_t runs) {
    told += runs;
    return true;
  });
  EXPECT_EQ(told, MorrisRuns(q));
  std::atomic<std::size_t> blocks = 0;
  EXPECT_THROW(MorrisScreening(Rough(), q, 1,
                               [&](std::size_t) {
                                 ++blocks;
                                 return false;
                               }),
               StudyCancelled);
  EXPECT_EQ(blocks, 1u);
}

// The balance of the example: the inlet air's flow moves the cooling load
// of the first compartment and the third's temperature does not reach it;
// that temperature moves the third's load more than the flow does, and the
// second waste item does not reach it at all.
TEST(MorrisScreening, AQuickScreeningOfTheExampleRanksWhatMatters) {
  const casedata::Case c = study_testing::ExampleCase();
  MorrisRequest q;
  q.inputs = {"air.1", "waste.2", "A3"};
  q.dists = {Uniform(6300, 7700), Uniform(13.5, 16.5), Uniform(60, 70)};
  q.results = {"cooling_load_1", "cooling_load_3"};
  q.trajectories = 4;
  std::vector<InputKey> keys;
  for (const std::string& name : q.inputs) keys.push_back(FindKey(name));
  const MorrisAnswer a = MorrisScreening(
      BalanceModel(c, Engine{}, keys, ResultsNamed({q.results[0], q.results[1]})), q, 2);
  EXPECT_EQ(a.stopped, 0u);
  const std::vector<MorrisEffect>& first = a.effects[0];
  const std::vector<MorrisEffect>& third = a.effects[1];
  EXPECT_EQ(first[0].effects, 4u);
  EXPECT_GT(first[0].mu_star, 0);
  EXPECT_EQ(first[2].mu_star, 0);
  EXPECT_GT(third[2].mu_star, third[0].mu_star);
  EXPECT_GT(third[0].mu_star, 0);
  EXPECT_EQ(third[1].mu_star, 0);
}

TEST(MorrisScreening, RefusesARequestThatCannotBe) {
  const MorrisRequest good = Request({Uniform(0, 1), Uniform(0, 1)}, 1, 10);
  EXPECT_NO_THROW(CheckMorrisRequest(good));
  struct Refusal {
    const char* what;
    std::function<void(MorrisRequest&)> change;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {"no inputs", [](MorrisRequest& q) { q.inputs.clear(), q.dists.clear(); }, "no inputs"},
      {"too many inputs",
       [](MorrisRequest& q) {
         q = Request(std::vector<Distribution>(kMaxMorrisInputs + 1, Uniform(0, 1)), 1, 10);
       },
       "more than 64 inputs"},
      {"a name twice", [](MorrisRequest& q) { q.inputs[1] = "x1"; }, "x1 is named twice"},
      {"a distribution short", [](MorrisRequest& q) { q.dists.pop_back(); },
       "1 distributions for 2"},
      {"a distribution with too few parameters",
       [](MorrisRequest& q) {
         q.dists[1] = {Distribution::Kind::kTriangular, {0, 1}};
       },
       "x2: expected triangular(LO,MODE,HI)"},
      {"a distribution of no spread",
       [](MorrisRequest& q) {
         q.dists[0] = {Distribution::Kind::kNormal, {1, 0}};
       },
       "x1: the spread must be above 0"},
      {"no results", [](MorrisRequest& q) { q.results.clear(); }, "no results"},
      {"no trajectories", [](MorrisRequest& q) { q.trajectories = 0; }, "from 1 to 100000"},
      {"too many trajectories",
       [](MorrisRequest& q) { q.trajectories = kMaxMorrisTrajectories + 1; }, "from 1 to 100000"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    MorrisRequest q = good;
    r.change(q);
    try {
      CheckMorrisRequest(q);
      ADD_FAILURE() << "taken";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
    // The screening refuses it before any run.
    bool ran = false;
    const ModelMaker never = [&ran]() -> ModelAt {
      return [&ran](std::span<const double>, std::span<double>) {
        ran = true;
        return std::string();
      };
    };
    EXPECT_THROW(MorrisScreening(never, q), InputError);
    EXPECT_FALSE(ran);
  }
  // The ends of each range are taken.
  MorrisRequest most = Request(std::vector<Distribution>(kMaxMorrisInputs, Uniform(0, 1)), 1,
                               kMaxMorrisTrajectories);
  EXPECT_NO_THROW(CheckMorrisRequest(most));
  most.trajectories = 1;
  EXPECT_NO_THROW(CheckMorrisRequest(most));
}

}  // namespace
