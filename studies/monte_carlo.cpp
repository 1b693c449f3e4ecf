// Monte Carlo: the case run with inputs drawn from their distributions.
#include "studies/monte_carlo.h"

#include <algorithm>
#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "format/float_text.h"
#include "format/shown_text.h"
#include "studies/jobs.h"

namespace studies {

namespace {

// One generator per block, seeded from the seed and the block's number.
std::mt19937_64 BlockGenerator(std::uint64_t seed, std::uint64_t block) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)};
  return std::mt19937_64(seq);
}

// The normal quantile in double all the way (long double differs between
// platforms), never throwing nor setting errno: its argument is always
// inside (0, 2).
using QuantilePolicy = boost::math::policies::policy<
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>,
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>>;

constexpr int kUniformBits = 53;
constexpr double kUniformStep = 0x1p-53;
constexpr std::uint64_t kHalfOfUniform = std::uint64_t{1} << (kUniformBits - 1);

// U = k 2^-53 in [0, 1), k the top 53 bits of `bits`.
double UniformOf(std::uint64_t bits) {
  return static_cast<double>(bits >> (64 - kUniformBits)) * kUniformStep;
}

// The standard normal quantile of U = (k + 1/2) 2^-53, k the top 53 bits of
// `bits`: U lies inside (0, 1), symmetric about 1/2. It is worked from the
// nearer tail, 2 min(U, 1 - U) = (2 j + 1) 2^-53 (exact in double), as
// -sqrt(2) erfc_inv(2 U) below 1/2 and its negative above, so that both tails
// keep their precision. Boost.Math's erfc_inv is within a few units of the
// last place of a double.
double StandardNormalOf(std::uint64_t bits) {
  const std::uint64_t k = bits >> (64 - kUniformBits);
  const bool upper = k >= kHalfOfUniform;
  const std::uint64_t j = upper ? 2 * kHalfOfUniform - 1 - k : k;
  const double tail = static_cast<double>(2 * j + 1) * kUniformStep;
  const double z = std::numbers::sqrt2 * boost::math::erfc_inv(tail, QuantilePolicy());
  return upper ? z : -z;
}

// A drawer for one distribution. Each draw takes one 64-bit output of the
// block's generator and turns it into the value by the inverse of the
// distribution's CDF, in double arithmetic alone, so that a seed draws the
// same on every platform:
//   uniform     LO + (HI - LO) U, U from UniformOf;
//   triangular  the closed-form inverse CDF of U from UniformOf: below the
//               share of the mode, F = (MODE - LO) / (HI - LO),
//               LO + sqrt(U (HI - LO) (MODE - LO)), else
//               HI - sqrt((1 - U) (HI - LO) (HI - MODE)); a mode at LO (F = 0)
//               or at HI (F = 1) takes one branch only;
//   normal      MEAN + SD z, z from StandardNormalOf;
//   lognormal   exp(MU + SIGMA z).
// A product is kept apart from the sum it goes into, so that no compiler
// fuses the two into one rounding.
class Drawer {
 public:
  explicit Drawer(const Distribution& d) : kind_(d.kind) {
    const std::vector<double>& p = d.p;
    switch (kind_) {
      case Distribution::Kind::kUniform:
        base_ = p[0];
        scale_ = p[1] - p[0];
        break;
      case Distribution::Kind::kTriangular: {
        const double span = p[2] - p[0];
        lo_ = p[0];
        hi_ = p[2];
        mode_share_ = (p[1] - p[0]) / span;
        below_ = span * (p[1] - p[0]);
        above_ = span * (p[2] - p[1]);
        break;
      }
      case Distribution::Kind::kNormal:
      case Distribution::Kind::kLognormal:
        base_ = p[0];
        scale_ = p[1];
        break;
    }
  }
  double operator()(std::mt19937_64& g) const {
    const std::uint64_t bits = g();
    switch (kind_) {
      case Distribution::Kind::kUniform: {
        const double offset = scale_ * UniformOf(bits);
        return base_ + offset;
      }
      case Distribution::Kind::kTriangular: {
        const double u = UniformOf(bits);
        if (u < mode_share_) return lo_ + std::sqrt(u * below_);
        return hi_ - std::sqrt((1 - u) * above_);
      }
      case Distribution::Kind::kNormal: {
        const double offset = scale_ * StandardNormalOf(bits);
        return base_ + offset;
      }
      case Distribution::Kind::kLognormal:
        break;
    }
    const double offset = scale_ * StandardNormalOf(bits);
    return std::exp(base_ + offset);
  }

