// Monte Carlo: the case run with inputs drawn from their distributions.
#include <algorithm>
#include <cmath>
#include <random>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "tambro-report/float_text.h"
#include "tambro-report/studies.h"

namespace tambro_report {

namespace {

constexpr std::size_t kShownOption = 40;

struct DistributionForm {
  std::string_view name;
  Distribution::Kind kind;
  std::size_t parameters;
  std::string_view usage;
};
// The rows must stand in the order of Kind's values, because Distribution::Text uses the kind as
// an index here.
constexpr DistributionForm kForms[] = {
    {"normal", Distribution::Kind::kNormal, 2, "normal(MEAN,SD)"},
    {"uniform", Distribution::Kind::kUniform, 2, "uniform(LO,HI)"},
    {"triangular", Distribution::Kind::kTriangular, 3, "triangular(LO,MODE,HI)"},
    {"lognormal", Distribution::Kind::kLognormal, 2, "lognormal(MU,SIGMA)"},
};

std::string Forms() {
  std::string out;
  for (const DistributionForm& f : kForms) out += (out.empty() ? "" : ", ") + std::string(f.usage);
  return out;
}

// One generator per block, seeded from the seed and the block's number.
std::mt19937_64 BlockGenerator(std::uint64_t seed, std::uint64_t block) {
  // seed_seq works on 32-bit words, so both numbers go in as two halves; dropping the high ones
  // would give seeds that differ only there the same draws. A block's draws depend on no earlier
  // block.
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)};
  return std::mt19937_64(seq);
}

// A drawer for one distribution, made once per block.
class Drawer {
 public:
  // Reads p[0] and p[1], or three values for the triangular form, without a check: ParseVaryInput
  // has already matched their number to the kind.
  explicit Drawer(const Distribution& d) : kind_(d.kind) {
    const std::vector<double>& p = d.p;
    switch (kind_) {
      case Distribution::Kind::kNormal:
        normal_ = std::normal_distribution<double>(p[0], p[1]);
        break;
      case Distribution::Kind::kUniform:
        uniform_ = std::uniform_real_distribution<double>(p[0], p[1]);
        break;
      case Distribution::Kind::kTriangular: {
        const double x[] = {p[0], p[1], p[2]};
        // Densities at LO, MODE and HI, with straight lines between them. The distribution scales
        // the area to 1 itself, so the peak's height of 1 is only relative.
        const double w[] = {0, 1, 0};
        triangular_ =
            std::piecewise_linear_distribution<double>(std::begin(x), std::end(x), std::begin(w));
        break;
      }
      case Distribution::Kind::kLognormal:
        lognormal_ = std::lognormal_distribution<double>(p[0], p[1]);
        break;
    }
  }
  // Not const, since a standard distribution may keep state between draws, as a normal one often
  // does with a spare value.
  double operator()(std::mt19937_64& g) {
    switch (kind_) {
      case Distribution::Kind::kNormal:
        return normal_(g);
      case Distribution::Kind::kUniform:
        return uniform_(g);
      case Distribution::Kind::kTriangular:
        return triangular_(g);
      case Distribution::Kind::kLognormal:
        break;
    }
    return lognormal_(g);
  }

 private:
  Distribution::Kind kind_;
  std::normal_distribution<double> normal_;
  std::uniform_real_distribution<double> uniform_;
  std::piecewise_linear_distribution<double> triangular_;
  std::lognormal_distribution<double> lognormal_;
};

// The value below which a share `q` of the sorted values lie, between
// neighbours linearly.
double Quantile(const std::vector<float>& sorted, double q) {
  if (sorted.empty()) return std::nan("");
  // The position counts from 0 to size - 1: for 10, 20, 30, 40, 50 and q = 0.05 it is 0.2, which
  // gives 10 + 0.2 * 10 = 12.
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto i = static_cast<std::size_t>(pos);
  // Position on the last value, as with q = 1 or a single value: there is no right neighbour to
  // read.
  if (i + 1 >= sorted.size()) return sorted.back();
  const double frac = pos - static_cast<double>(i);
  return sorted[i] + frac * (static_cast<double>(sorted[i + 1]) - sorted[i]);
}

}  // namespace

