// Monte Carlo: the case run with inputs drawn from their distributions.
#include "studies/monte_carlo.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "format/float_text.h"
#include "format/shown_text.h"
#include "studies/closure_check.h"
#include "studies/draws.h"
#include "studies/jobs.h"
#include "studies/physical_ranges.h"

namespace studies {

namespace {

// One generator per block, seeded from the seed and the block's number.
std::mt19937_64 BlockGenerator(std::uint64_t seed, std::uint64_t block) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)};
  return std::mt19937_64(seq);
}

// The values of a result at chosen ranks of their order.
struct ValuesAtRanks {
  std::vector<std::size_t> ranks;  // ascending
  std::vector<float> at;           // the value at each rank

  float operator[](std::size_t rank) const {
    const auto it = std::lower_bound(ranks.begin(), ranks.end(), rank);
    return at[static_cast<std::size_t>(it - ranks.begin())];
  }
};

// The values at `ranks` (ascending, each below values.size()) found by
// selection, ordered by operator<: the same values a sort would put there,
// without sorting all. `values` is reordered.
ValuesAtRanks SelectRanks(std::vector<float>& values, std::vector<std::size_t> ranks) {
  ValuesAtRanks found{std::move(ranks), {}};
  found.at.resize(found.ranks.size());
  // Ranks `first` to `last`, all within values [lo, hi): the middle one
  // first, then those below it among the values below, and those above
  // among the values above. A rank at either end of its range is the least
  // or the greatest there.
  const auto select = [&](auto& self, std::size_t lo, std::size_t hi, std::size_t first,
                          std::size_t last) -> void {
    if (first == last) return;
    const std::size_t mid = first + (last - first) / 2;
    const std::size_t rank = found.ranks[mid];
    const auto at = [&](std::size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
    if (rank == lo) {
      std::iter_swap(at(lo), std::min_element(at(lo), at(hi)));
    } else if (rank + 1 == hi) {
      std::iter_swap(at(rank), std::max_element(at(lo), at(hi)));
    } else {
      std::nth_element(at(lo), at(rank), at(hi));
    }
    found.at[mid] = values[rank];
    self(self, lo, rank, first, mid);
    self(self, rank + 1, hi, mid + 1, last);
  };
  select(select, 0, values.size(), 0, found.ranks.size());
  return found;
}

// The rank at or below which the share `q` of `n` values in their order lie.
std::size_t QuantileRank(std::size_t n, double q) {
  return static_cast<std::size_t>(q * static_cast<double>(n - 1));
}

// The value below which a share `q` of the `n` values lie, between
// neighbours in their order linearly.
double Quantile(const ValuesAtRanks& ranked, std::size_t n, double q) {
  const double pos = q * static_cast<double>(n - 1);
  const std::size_t i = QuantileRank(n, q);
  if (i + 1 >= n) return static_cast<double>(ranked[n - 1]);
  const double frac = pos - static_cast<double>(i);
  return static_cast<double>(ranked[i]) +
         frac * (static_cast<double>(ranked[i + 1]) - static_cast<double>(ranked[i]));
}

constexpr double kQuantiles[] = {0.05, 0.50, 0.95};
// The statistics take one worker for each this many values, or more.
constexpr std::size_t kFewestStatsValuesPerWorker = 1 << 15;

// The ranks the statistics of `n` values read: the ends, and the two
// neighbours of each quantile.
std::vector<std::size_t> StatisticRanks(std::size_t n) {
  std::vector<std::size_t> ranks = {0, n - 1};
  for (double q : kQuantiles) {
    const std::size_t i = QuantileRank(n, q);
    ranks.push_back(i);
    if (i + 1 < n) ranks.push_back(i + 1);
  }
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  return ranks;
}

// The statistics of `n` values from their sum, the sum of their squared
// distances from the mean, and the values at their StatisticRanks.
void FillStats(ResultStats& s, std::size_t n, double sum, double squares,
               const ValuesAtRanks& ranked) {
  s.runs = n;
  if (n == 0) {
    s.mean = s.sd = s.min = s.max = s.p5 = s.p50 = s.p95 = std::nan("");
    return;
  }
  s.mean = sum / static_cast<double>(n);
  s.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
  s.min = static_cast<double>(ranked[0]);
  s.max = static_cast<double>(ranked[n - 1]);
  s.p5 = Quantile(ranked, n, kQuantiles[0]);
  s.p50 = Quantile(ranked, n, kQuantiles[1]);
  s.p95 = Quantile(ranked, n, kQuantiles[2]);
}

// The statistics of result `r` of the `n` runs that went through, on one
// thread, the values copied and selected: the way for values whose order
// operator< and the order keys below do not agree on (NaN, or zeros of both
// signs), so that they come out as they always did.
ResultStats SerialStatsOf(const MonteCarloAnswer& answer, std::size_t r, std::size_t n) {
  const std::size_t nr = answer.results.size();
  std::vector<float> values;
  values.reserve(n);
  double sum = 0;
  for (std::size_t i = 0; i < answer.runs; ++i) {
    if (answer.stop[i] != 0) continue;
    const float v = answer.values[i * nr + r];
    values.push_back(v);
    sum += static_cast<double>(v);
  }
  ResultStats s;
  if (n == 0) {
    FillStats(s, 0, 0, 0, {});
    return s;
  }
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (float v : values) {
    const double d = static_cast<double>(v) - mean;
    squares += d * d;
  }
  FillStats(s, n, sum, squares, SelectRanks(values, StatisticRanks(n)));
  return s;
}

// --- The statistics on several workers --------------------------------------
//
// The sums go in the order of the runs, as one thread adds them, so that the
// mean and the standard deviation are the same bits for any number of
// workers. A sum of floats whose terms and partial sums are all multiples of
// the smallest unit in the last place among them, and below 2^53 of those
// units, has every partial sum exact in double, whatever their grouping:
// such a sum is shared among the workers; any other is added by one worker
// in order. The sum of squares is always added in order, beside the rest.
//
// The values at the ranks are found by radix selection on keys that order
// the floats as operator< does (but for zeros of both signs and NaN, which
// take the serial way): the count of values by the top digit of their key,
// then among the values of the top digits holding a rank, by the next digit,
// and so on. Counts are the same in any grouping.

// A float's order key: one key is below another when the float is below
// the other's; -0 is below +0, and NaN beyond the infinities.
std::uint32_t OrderKey(float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  return (u & 0x8000'0000U) != 0 ? ~u : u | 0x8000'0000U;
}
float OfOrderKey(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x8000'0000U) != 0 ? key & 0x7fff'ffffU : ~key);
}

// The digits of a key, from the top: 11, 11 and 10 bits.
constexpr std::size_t kDigits = 3;
constexpr int kDigitShift[kDigits] = {21, 10, 0};
constexpr std::uint32_t kDigitValues[kDigits] = {1U << 11, 1U << 11, 1U << 10};
std::uint32_t DigitOf(std::uint32_t key, std::size_t d) {
  return (key >> kDigitShift[d]) & (kDigitValues[d] - 1);
}
// The most distinct prefixes a result's ranks can fall in: one per rank.
constexpr std::size_t kMostRanks = 2 + 2 * std::size(kQuantiles);

// The bytes of the counts of each result: of its top digit on each worker
// of the runs, of the next digit within each prefix of its ranks (at most)
// on each worker of the statistics.
constexpr std::size_t kTopCountBytes = kDigitValues[0] * sizeof(std::uint32_t);
constexpr std::size_t kNextCountBytes = kMostRanks * kDigitValues[1] * sizeof(std::uint32_t);

// What a worker counts of one result over the runs it was given.
struct ResultTally {
  std::vector<std::uint32_t> counts;  // [top digit]
  double sum = 0;                     // exact, and then the sum in order, when shared
  int lowest_bit = std::numeric_limits<int>::max();   // of the units in the last place
  int highest_bit = std::numeric_limits<int>::min();  // of the leading digits
  bool plus_zero = false, minus_zero = false, infinite = false, nan = false;
};

// The counts of the top digits of the results of the runs that went
// through, and what tells whether their sums may be shared: gathered by each
// worker of the runs as it goes (TallyRuns), or all at once (TallyAll).
class RunsTally {
 public:
  RunsTally(std::size_t results, std::size_t workers)
      : results_(results), tallies_(workers * results), ran_(workers, 0) {
    for (ResultTally& t : tallies_) t.counts.assign(kDigitValues[0], 0);
  }

  std::size_t workers() const { return ran_.size(); }
  const ResultTally& Of(std::size_t worker, std::size_t r) const {
    return tallies_[worker * results_ + r];
  }
  std::size_t Ran(std::size_t worker) const { return ran_[worker]; }

  // Tallies runs [lo, hi) of `a` as worker `worker`.
  void TallyRuns(const MonteCarloAnswer& a, std::size_t worker, std::size_t lo, std::size_t hi) {
    const std::size_t nr = results_;
    for (std::size_t i = lo; i < hi; ++i) ran_[worker] += a.stop[i] == 0 ? 1 : 0;
    for (std::size_t r = 0; r < nr; ++r) {
      ResultTally& t = tallies_[worker * nr + r];
      std::uint32_t* counts = t.counts.data();
      double sum = t.sum;
      int lowest = t.lowest_bit, highest = t.highest_bit;
      bool plus_zero = t.plus_zero, minus_zero = t.minus_zero, infinite = t.infinite, nan = t.nan;
      for (std::size_t i = lo; i < hi; ++i) {
        if (a.stop[i] != 0) continue;
        const float v = a.values[i * nr + r];
        ++counts[OrderKey(v) >> kDigitShift[0]];
        sum += static_cast<double>(v);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        const std::uint32_t magnitude = bits & 0x7fff'ffffU;
        const std::uint32_t exponent = magnitude >> 23;
        if (magnitude == 0) {
          ((bits >> 31) != 0 ? minus_zero : plus_zero) = true;
        } else if (exponent == 0xff) {
          ((magnitude & 0x7f'ffffU) != 0 ? nan : infinite) = true;
        } else {
          // v = significand 2^unit; subnormals have no hidden bit.
          const std::uint32_t significand =
              exponent == 0 ? magnitude : (magnitude & 0x7f'ffffU) | 0x80'0000U;
          const int unit = exponent == 0 ? -149 : static_cast<int>(exponent) - 150;
          lowest = std::min(lowest, unit + static_cast<int>(std::countr_zero(significand)));
          highest = std::max(highest, unit + static_cast<int>(std::bit_width(significand)) - 1);
        }
      }
      t.sum = sum;
      t.lowest_bit = lowest;
      t.highest_bit = highest;
      t.plus_zero = plus_zero;
      t.minus_zero = minus_zero;
      t.infinite = infinite;
      t.nan = nan;
    }
  }

  // Tallies every run of `a`, its runs shared among the workers.
  void TallyAll(const MonteCarloAnswer& a) {
    constexpr std::size_t kRangeRuns = kMonteCarloBlock;
    ForEachTask(workers(), (a.runs + kRangeRuns - 1) / kRangeRuns,
                [&](std::size_t w, std::size_t range) {
                  const std::size_t lo = range * kRangeRuns;
                  TallyRuns(a, w, lo, std::min(a.runs, lo + kRangeRuns));
                });
  }

 private:
  std::size_t results_;
  std::vector<ResultTally> tallies_;  // [worker * results + r]
  std::vector<std::size_t> ran_;      // [worker]: runs that went through
};

// The ranks of one result still to find, at one digit: each rank's prefix
// (its key's digits above this one) and its rank among the values of that
// prefix; and the distinct prefixes, each with its count of the values by
// this digit.
struct RankSearch {
  std::vector<std::size_t> ranks;       // ascending
  std::vector<std::uint32_t> keys;      // each rank's key, as far as found
  std::vector<std::size_t> within;      // each rank's rank among its prefix's values
  std::vector<std::uint32_t> prefixes;  // distinct, ascending
  // Where the prefixes of each top digit start in `prefixes`, from 1; 0: none.
  std::vector<std::uint8_t> first_of_top;

  // Sets the distinct prefixes of the ranks at digit `d` (d >= 1).
  void FindPrefixes(std::size_t d) {
    prefixes.clear();
    for (const std::uint32_t key : keys) {
      const std::uint32_t prefix = key >> kDigitShift[d - 1];
      if (prefixes.empty() || prefixes.back() != prefix) prefixes.push_back(prefix);
    }
    first_of_top.assign(kDigitValues[0], 0);
    for (std::size_t p = prefixes.size(); p-- > 0;) {
      const std::uint32_t top = prefixes[p] >> (kDigitShift[0] - kDigitShift[d - 1]);
      first_of_top[top] = static_cast<std::uint8_t>(p + 1);
    }
  }

  // The place in `prefixes` of the prefix of `key` at digit `d`, or -1.
  std::ptrdiff_t PrefixOf(std::uint32_t key, std::size_t d) const {
    const std::uint32_t top = key >> kDigitShift[0];
    std::size_t p = first_of_top[top];
    if (p-- == 0) return -1;
    const std::uint32_t prefix = key >> kDigitShift[d - 1];
    for (; p < prefixes.size() && (prefixes[p] >> (kDigitShift[0] - kDigitShift[d - 1])) == top;
         ++p) {
      if (prefixes[p] == prefix) return static_cast<std::ptrdiff_t>(p);
    }
    return -1;
  }

  // Takes digit `d` of every rank from `counts`, the counts of the values
  // of each prefix by that digit ([prefix][digit]).
  void TakeDigit(std::size_t d, const std::vector<std::size_t>& counts) {
    const std::size_t digits = kDigitValues[d];
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      std::size_t p = 0;
      if (d > 0) {
        p = static_cast<std::size_t>(
            std::lower_bound(prefixes.begin(), prefixes.end(), keys[k] >> kDigitShift[d - 1]) -
            prefixes.begin());
      }
      std::size_t below = 0, digit = 0;
      for (; digit + 1 < digits; ++digit) {
        const std::size_t here = counts[p * digits + digit];
        if (within[k] < below + here) break;
        below += here;
      }
      within[k] -= below;
      keys[k] |= static_cast<std::uint32_t>(digit) << kDigitShift[d];
    }
  }
};

// The statistics of every result of `answer` on up to `jobs` workers, from
// the tally of its runs. Its work comes in three steps, each a list of
// tasks the workers take in turn: each result's top digit and how its sums
// go; then each result's sums in order (or its whole statistics when it
// takes the serial way), beside the counts of the second digit in ranges of
// runs; then the counts of the third digit. A task of a step waits until the
// tasks of the step before that it needs are done, the sums in order
// excepted: they go on beside both later steps.
class ParallelStats {
 public:
  ParallelStats(const MonteCarloAnswer& answer, std::size_t jobs, const RunsTally& tally)
      : a_(answer),
        tally_(tally),
        nr_(answer.results.size()),
        workers_(WorkersFor(jobs, answer.runs * nr_, kFewestStatsValuesPerWorker)),
        range_runs_(
            std::max(kFewestRangeRuns, (answer.runs + kRangesPerWorker * workers_ - 1) /
                                           std::max<std::size_t>(kRangesPerWorker * workers_, 1))),
        ranges_((answer.runs + range_runs_ - 1) / range_runs_),
        result_(nr_),
        counts_(workers_) {}

  std::vector<ResultStats> Work() {
    if (nr_ == 0) return {};
    // The tasks: [0, nr) each result's start; [nr, 2 nr) its sums in
    // order; then the ranges of the second digit, then of the third.
    const std::size_t starts = nr_, sums = 2 * nr_, seconds = sums + ranges_,
                      tasks = seconds + ranges_;
    std::atomic<std::size_t> next{0};
    RunWorkers(workers_, [&](std::size_t w) {
      try {
        for (;;) {
          const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
          if (task >= tasks) return;
          if (task < starts) {
            BeginResult(task);
            Done(0, nr_, [&] { Prepare(1); });
          } else if (task < sums) {
            if (!WaitFor(0)) return;
            SumsInOrder(task - starts);
          } else if (task < seconds) {
            if (!WaitFor(0)) return;
            CountRange(w, task - sums, 1);
            Done(1, ranges_, [&] {
              for (std::size_t r = 0; r < nr_; ++r) TakeDigit(r, 1);
              Prepare(2);
            });
          } else {
            if (!WaitFor(1)) return;
            CountRange(w, task - seconds, 2);
          }
        }
      } catch (...) {
        Fail();  // the others waiting for a step end too
        throw;
      }
    });
    std::vector<ResultStats> stats(nr_);
    for (std::size_t r = 0; r < nr_; ++r) {
      TakeDigit(r, 2);
      stats[r] = Finish(r);
    }
    return stats;
  }

 private:
  // A worker's range of runs is at least this long; each worker takes
  // several ranges.
  static constexpr std::size_t kFewestRangeRuns = kMonteCarloBlock;
  static constexpr std::size_t kRangesPerWorker = 4;

  struct ResultState {
    std::size_t n = 0;
    bool serial = false;      // NaN, or zeros of both signs
    bool shared_sum = false;  // the sum is exact in any grouping
    double sum = 0, squares = 0;
    RankSearch search;
    std::size_t offset = 0;  // of its counts among those of every result
    ResultStats serial_stats;
  };

  const float* Row(std::size_t i) const { return a_.values.data() + i * nr_; }

  // One more task of step `step` done, of `of`: the last one calls `then`
  // and lets the tasks of the next step go.
  template <typename Then>
  void Done(std::size_t step, std::size_t of, const Then& then) {
    if (done_[step].fetch_add(1) + 1 != of) return;
    then();
    {
      const std::lock_guard lock(mutex_);
      open_[step] = true;
    }
    opened_.notify_all();
  }
  void Fail() {
    {
      const std::lock_guard lock(mutex_);
      failed_ = true;
    }
    opened_.notify_all();
  }
  // Waits until step `step` is done; false when a task failed.
  bool WaitFor(std::size_t step) {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_[step] || failed_; });
    return !failed_;
  }

  void BeginResult(std::size_t r) {
    ResultState& st = result_[r];
    std::vector<std::size_t> counts(kDigitValues[0], 0);
    ResultTally all;
    std::size_t n = 0;
    for (std::size_t w = 0; w < tally_.workers(); ++w) {
      const ResultTally& t = tally_.Of(w, r);
      n += tally_.Ran(w);
      for (std::size_t b = 0; b < counts.size(); ++b) counts[b] += t.counts[b];
      all.sum += t.sum;
      all.lowest_bit = std::min(all.lowest_bit, t.lowest_bit);
      all.highest_bit = std::max(all.highest_bit, t.highest_bit);
      all.plus_zero = all.plus_zero || t.plus_zero;
      all.minus_zero = all.minus_zero || t.minus_zero;
      all.infinite = all.infinite || t.infinite;
      all.nan = all.nan || t.nan;
    }
    st.n = n;
    st.serial = all.nan || (all.plus_zero && all.minus_zero);
    // Every partial sum is below n 2^(highest + 1) <= 2^(lowest + 53).
    st.shared_sum =
        !st.serial && !all.infinite &&
        (all.lowest_bit == std::numeric_limits<int>::max() ||
         static_cast<int>(std::bit_width(n)) + all.highest_bit + 1 <= all.lowest_bit + 53);
    if (st.shared_sum) st.sum = all.sum;
    if (st.serial || n == 0) return;
    RankSearch& search = st.search;
    search.ranks = StatisticRanks(n);
    search.keys.assign(search.ranks.size(), 0);
    search.within = search.ranks;
    search.TakeDigit(0, counts);
  }

  // Sets every result's prefixes at digit `d` and its place among the
  // counts, and each worker's room for them.
  void Prepare(std::size_t d) {
    std::size_t size = 0;
    for (ResultState& st : result_) {
      st.offset = size;
      if (st.serial || st.n == 0) continue;
      st.search.FindPrefixes(d);
      size += st.search.prefixes.size() * kDigitValues[d];
    }
    for (std::vector<std::uint32_t>& c : counts_) c.assign(size, 0);
  }

  // The sums of result r that go in order, or its whole statistics when it
  // takes the serial way.
  void SumsInOrder(std::size_t r) {
    ResultState& st = result_[r];
    if (st.serial) {
      st.serial_stats = SerialStatsOf(a_, r, st.n);
      return;
    }
    if (st.n == 0) return;
    if (!st.shared_sum) {
      double sum = 0;
      for (std::size_t i = 0; i < a_.runs; ++i) {
        if (a_.stop[i] == 0) sum += static_cast<double>(Row(i)[r]);
      }
      st.sum = sum;
    }
    const double mean = st.sum / static_cast<double>(st.n);
    double squares = 0;
    for (std::size_t i = 0; i < a_.runs; ++i) {
      if (a_.stop[i] != 0) continue;
      const double d = static_cast<double>(Row(i)[r]) - mean;
      squares += d * d;
    }
    st.squares = squares;
  }

  void CountRange(std::size_t w, std::size_t range, std::size_t d) {
    const std::size_t lo = range * range_runs_, hi = std::min(a_.runs, lo + range_runs_);
    std::uint32_t* counts = counts_[w].data();
    for (std::size_t r = 0; r < nr_; ++r) {
      const ResultState& st = result_[r];
      if (st.serial || st.n == 0) continue;
      std::uint32_t* mine = counts + st.offset;
      for (std::size_t i = lo; i < hi; ++i) {
        if (a_.stop[i] != 0) continue;
        const std::uint32_t key = OrderKey(Row(i)[r]);
        const std::ptrdiff_t p = st.search.PrefixOf(key, d);
        if (p >= 0) ++mine[static_cast<std::size_t>(p) * kDigitValues[d] + DigitOf(key, d)];
      }
    }
  }

  void TakeDigit(std::size_t r, std::size_t d) {
    ResultState& st = result_[r];
    if (st.serial || st.n == 0) return;
    const std::size_t size = st.search.prefixes.size() * kDigitValues[d];
    std::vector<std::size_t> counts(size, 0);
    for (const std::vector<std::uint32_t>& c : counts_) {
      for (std::size_t k = 0; k < size; ++k) counts[k] += c[st.offset + k];
    }
    st.search.TakeDigit(d, counts);
  }

  ResultStats Finish(std::size_t r) const {
    const ResultState& st = result_[r];
    if (st.serial) return st.serial_stats;
    ValuesAtRanks ranked{st.search.ranks, {}};
    for (const std::uint32_t key : st.search.keys) ranked.at.push_back(OfOrderKey(key));
    ResultStats s;
    FillStats(s, st.n, st.sum, st.squares, ranked);
    return s;
  }

  const MonteCarloAnswer& a_;
  const RunsTally& tally_;
  const std::size_t nr_;
  const std::size_t workers_;
  const std::size_t range_runs_;
  const std::size_t ranges_;
  std::vector<ResultState> result_;
  std::vector<std::vector<std::uint32_t>> counts_;  // [worker]: every result's prefixes' counts

  std::atomic<std::size_t> done_[2] = {0, 0};  // tasks done of the first two steps
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_[2] = {false, false};  // the steps done
  bool failed_ = false;
};

// A histogram counts runs in ranges of this many, a worker for every few.
constexpr std::size_t kHistogramRangeRuns = 1 << 16;
constexpr std::size_t kHistogramRangesPerWorker = 2;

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
  // The block's runs that went through with a result that cannot be, and
  // its draws of each input outside the input's range.
  std::size_t impossible = 0;
  std::vector<std::size_t> out_of_range;
};

}  // namespace