 private:
  Distribution::Kind kind_;
  // uniform: LO and HI - LO; normal: MEAN and SD; lognormal: MU and SIGMA.
  double base_ = 0, scale_ = 0;
  // triangular: LO, HI, the share of the mode, and (HI - LO) times the
  // lengths below and above the mode.
  double lo_ = 0, hi_ = 0, mode_share_ = 0, below_ = 0, above_ = 0;
};

// The values of a result at chosen ranks of their order, found by
// selection: the same values a sort would put there, without sorting all.
class RankedValues {
 public:
  // `ranks` ascending and each below values.size(); `values` is reordered.
  RankedValues(std::vector<float>& values, std::vector<std::size_t> ranks)
      : ranks_(std::move(ranks)), at_(ranks_.size()) {
    Select(values, 0, values.size(), 0, ranks_.size());
  }
  float operator[](std::size_t rank) const {
    const auto it = std::lower_bound(ranks_.begin(), ranks_.end(), rank);
    return at_[static_cast<std::size_t>(it - ranks_.begin())];
  }

 private:
  // Ranks `first` to `last` of ranks_, all within values [lo, hi): the
  // middle one first, then those below it among the values below, and
  // those above among the values above. A rank at either end of its range
  // is the least or the greatest there.
  void Select(std::vector<float>& v, std::size_t lo, std::size_t hi, std::size_t first,
              std::size_t last) {
    if (first == last) return;
    const std::size_t mid = first + (last - first) / 2;
    const std::size_t rank = ranks_[mid];
    const auto at = [&](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    if (rank == lo) {
      std::iter_swap(at(lo), std::min_element(at(lo), at(hi)));
    } else if (rank + 1 == hi) {
      std::iter_swap(at(rank), std::max_element(at(lo), at(hi)));
    } else {
      std::nth_element(at(lo), at(rank), at(hi));
    }
    at_[mid] = v[rank];
    Select(v, lo, rank, first, mid);
    Select(v, rank + 1, hi, mid + 1, last);
  }

  std::vector<std::size_t> ranks_;
  std::vector<float> at_;
};

// The rank at or below which the share `q` of `n` values in their order lie.
std::size_t QuantileRank(std::size_t n, double q) {
  return static_cast<std::size_t>(q * static_cast<double>(n - 1));
}

// The value below which a share `q` of the `n` values lie, between
// neighbours in their order linearly.
double Quantile(const RankedValues& ranked, std::size_t n, double q) {
  const double pos = q * static_cast<double>(n - 1);
  const std::size_t i = QuantileRank(n, q);
  if (i + 1 >= n) return static_cast<double>(ranked[n - 1]);
  const double frac = pos - static_cast<double>(i);
  return static_cast<double>(ranked[i]) +
         frac * (static_cast<double>(ranked[i + 1]) - static_cast<double>(ranked[i]));
}

constexpr double kQuantiles[] = {0.05, 0.50, 0.95};
// The statistics of a result are worked out on a worker of their own for
// this many values or more; fewer take less time than a thread's start.
constexpr std::size_t kFewestStatsValuesPerWorker = 1 << 15;

// The statistics of the runs of result `r` that went through.
ResultStats StatsOf(const MonteCarloAnswer& answer, std::size_t r) {
  const std::size_t nr = answer.results.size();
  std::vector<float> values;
  values.reserve(answer.runs - answer.stopped);
  double sum = 0;
  for (std::size_t i = 0; i < answer.runs; ++i) {
    if (answer.stop[i] != 0) continue;
    const float v = answer.values[i * nr + r];
    values.push_back(v);
    sum += static_cast<double>(v);
  }
  ResultStats s;
  s.runs = values.size();
  if (values.empty()) {
    s.mean = s.sd = s.min = s.max = s.p5 = s.p50 = s.p95 = std::nan("");
    return s;
  }
  const std::size_t n = values.size();
  s.mean = sum / static_cast<double>(n);
  double squares = 0;
  for (float v : values) {
    const double d = static_cast<double>(v) - s.mean;
    squares += d * d;
  }
  s.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
  std::vector<std::size_t> ranks = {0, n - 1};
  for (double q : kQuantiles) {
    const std::size_t i = QuantileRank(n, q);
    ranks.push_back(i);
    if (i + 1 < n) ranks.push_back(i + 1);
  }
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  const RankedValues ranked(values, ranks);
  s.min = static_cast<double>(ranked[0]);
  s.max = static_cast<double>(ranked[n - 1]);
  s.p5 = Quantile(ranked, n, kQuantiles[0]);
  s.p50 = Quantile(ranked, n, kQuantiles[1]);
  s.p95 = Quantile(ranked, n, kQuantiles[2]);
  return s;
}

// What one worker of a Monte Carlo owns: its copy of the case, its engine,
// and the cells of the varied inputs in its case.
struct alignas(64) MonteCarloWorker {
  casedata::Case c;
  Engine engine;
  std::vector<float*> cells;
};

// The messages of the runs of one block that stopped, in the order they
// first came; a run's stop code is its message's place here, from 1.
struct BlockStops {
  std::vector<std::string> messages;
  std::vector<std::size_t> counts;
};

}  // namespace

