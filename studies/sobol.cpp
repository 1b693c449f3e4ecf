// Variance-based global sensitivity: Sobol indices by Saltelli's sampling
// scheme and Jansen's estimators, with bootstrap intervals.
#include "studies/sobol.h"

#include <algorithm>
#include <boost/random/sobol.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/shown_text.h"
#include "studies/draws.h"
#include "studies/input_error.h"
#include "studies/jobs.h"

namespace studies {

namespace {

constexpr std::size_t kMaxDimensions = boost::random::default_sobol_table::max_dimension;
constexpr std::size_t kTooMany = std::numeric_limits<std::size_t>::max();

std::size_t Times(std::size_t a, std::size_t b) {
  return b != 0 && a > kTooMany / b ? kTooMany : a * b;
}
std::size_t Plus(std::size_t a, std::size_t b) {
  return a > kTooMany - b ? kTooMany : a + b;
}

// The pairs of `m` inputs.
std::size_t PairsOf(std::size_t m) {
  return m < 2 ? 0 : Times(m, m - 1) / 2;
}

// The runs of one row: A, B, each AB_i and each AB_ij.
std::size_t RunsPerRow(const SobolRequest& request) {
  return Plus(2 + request.inputs.size(), PairsOf(request.second_order.size()));
}

// The generators of the study, each seeded from the seed, its stream and a
// block's number: stream 0 the shift, stream 1 the bootstrap's blocks.
enum class Stream : std::uint32_t { kShift = 0, kBootstrap = 1 };
std::mt19937_64 StreamGenerator(std::uint64_t seed, Stream stream, std::uint64_t block) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(block),
                    static_cast<std::uint32_t>(block >> 32)};
  return std::mt19937_64(seq);
}

// A row in [0, n) from 32 bits: the high half of their product with n
// (n is at most 2^20, so a row's odds differ from 1/n by n 2^-32 at most).
std::uint32_t RowBelow(std::uint32_t bits, std::size_t n) {
  return static_cast<std::uint32_t>((std::uint64_t{bits} * n) >> 32);
}

// The points of rows [first, last) into `out`, row after row. Boost's engine
// starts at the sequence's second point (its first, the origin, left out):
// seeded with s, it gives the point s + 1 next. Row 0 is the origin, so that
// a base of a power of two takes whole nets of the sequence; the shift
// moves it off 0.
void SequencePoints(boost::random::sobol& engine, std::uint64_t first, std::uint64_t last,
                    std::uint64_t* out) {
  const std::size_t dims = engine.dimension();
  std::uint64_t row = first;
  if (row == 0 && row < last) {
    std::fill(out, out + dims, std::uint64_t{0});
    out += dims;
    ++row;
  }
  if (row >= last) return;
  engine.seed(row - 1);
  engine.generate(out, out + (last - row) * dims);
}

// The values of every run, [(row * results + r) * runs per row + run], and
// the places of the estimates in a vector of them: S1 per input, ST per
// input, S2 per pair.
struct RowValues {
  const double* values;
  std::size_t results, per_row, inputs, pairs;
  const double* At(std::size_t row, std::size_t r) const {
    return values + (row * results + r) * per_row;
  }
};

// The estimates of result `r` over `rows` (each taken weights[u] times, once
// each without weights) into `out` (S1, ST, S2), the squares taken about
// `center`. The sums go in the order of the rows. False when V is not above
// 0 (then `out` is left as it is).
bool EstimatesOf(const RowValues& v, std::size_t r, const std::vector<std::uint32_t>& rows,
                 const std::uint32_t* weights, double center,
                 const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                 std::vector<double>& sums, std::span<double> out) {
  const std::size_t k = v.inputs, np = v.pairs;
  // [0, k): ST's, [k, 2k): S1's, [2k, 2k + np): the closed pairs'.
  sums.assign(2 * k + np, 0.0);
  double s1 = 0, s2 = 0, count = 0;
  for (std::size_t u = 0; u < rows.size(); ++u) {
    const double w = weights != nullptr ? weights[u] : 1.0;
    if (w == 0) continue;
    count += w;
    const double* f = v.At(rows[u], r);
    const double fa = f[0], fb = f[1];
    const double da = fa - center, db = fb - center;
    s1 += w * (da + db);
    s2 += w * (da * da + db * db);
    for (std::size_t i = 0; i < k; ++i) {
      const double ta = fa - f[2 + i], tb = fb - f[2 + i];
      sums[i] += w * (ta * ta);
      sums[k + i] += w * (tb * tb);
    }
    for (std::size_t p = 0; p < np; ++p) {
      const double d = fb - f[2 + k + p];
      sums[2 * k + p] += w * (d * d);
    }
  }
  const double m = 2 * count;
  const double variance = (s2 - s1 * s1 / m) / (m - 1);
  if (!(variance > 0) || !std::isfinite(variance)) return false;
  const double scale = 1 / (2 * count * variance);
  for (std::size_t i = 0; i < k; ++i) {
    out[k + i] = sums[i] * scale;
    out[i] = 1 - sums[k + i] * scale;
  }
  for (std::size_t p = 0; p < np; ++p) {
    out[2 * k + p] = 1 - sums[2 * k + p] * scale - out[pairs[p].first] - out[pairs[p].second];
  }
  return true;
}