Histogram HistogramOf(const MonteCarloAnswer& a, std::size_t r, std::size_t bins) {
  const ResultStats& st = a.stats[r];
  const std::size_t nr = a.results.size();
  Histogram h;
  h.from = st.min;
  h.width = st.max > st.min ? (st.max - st.min) / static_cast<double>(bins) : 1;
  h.counts.assign(bins, 0);
  // Counted in ranges of runs, on as many workers as the runs were.
  const std::size_t ranges = (a.runs + kHistogramRangeRuns - 1) / kHistogramRangeRuns;
  std::vector<std::vector<std::size_t>> counts(
      WorkersFor(a.jobs, ranges, kHistogramRangesPerWorker), std::vector<std::size_t>(bins, 0));
  ForEachTask(counts.size(), ranges, [&](std::size_t w, std::size_t range) {
    std::vector<std::size_t>& mine = counts[w];
    const std::size_t lo = range * kHistogramRangeRuns;
    const std::size_t hi = std::min(a.runs, lo + kHistogramRangeRuns);
    for (std::size_t i = lo; i < hi; ++i) {
      if (a.stop[i] != 0) continue;
      const double v = static_cast<double>(a.values[i * nr + r]);
      auto bin = static_cast<std::size_t>((v - st.min) / h.width);
      mine[std::min(bin, bins - 1)]++;
    }
  });
  for (const std::vector<std::size_t>& mine : counts) {
    for (std::size_t b = 0; b < bins; ++b) h.counts[b] += mine[b];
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

namespace {

// Rooms of this size or more are aligned to whole large pages, and asked to
// be made of them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void* AllocateRunRoom(std::size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  void* room = ::operator new (bytes, std::align_val_t{kLargePage});
#ifdef MADV_HUGEPAGE
  // Only a wish: without large pages the room is made of small ones.
  ::madvise(room, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
  return room;
}

void FreeRunRoom(void* room, std::size_t bytes) noexcept {
  if (bytes < kLargePage) {
    ::operator delete(room);
  } else {
    ::operator delete (room, std::align_val_t{kLargePage});
  }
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
  std::size_t bytes = times(times(runs, results), sizeof(float));
  bytes = plus(bytes, times(runs, sizeof(std::uint16_t)));
  if (keep_samples) bytes = plus(bytes, times(times(runs, inputs), sizeof(float)));
  if (results == 0) return bytes;
  // As MonteCarlo shares out the runs and StatsOfRuns the statistics.
  const std::size_t run_workers =
      WorkersFor(jobs, runs / kMonteCarloBlock + (runs % kMonteCarloBlock != 0 ? 1 : 0));
  const std::size_t stats_workers =
      WorkersFor(jobs, times(runs, results), kFewestStatsValuesPerWorker);
  bytes = plus(bytes, times(times(run_workers, results), kTopCountBytes));
  bytes = plus(bytes, times(times(stats_workers, results), kNextCountBytes));
  return plus(bytes, times(times(std::min(stats_workers, results), runs), sizeof(float)));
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
  answer.jobs = std::max<std::size_t>(jobs, 1);
  const std::size_t nr = results.size(), ni = inputs.size();
  // Set run by run by the workers below.
  answer.values.resize(runs * nr);
  answer.stop.resize(runs);
  if (keep_samples) answer.drawn.resize(runs * ni);

  // Each block is run by one worker, on its own case, into its own runs of
  // the answer; what stopped them is gathered in the blocks' order after.
  const std::size_t blocks = (runs + kMonteCarloBlock - 1) / kMonteCarloBlock;
  std::vector<BlockStops> block_stops(blocks);
  std::vector<MonteCarloWorker> own(WorkersFor(jobs, blocks), MonteCarloWorker{c, engine, {}});
  const std::size_t workers = own.size();
  for (MonteCarloWorker& w : own) {
    for (const VaryInput& v : inputs) w.cells.push_back(&InputCell(w.c, v.key));
  }
  std::vector<InputRange> ranges;
  ranges.reserve(ni);
  for (const VaryInput& v : inputs) ranges.push_back(RangeOf(v.key));
  // Each worker tallies its runs for the statistics as it goes.
  RunsTally tally(nr, workers);
  const auto block_runs = [runs](std::size_t block) {
    const std::size_t start = block * kMonteCarloBlock;
    return std::pair{start, std::min(runs, start + kMonteCarloBlock)};
  };
  ForEachTask(workers, blocks, [&](std::size_t worker, std::size_t block) {
    MonteCarloWorker& w = own[worker];
    BlockStops& stops = block_stops[block];
    const ResultReader reader(w.c, results);
    std::mt19937_64 generator = BlockGenerator(seed, block);
    std::vector<Drawer> drawers;
    drawers.reserve(inputs.size());
    for (const VaryInput& v : inputs) drawers.emplace_back(v.dist);
    const auto [block_start, block_end] = block_runs(block);
    stops.out_of_range.assign(ni, 0);
    for (std::size_t i = block_start; i < block_end; ++i) {
      for (std::size_t j = 0; j < ni; ++j) {
        // Stored as the case stores every input; a draw beyond single
        // precision becomes infinite and its run stops.
        const float drawn = static_cast<float>(drawers[j](generator));
        *w.cells[j] = drawn;
        if (!ranges[j].Holds(drawn)) ++stops.out_of_range[j];
        if (keep_samples) answer.drawn[i * ni + j] = drawn;
      }
      const std::string error = RunCase(w.c, w.engine).Message();
      float* values = answer.values.data() + i * nr;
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
        std::fill(values, values + nr, std::nanf(""));
        continue;
      }
      answer.stop[i] = 0;
      for (std::size_t r = 0; r < nr; ++r) values[r] = reader[r];
      if (HasImpossibleResult(w.c)) ++stops.impossible;
    }
    tally.TallyRuns(answer, worker, block_start, block_end);
    // Thrown, it keeps the other workers from taking a further block.
    if (block_done && !block_done(block_end - block_start)) throw StudyCancelled();
  });

  // The messages numbered in the order they first came over all the runs;
  // then each block's stop codes numbered so, the blocks shared out.
  std::vector<std::vector<std::uint16_t>> codes(blocks);
  answer.out_of_range.assign(ni, 0);
  for (std::size_t block = 0; block < blocks; ++block) {
    const BlockStops& stops = block_stops[block];
    answer.impossible_runs += stops.impossible;
    for (std::size_t j = 0; j < stops.out_of_range.size(); ++j) {
      answer.out_of_range[j] += stops.out_of_range[j];
    }
    for (std::size_t m = 0; m < stops.messages.size(); ++m) {
      const std::string& message = stops.messages[m];
      auto known = std::find(answer.messages.begin(), answer.messages.end(), message);
      if (known == answer.messages.end()) {
        answer.messages.push_back(message);
        known = answer.messages.end() - 1;
      }
      codes[block].push_back(static_cast<std::uint16_t>(known - answer.messages.begin() + 1));
      answer.stopped += stops.counts[m];
      answer.stopped_by[message] += stops.counts[m];
    }
  }
  ForEachTask(WorkersFor(jobs, answer.stopped, kMonteCarloBlock), blocks,
              [&](std::size_t, std::size_t block) {
                const std::vector<std::uint16_t>& code = codes[block];
                if (code.empty()) return;
                const auto [block_start, block_end] = block_runs(block);
                for (std::size_t i = block_start; i < block_end; ++i) {
                  if (answer.stop[i] != 0) answer.stop[i] = code[answer.stop[i] - 1];
                }
              });

  answer.stats = ParallelStats(answer, jobs, tally).Work();
  return answer;
}

std::vector<ResultStats> StatsOfRuns(const MonteCarloAnswer& answer, std::size_t jobs) {
  RunsTally tally(answer.results.size(), WorkersFor(jobs, answer.runs, kMonteCarloBlock));
  tally.TallyAll(answer);
  return ParallelStats(answer, jobs, tally).Work();
}

}  // namespace studies