std::string Distribution::Text() const {
  std::string out(kForms[static_cast<int>(kind)].name);
  out += '(';
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i > 0) out += ',';
    // Rounded to single precision first, so 0.1 prints as "0.1", but digits a float cannot hold
    // are lost from the text.
    out += FloatText(static_cast<float>(p[i]));
  }
  return out + ')';
}

VaryInput ParseVaryInput(std::string_view text) {
  const std::string what = "--vary " + format::ShownText(text, kShownOption);
  const std::size_t equals = text.find('=');
  // Searched from the equals sign on, so a parenthesis within KEY is not taken for the start of
  // the parameters.
  const std::size_t open = text.find('(', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || open == std::string_view::npos || !text.ends_with(')')) {
    throw UsageError(what + ": expected KEY=DIST, DIST one of " + Forms());
  }
  VaryInput v;
  v.key = ParseKey(text.substr(0, equals), what);
  const std::string_view name = text.substr(equals + 1, open - equals - 1);
  const DistributionForm* form = nullptr;
  for (const DistributionForm& f : kForms) {
    if (f.name == name) form = &f;
  }
  if (form == nullptr) {
    throw UsageError(what + ": unknown distribution \"" + format::ShownText(name) + "\" (one of " +
                     Forms() + ")");
  }
  v.dist.kind = form->kind;
  // For "k=normal(5,2)", `equals` is 1, `open` is 8 and the size 13: the name is the 6 characters
  // from 2, the parameters the 3 from 9, "5,2". The closing parenthesis checked above keeps the
  // length from going below 0.
  std::string_view args = text.substr(open + 1, text.size() - open - 2);
  for (;;) {
    const std::size_t comma = args.find(',');
    const std::string_view arg = args.substr(0, comma);
    const std::optional<double> n = format::ParseNumberField(arg);
    if (!n || !std::isfinite(*n)) {
      throw UsageError(what + ": \"" + format::ShownText(arg) + "\" is not a number");
    }
    v.dist.p.push_back(*n);
    if (comma == std::string_view::npos) break;
    args.remove_prefix(comma + 1);
  }
  // Must come before the range checks, which index p by the kind's own count.
  if (v.dist.p.size() != form->parameters) {
    throw UsageError(what + ": expected " + std::string(form->usage));
  }
  const std::vector<double>& p = v.dist.p;
  switch (v.dist.kind) {
    case Distribution::Kind::kNormal:
    case Distribution::Kind::kLognormal:
      if (!(p[1] > 0)) throw UsageError(what + ": the spread must be above 0");
      break;
    case Distribution::Kind::kUniform:
      if (!(p[0] < p[1])) throw UsageError(what + ": LO must be below HI");
      break;
    case Distribution::Kind::kTriangular:
      if (!(p[0] <= p[1] && p[1] <= p[2] && p[0] < p[2])) {
        throw UsageError(what + ": expected LO <= MODE <= HI and LO < HI");
      }
      break;
  }
  return v;
}