// The value between neighbours at share `q` of the sorted `values`.
double SortedQuantile(const std::vector<double>& values, double q) {
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto i = static_cast<std::size_t>(pos);
  if (i + 1 >= values.size()) return values.back();
  const double frac = pos - static_cast<double>(i);
  return values[i] + frac * (values[i + 1] - values[i]);
}

// The percentile interval of `replicates` (reordered); NaN when none is
// finite (a resample whose V is 0 gives none).
std::pair<double, double> PercentileInterval(std::vector<double>& replicates) {
  const auto end = std::partition(replicates.begin(), replicates.end(),
                                  [](double x) { return std::isfinite(x); });
  replicates.erase(end, replicates.end());
  if (replicates.empty()) return {std::nan(""), std::nan("")};
  std::sort(replicates.begin(), replicates.end());
  return {SortedQuantile(replicates, (1 - kSobolLevel) / 2),
          SortedQuantile(replicates, (1 + kSobolLevel) / 2)};
}

}  // namespace

void SobolPoint(std::uint64_t row, std::span<std::uint64_t> bits) {
  if (bits.empty() || bits.size() > kMaxDimensions) {
    throw InputError("the sequence has from 1 to " + std::to_string(kMaxDimensions) +
                     " dimensions");
  }
  boost::random::sobol engine(bits.size());
  SequencePoints(engine, row, row + 1, bits.data());
}

std::size_t SobolRuns(const SobolRequest& request) {
  return Times(request.base, RunsPerRow(request));
}

std::size_t SobolBytes(const SobolRequest& request, std::size_t jobs) {
  const std::size_t n = request.base, nr = request.results.size();
  const std::size_t estimates =
      Plus(Times(2, request.inputs.size()), PairsOf(request.second_order.size()));
  // Every run's results (double), each row's mark of a stop and its place
  // among the rows used; the replicates of every estimate; on each worker of
  // the bootstrap, the weights of its resample's rows.
  std::size_t bytes = Times(Times(SobolRuns(request), nr), sizeof(double));
  bytes = Plus(bytes, Times(n, sizeof(std::uint8_t) + sizeof(std::uint32_t)));
  bytes = Plus(bytes, Times(Times(Times(nr, estimates), kSobolBootstrap), sizeof(double)));
  const std::size_t blocks = (kSobolBootstrap + kSobolBootstrapBlock - 1) / kSobolBootstrapBlock;
  return Plus(bytes, Times(Times(WorkersFor(jobs, blocks), n), sizeof(std::uint32_t)));
}

void CheckSobolRequest(const SobolRequest& request) {
  const std::size_t k = request.inputs.size();
  if (k == 0) throw InputError("no inputs to vary");
  if (k > kMaxSobolInputs) {
    throw InputError(std::to_string(k) + " inputs to vary (at most " +
                     std::to_string(kMaxSobolInputs) + ")");
  }
  std::set<std::string> names;
  for (const std::string& name : request.inputs) {
    if (!names.insert(name).second) {
      throw InputError("the input " + format::ShownText(name) + " is named twice");
    }
  }
  if (request.dists.size() != k) {
    throw InputError("one distribution per input (" + std::to_string(k) + " inputs, " +
                     std::to_string(request.dists.size()) + " distributions)");
  }
  for (std::size_t j = 0; j < k; ++j) {
    for (const DistributionForm& form : kDistributionForms) {
      if (form.kind == request.dists[j].kind && request.dists[j].p.size() != form.parameters) {
        throw InputError("the distribution of " + format::ShownText(request.inputs[j]) +
                         ": expected " + std::string(form.usage));
      }
    }
  }
  if (request.results.empty()) throw InputError("no results");
  if (request.base < 2 || request.base > kMaxSobolBase) {
    throw InputError("the base sample must lie between 2 and " + std::to_string(kMaxSobolBase) +
                     " (" + std::to_string(request.base) + " given)");
  }
  std::vector<bool> paired(k, false);
  for (std::size_t place : request.second_order) {
    if (place >= k) {
      throw InputError("second-order input " + std::to_string(place) + " out of range (" +
                       std::to_string(k) + " inputs)");
    }
    if (paired[place]) {
      throw InputError("the second-order input " + format::ShownText(request.inputs[place]) +
                       " is named twice");
    }
    paired[place] = true;
  }
}