Histogram HistogramOf(const MonteCarloAnswer& a, std::size_t r, std::size_t bins) {
  const ResultStats& st = a.stats[r];
  const std::size_t nr = a.results.size();
  Histogram h;
  h.from = st.min;
  h.width = st.max > st.min ? (st.max - st.min) / static_cast<double>(bins) : 1;
  h.counts.assign(bins, 0);
  for (std::size_t i = 0; i < a.runs; ++i) {
    if (a.stop[i] != 0) continue;
    const double v = static_cast<double>(a.values[i * nr + r]);
    auto bin = static_cast<std::size_t>((v - st.min) / h.width);
    h.counts[std::min(bin, bins - 1)]++;
  }
  return h;
}

std::string Distribution::Text() const {
  std::string out(kDistributionForms[static_cast<int>(kind)].name);
  out += '(';
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i > 0) out += ',';
    out += format::FloatText(static_cast<float>(p[i]));
  }
  return out + ')';
}

std::string DistributionForms(std::string_view last) {
  std::string out;
  const std::size_t n = std::size(kDistributionForms);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 == n ? last : ", ";
    out += kDistributionForms[i].usage;
  }
  return out;
}

const DistributionForm& FindDistributionForm(std::string_view name) {
  for (const DistributionForm& f : kDistributionForms) {
    if (f.name == name) return f;
  }
  throw InputError("unknown distribution \"" + format::ShownText(name) + "\" (one of " +
                   DistributionForms() + ")");
}

Distribution MakeDistribution(const DistributionForm& form, std::vector<double> p) {
  if (p.size() != form.parameters) throw InputError("expected " + std::string(form.usage));
  switch (form.kind) {
    case Distribution::Kind::kNormal:
    case Distribution::Kind::kLognormal:
      if (!(p[1] > 0)) throw InputError("the spread must be above 0");
      break;
    case Distribution::Kind::kUniform:
      if (!(p[0] < p[1])) throw InputError("LO must be below HI");
      break;
    case Distribution::Kind::kTriangular:
      if (!(p[0] <= p[1] && p[1] <= p[2] && p[0] < p[2])) {
        throw InputError("expected LO <= MODE <= HI and LO < HI");
      }
      break;
  }
  return {form.kind, std::move(p)};
}

std::size_t MonteCarloBytes(std::size_t runs, std::size_t results, std::size_t inputs,
                            bool keep_samples, std::size_t jobs) {
  constexpr std::size_t kTooMany = std::numeric_limits<std::size_t>::max();
  const auto times = [](std::size_t a, std::size_t b) {
    return b != 0 && a > kTooMany / b ? kTooMany : a * b;
  };
  const auto plus = [](std::size_t a, std::size_t b) {
    return a > kTooMany - b ? kTooMany : a + b;
  };
  // As MonteCarlo shares out the statistics: one result at a time on a worker.
  const std::size_t values = times(runs, results);
  const std::size_t stats_workers =
      results == 0 ? 0 : std::min(WorkersFor(jobs, values, kFewestStatsValuesPerWorker), results);
  std::size_t bytes = times(values, sizeof(float));
  bytes = plus(bytes, times(runs, sizeof(std::uint16_t)));
  if (keep_samples) bytes = plus(bytes, times(times(runs, inputs), sizeof(float)));
  return plus(bytes, times(times(stats_workers, runs), sizeof(float)));
}