// Runs the blocks in order on the one engine, then works out the statistics from the stored
// values. `values` and `drawn` hold one row per run: with 3 results, result 1 of run 2 is at 2 * 3
// + 1 = 7.
MonteCarloAnswer MonteCarlo(const casedata::Case& c, Engine& engine, std::size_t runs,
                            std::uint64_t seed, const std::vector<VaryInput>& inputs,
                            const std::vector<const ResultName*>& results, bool keep_samples) {
  MonteCarloAnswer answer;
  answer.runs = runs;
  answer.seed = seed;
  answer.inputs = inputs;
  answer.results = results;
  answer.keep_samples = keep_samples;
  const std::size_t nr = results.size(), ni = inputs.size();
  // A stopped run never writes its row, so its values stay NaN.
  answer.values.assign(runs * nr, std::nanf(""));
  answer.stop.assign(runs, 0);
  if (keep_samples) answer.drawn.assign(runs * ni, 0);

  casedata::Case run = c;
  std::vector<float*> cells;
  // The pointers lead into `run`, the working copy, which must stay in place while they are used;
  // the caller's case is not changed.
  for (const VaryInput& v : inputs) cells.push_back(&InputCell(run, v.key));
  for (std::size_t block_start = 0; block_start < runs; block_start += kMonteCarloBlock) {
    std::mt19937_64 generator = BlockGenerator(seed, block_start / kMonteCarloBlock);
    // New for each block, so no state kept by a distribution carries over from the block before.
    std::vector<Drawer> drawers;
    for (const VaryInput& v : inputs) drawers.emplace_back(v.dist);
    const std::size_t block_end = std::min(runs, block_start + kMonteCarloBlock);
    for (std::size_t i = block_start; i < block_end; ++i) {
      // All inputs draw from the one generator in turn, so their order matters too: adding or
      // moving an input changes the draws of the others under the same seed.
      for (std::size_t j = 0; j < ni; ++j) {
        // Stored as the case stores every input; a draw beyond single
        // precision becomes infinite and its run stops.
        const float drawn = static_cast<float>(drawers[j](generator));
        *cells[j] = drawn;
        // Kept before the run, so the inputs of a run that stops are recorded as well.
        if (keep_samples) answer.drawn[i * ni + j] = drawn;
      }
      const std::string error = RunCase(run, engine);
      if (!error.empty()) {
        ++answer.stopped;
        ++answer.stopped_by[error];
        // Each distinct message is stored once, in the order first met, and the runs refer to it
        // by number.
        auto known = std::find(answer.messages.begin(), answer.messages.end(), error);
        if (known == answer.messages.end()) {
          answer.messages.push_back(error);
          known = answer.messages.end() - 1;
        }
        // Counted from 1, because 0 marks a run that finished: the second distinct message gives
        // 2.
        answer.stop[i] = static_cast<std::uint16_t>(known - answer.messages.begin() + 1);
        continue;
      }
      for (std::size_t r = 0; r < nr; ++r) answer.values[i * nr + r] = results[r]->Read(run);
    }
  }

  for (std::size_t r = 0; r < nr; ++r) {
    std::vector<float> sorted;
    sorted.reserve(runs - answer.stopped);
    double sum = 0;
    for (std::size_t i = 0; i < runs; ++i) {
      // Stopped runs are left out of every figure, and `runs` of the statistics counts only the
      // finished ones.
      if (answer.stop[i] != 0) continue;
      const float v = answer.values[i * nr + r];
      sorted.push_back(v);
      sum += v;
    }
    ResultStats s;
    s.runs = sorted.size();
    if (!sorted.empty()) {
      s.mean = sum / static_cast<double>(sorted.size());
      double squares = 0;
      for (float v : sorted) squares += (v - s.mean) * (v - s.mean);
      // Divides by one less than the count, as for a sample: 2, 4 and 6 have mean 4 and squares 8,
      // so the deviation is sqrt(8 / 2) = 2. A single run would divide by 0 and gets 0 instead.
      s.sd = sorted.size() > 1 ? std::sqrt(squares / static_cast<double>(sorted.size() - 1)) : 0;
      // The ends and the quantiles need the values in order; `sorted` is a copy, so
      // `answer.values` keeps the order of the runs.
      std::sort(sorted.begin(), sorted.end());
      s.min = sorted.front();
      s.max = sorted.back();
      s.p5 = Quantile(sorted, 0.05);
      s.p50 = Quantile(sorted, 0.50);
      s.p95 = Quantile(sorted, 0.95);
    } else {
      // No run finished. The entry is still added, so that stats[r] goes on matching results[r].
      s.mean = s.sd = s.min = s.max = s.p5 = s.p50 = s.p95 = std::nan("");
    }
    answer.stats.push_back(s);
  }
  return answer;
}

}  // namespace tambro_report