SobolAnswer SobolIndices(const ModelMaker& model, const SobolRequest& request, std::size_t jobs,
                         const BlockDone& block_done) {
  CheckSobolRequest(request);
  SobolAnswer answer;
  answer.request = request;
  answer.runs = SobolRuns(request);
  const std::size_t n = request.base, k = request.inputs.size(), nr = request.results.size();
  const std::size_t dims = 2 * k;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t a = 0; a < request.second_order.size(); ++a) {
    for (std::size_t b = a + 1; b < request.second_order.size(); ++b) {
      pairs.emplace_back(request.second_order[a], request.second_order[b]);
    }
  }
  const std::size_t per_row = RunsPerRow(request);

  // The digital shift: one 64-bit value per dimension, XORed into it.
  std::vector<std::uint64_t> shift(dims);
  std::mt19937_64 shift_generator = StreamGenerator(request.seed, Stream::kShift, 0);
  for (std::uint64_t& s : shift) s = shift_generator();
  std::vector<Drawer> drawers;
  drawers.reserve(k);
  for (const Distribution& d : request.dists) drawers.emplace_back(d);

  // Set row by row by the workers below.
  UnsetVector<double> values(answer.runs * nr);
  std::vector<std::uint8_t> row_stopped(n, 0);
  const std::size_t blocks = (n + kSobolBlockRows - 1) / kSobolBlockRows;
  std::vector<std::map<std::string, std::size_t>> block_stops(blocks);
  struct Worker {
    ModelAt at;
    boost::random::sobol engine;
  };
  const std::size_t workers = WorkersFor(jobs, blocks);
  std::vector<Worker> own(workers, Worker{nullptr, boost::random::sobol(dims)});
  ForEachTask(workers, blocks, [&](std::size_t worker, std::size_t block) {
    Worker& w = own[worker];
    if (!w.at) w.at = model();
    const std::size_t first = block * kSobolBlockRows, last = std::min(n, first + kSobolBlockRows);
    std::vector<std::uint64_t> bits((last - first) * dims);
    SequencePoints(w.engine, first, last, bits.data());
    std::vector<double> xa(k), xb(k), x(k), y(nr);
    std::map<std::string, std::size_t>& stops = block_stops[block];
    for (std::size_t row = first; row < last; ++row) {
      const std::uint64_t* point = bits.data() + (row - first) * dims;
      for (std::size_t j = 0; j < k; ++j) {
        xa[j] = drawers[j].At(point[j] ^ shift[j]);
        xb[j] = drawers[j].At(point[k + j] ^ shift[k + j]);
      }
      double* out = values.data() + row * nr * per_row;
      bool stopped = false;
      const auto run = [&](std::size_t at) {
        const std::string error = w.at(x, y);
        if (!error.empty()) {
          ++stops[error];
          stopped = true;
          for (std::size_t r = 0; r < nr; ++r) out[r * per_row + at] = std::nan("");
          return;
        }
        for (std::size_t r = 0; r < nr; ++r) out[r * per_row + at] = y[r];
      };
      x = xb;
      run(1);
      x = xa;
      run(0);
      for (std::size_t i = 0; i < k; ++i) {
        x[i] = xb[i];
        run(2 + i);
        x[i] = xa[i];
      }
      for (std::size_t p = 0; p < pairs.size(); ++p) {
        const auto [i, j] = pairs[p];
        x[i] = xb[i];
        x[j] = xb[j];
        run(2 + k + p);
        x[i] = xa[i];
        x[j] = xa[j];
      }
      row_stopped[row] = stopped ? 1 : 0;
    }
    // Thrown, it keeps the other workers from taking a further block.
    if (block_done && !block_done((last - first) * per_row)) throw StudyCancelled();
  });
  for (const auto& stops : block_stops) {
    for (const auto& [message, count] : stops) {
      answer.stopped += count;
      answer.stopped_by[message] += count;
    }
  }

  // The rows used, in order: those all of whose runs went through.
  std::vector<std::uint32_t> rows;
  for (std::size_t row = 0; row < n; ++row) {
    if (row_stopped[row] == 0) rows.push_back(static_cast<std::uint32_t>(row));
  }
  const std::size_t used = rows.size();
  const RowValues rv{values.data(), nr, per_row, k, pairs.size()};
  const std::size_t estimates = 2 * k + pairs.size();
  const double nan = std::nan("");
  // The point estimates and the centre of each result's squares.
  std::vector<std::vector<double>> point(nr, std::vector<double>(estimates, nan));
  std::vector<bool> estimated(nr, false);
  std::vector<double> centers(nr, 0.0);
  answer.results.resize(nr);
  {
    std::vector<double> sums;
    for (std::size_t r = 0; r < nr; ++r) {
      SobolResult& res = answer.results[r];
      res.rows = used;
      double sum = 0;
      for (std::uint32_t row : rows) {
        const double* f = rv.At(row, r);
        sum += f[0];
        sum += f[1];
      }
      res.mean = used > 0 ? sum / static_cast<double>(2 * used) : nan;
      double squares = 0;
      for (std::uint32_t row : rows) {
        const double* f = rv.At(row, r);
        squares += (f[0] - res.mean) * (f[0] - res.mean);
        squares += (f[1] - res.mean) * (f[1] - res.mean);
      }
      res.variance = used > 0 ? squares / static_cast<double>(2 * used - 1) : nan;
      centers[r] = res.mean;
      if (used >= 2) {
        estimated[r] = EstimatesOf(rv, r, rows, nullptr, res.mean, pairs, sums, point[r]);
      }
    }
  }

  // The bootstrap: the replicates [(r * estimates + e) * kSobolBootstrap + b].
  std::vector<double> replicates(nr * estimates * kSobolBootstrap, nan);
  const bool any = std::find(estimated.begin(), estimated.end(), true) != estimated.end();
  if (any) {
    const std::size_t bblocks = (kSobolBootstrap + kSobolBootstrapBlock - 1) / kSobolBootstrapBlock;
    ForEachTask(WorkersFor(jobs, bblocks), bblocks, [&](std::size_t, std::size_t block) {
      std::mt19937_64 generator = StreamGenerator(request.seed, Stream::kBootstrap, block);
      std::vector<std::uint32_t> weights(used);
      std::vector<double> sums, out(estimates);
      const std::size_t first = block * kSobolBootstrapBlock;
      const std::size_t last = std::min(kSobolBootstrap, first + kSobolBootstrapBlock);
      for (std::size_t b = first; b < last; ++b) {
        std::fill(weights.begin(), weights.end(), 0U);
        // Two rows from each 64 bits.
        for (std::size_t t = 0; t < used; t += 2) {
          const std::uint64_t bits = generator();
          ++weights[RowBelow(static_cast<std::uint32_t>(bits >> 32), used)];
          if (t + 1 < used) ++weights[RowBelow(static_cast<std::uint32_t>(bits), used)];
        }
        for (std::size_t r = 0; r < nr; ++r) {
          if (!estimated[r]) continue;
          std::fill(out.begin(), out.end(), nan);
          EstimatesOf(rv, r, rows, weights.data(), centers[r], pairs, sums, out);
          for (std::size_t e = 0; e < estimates; ++e) {
            replicates[(r * estimates + e) * kSobolBootstrap + b] = out[e];
          }
        }
      }
    });
  }

  std::vector<double> sorted;
  for (std::size_t r = 0; r < nr; ++r) {
    SobolResult& res = answer.results[r];
    std::vector<IndexEstimate> all(estimates, IndexEstimate{nan, nan, nan});
    if (estimated[r]) {
      for (std::size_t e = 0; e < estimates; ++e) {
        const double* from = replicates.data() + (r * estimates + e) * kSobolBootstrap;
        sorted.assign(from, from + kSobolBootstrap);
        const auto [lo, hi] = PercentileInterval(sorted);
        all[e] = IndexEstimate{point[r][e], lo, hi};
      }
    }
    res.first.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
    res.total.assign(all.begin() + static_cast<std::ptrdiff_t>(k),
                     all.begin() + static_cast<std::ptrdiff_t>(2 * k));
    res.second.assign(all.begin() + static_cast<std::ptrdiff_t>(2 * k), all.end());
  }
  return answer;
}

}  // namespace studies