MonteCarloAnswer MonteCarlo(const casedata::Case& c, const Engine& engine, std::size_t runs,
                            std::uint64_t seed, const std::vector<VaryInput>& inputs,
                            const std::vector<const ResultName*>& results, bool keep_samples,
                            std::size_t jobs, const BlockDone& block_done) {
  MonteCarloAnswer answer;
  answer.runs = runs;
  answer.seed = seed;
  answer.inputs = inputs;
  answer.results = results;
  answer.keep_samples = keep_samples;
  const std::size_t nr = results.size(), ni = inputs.size();
  answer.values.assign(runs * nr, std::nanf(""));
  answer.stop.assign(runs, 0);
  if (keep_samples) answer.drawn.assign(runs * ni, 0);

  // Each block is run by one worker, on its own case, into its own runs of
  // the answer; what stopped them is gathered in the blocks' order after.
  const std::size_t blocks = (runs + kMonteCarloBlock - 1) / kMonteCarloBlock;
  std::vector<BlockStops> block_stops(blocks);
  std::vector<MonteCarloWorker> own(WorkersFor(jobs, blocks), MonteCarloWorker{c, engine, {}});
  const std::size_t workers = own.size();
  for (MonteCarloWorker& w : own) {
    for (const VaryInput& v : inputs) w.cells.push_back(&InputCell(w.c, v.key));
  }
  ForEachTask(workers, blocks, [&](std::size_t worker, std::size_t block) {
    MonteCarloWorker& w = own[worker];
    BlockStops& stops = block_stops[block];
    const ResultReader reader(w.c, results);
    std::mt19937_64 generator = BlockGenerator(seed, block);
    std::vector<Drawer> drawers;
    drawers.reserve(inputs.size());
    for (const VaryInput& v : inputs) drawers.emplace_back(v.dist);
    const std::size_t block_start = block * kMonteCarloBlock;
    const std::size_t block_end = std::min(runs, block_start + kMonteCarloBlock);
    for (std::size_t i = block_start; i < block_end; ++i) {
      for (std::size_t j = 0; j < ni; ++j) {
        // Stored as the case stores every input; a draw beyond single
        // precision becomes infinite and its run stops.
        const float drawn = static_cast<float>(drawers[j](generator));
        *w.cells[j] = drawn;
        if (keep_samples) answer.drawn[i * ni + j] = drawn;
      }
      const std::string error = RunCase(w.c, w.engine).Message();
      if (!error.empty()) {
        auto known = std::find(stops.messages.begin(), stops.messages.end(), error);
        if (known == stops.messages.end()) {
          stops.messages.push_back(error);
          stops.counts.push_back(0);
          known = stops.messages.end() - 1;
        }
        const auto at = static_cast<std::size_t>(known - stops.messages.begin());
        ++stops.counts[at];
        answer.stop[i] = static_cast<std::uint16_t>(at + 1);
        continue;
      }
      for (std::size_t r = 0; r < nr; ++r) answer.values[i * nr + r] = reader[r];
    }
    // Thrown, it keeps the other workers from taking a further block.
    if (block_done && !block_done(block_end - block_start)) throw StudyCancelled();
  });

  // The messages numbered in the order they first came over all the runs.
  for (std::size_t block = 0; block < blocks; ++block) {
    const BlockStops& stops = block_stops[block];
    if (stops.messages.empty()) continue;
    std::vector<std::uint16_t> code;
    for (std::size_t m = 0; m < stops.messages.size(); ++m) {
      const std::string& message = stops.messages[m];
      auto known = std::find(answer.messages.begin(), answer.messages.end(), message);
      if (known == answer.messages.end()) {
        answer.messages.push_back(message);
        known = answer.messages.end() - 1;
      }
      code.push_back(static_cast<std::uint16_t>(known - answer.messages.begin() + 1));
      answer.stopped += stops.counts[m];
      answer.stopped_by[message] += stops.counts[m];
    }
    const std::size_t block_start = block * kMonteCarloBlock;
    const std::size_t block_end = std::min(runs, block_start + kMonteCarloBlock);
    for (std::size_t i = block_start; i < block_end; ++i) {
      if (answer.stop[i] != 0) answer.stop[i] = code[answer.stop[i] - 1];
    }
  }

  answer.stats.resize(nr);
  ForEachTask(WorkersFor(jobs, nr * runs, kFewestStatsValuesPerWorker), nr,
              [&](std::size_t, std::size_t r) { answer.stats[r] = StatsOf(answer, r); });
  return answer;
}

}  // namespace studies
