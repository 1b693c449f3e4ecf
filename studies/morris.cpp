// Morris screening: elementary effects along random one-at-a-time
// trajectories on a grid of levels.
#include "studies/morris.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "format/shown_text.h"
#include "studies/draws.h"
#include "studies/input_error.h"
#include "studies/jobs.h"

namespace studies {

namespace {

static_assert(kMorrisLevels >= 2 && kMorrisLevels % 2 == 0,
              "a move of p / 2 levels needs an even number of levels");
constexpr std::size_t kHalfLevels = kMorrisLevels / 2;
// The step of a move on the grid's [0, 1]: p / (2 (p - 1)).
constexpr double kDelta =
    static_cast<double>(kMorrisLevels) / (2.0 * static_cast<double>(kMorrisLevels - 1));

// The generator of one trajectory, seeded from the seed and its index.
std::mt19937_64 TrajectoryGenerator(std::uint64_t seed, std::uint64_t index) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
  return std::mt19937_64(seq);
}

// A number in [0, n) from the generator, every one as likely (outputs
// below 2^64 mod n are drawn again), the same on every platform.
std::uint64_t Below(std::mt19937_64& g, std::uint64_t n) {
  const std::uint64_t threshold = (0 - n) % n;
  for (;;) {
    const std::uint64_t r = g();
    if (r >= threshold) return r % n;
  }
}

// The 64 bits a Drawer takes for the probability u in [0, 1]: u 2^64,
// the largest 64 bits at u = 1 (2^64 does not fit).
std::uint64_t BitsOf(double u) {
  constexpr double kTwoTo64 = 0x1p64;
  const double scaled = u * kTwoTo64;
  if (!(scaled < kTwoTo64)) return std::numeric_limits<std::uint64_t>::max();
  if (!(scaled > 0)) return 0;
  return static_cast<std::uint64_t>(scaled);
}

// The value of each level of an input's grid: level l at the probability
// l / (p - 1), drawn into [kMorrisTail, 1 - kMorrisTail] for a distribution
// with no ends.
std::vector<double> LevelValues(const Distribution& d) {
  const Drawer drawer(d);
  const bool unbounded =
      d.kind == Distribution::Kind::kNormal || d.kind == Distribution::Kind::kLognormal;
  const double from = unbounded ? kMorrisTail : 0;
  const double span = unbounded ? 1 - 2 * kMorrisTail : 1;
  std::vector<double> values;
  values.reserve(kMorrisLevels);
  for (std::size_t l = 0; l < kMorrisLevels; ++l) {
    const double level = static_cast<double>(l) / static_cast<double>(kMorrisLevels - 1);
    const double offset = span * level;
    values.push_back(drawer.At(BitsOf(from + offset)));
  }
  return values;
}

// One trajectory: the start level of each input, the order the inputs move
// in and the direction of each (+1 up, -1 down), by p / 2 levels.
struct Trajectory {
  std::vector<std::size_t> start;
  std::vector<std::size_t> order;
  std::vector<int> direction;
};

// Each input's pair of levels {a, a + p/2}, a below p/2, and the end it
// starts at, drawn; then the order, shuffled (Fisher-Yates).
Trajectory DrawTrajectory(std::uint64_t seed, std::uint64_t index, std::size_t k) {
  std::mt19937_64 g = TrajectoryGenerator(seed, index);
  Trajectory t;
  t.start.resize(k);
  t.direction.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    const auto low = static_cast<std::size_t>(Below(g, kHalfLevels));
    const bool up = (g() >> 63) == 0;
    t.direction[i] = up ? 1 : -1;
    t.start[i] = up ? low : low + kHalfLevels;
  }
  t.order.resize(k);
  for (std::size_t i = 0; i < k; ++i) t.order[i] = i;
  for (std::size_t i = k; i > 1; --i) {
    const auto j = static_cast<std::size_t>(Below(g, i));
    std::swap(t.order[i - 1], t.order[j]);
  }
  return t;
}

// Trajectories per block of work.
constexpr std::size_t kMorrisBlock = 8;

// What a block of trajectories leaves for the sums: each trajectory's
// elementary effects and whether both their runs went through, and the
// runs that stopped, by message.
struct BlockEffects {
  std::size_t trajectories = 0;
  std::vector<double> effects;     // [(t * results + r) * inputs + i]
  std::vector<unsigned char> ran;  // [t * inputs + i]
  std::map<std::string, std::size_t> stopped_by;
};

// The running sums of one input's effects on one result, taken in
// trajectory order: the mean and the squared distances from it (Welford),
// and the sum of absolute values.
struct EffectSums {
  std::size_t n = 0;
  double mean = 0, squares = 0, absolute = 0;

  void Add(double e) {
    ++n;
    const double d = e - mean;
    mean += d / static_cast<double>(n);
    squares += d * (e - mean);
    absolute += std::abs(e);
  }

  MorrisEffect Effect() const {
    MorrisEffect m;
    m.effects = n;
    if (n == 0) {
      m.mu = m.mu_star = m.sigma = std::nan("");
      return m;
    }
    m.mu = mean;
    m.mu_star = absolute / static_cast<double>(n);
    m.sigma = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
    return m;
  }
};

}  // namespace

std::size_t MorrisRuns(const MorrisRequest& request) {
  const std::size_t points = request.inputs.size() + 1;
  if (request.trajectories > std::numeric_limits<std::size_t>::max() / points) {
    return std::numeric_limits<std::size_t>::max();
  }
  return request.trajectories * points;
}

void CheckMorrisRequest(const MorrisRequest& request) {
  if (request.inputs.empty()) throw InputError("no inputs to screen");
  if (request.inputs.size() > kMaxMorrisInputs) {
    throw InputError("more than " + std::to_string(kMaxMorrisInputs) + " inputs");
  }
  std::set<std::string> seen;
  for (const std::string& name : request.inputs) {
    if (!seen.insert(name).second) {
      throw InputError(format::ShownText(name) + " is named twice");
    }
  }
  if (request.dists.size() != request.inputs.size()) {
    throw InputError(std::to_string(request.dists.size()) + " distributions for " +
                     std::to_string(request.inputs.size()) + " inputs");
  }
  // A distribution built by hand goes through the checks of one typed.
  for (std::size_t i = 0; i < request.dists.size(); ++i) {
    const Distribution& d = request.dists[i];
    const auto form = static_cast<std::size_t>(d.kind);
    try {
      if (form >= std::size(kDistributionForms)) throw InputError("unknown distribution");
      MakeDistribution(kDistributionForms[form], d.p);
    } catch (const InputError& e) {
      throw InputError(format::ShownText(request.inputs[i]) + ": " + e.what());
    }
  }
  if (request.results.empty()) throw InputError("no results to screen");
  if (request.trajectories < 1 || request.trajectories > kMaxMorrisTrajectories) {
    throw InputError("the trajectories must be from 1 to " +
                     std::to_string(kMaxMorrisTrajectories));
  }
}

MorrisAnswer MorrisScreening(const ModelMaker& model, const MorrisRequest& request,
                             std::size_t jobs, const BlockDone& block_done) {
  CheckMorrisRequest(request);
  const std::size_t k = request.inputs.size(), nr = request.results.size();
  const std::size_t trajectories = request.trajectories;
  MorrisAnswer answer;
  answer.request = request;
  answer.runs = MorrisRuns(request);

  std::vector<std::vector<double>> levels;
  levels.reserve(k);
  for (const Distribution& d : request.dists) levels.push_back(LevelValues(d));

  const std::size_t blocks = (trajectories + kMorrisBlock - 1) / kMorrisBlock;
  const std::size_t workers = WorkersFor(jobs, blocks);
  std::vector<ModelAt> models;
  models.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) models.push_back(model());
  // Each worker's point and results, reused from run to run.
  std::vector<std::vector<double>> points(workers, std::vector<double>(k));
  std::vector<std::vector<double>> before(workers, std::vector<double>(nr));
  std::vector<std::vector<double>> after(workers, std::vector<double>(nr));
  const std::size_t slots = 2 * workers;
  std::vector<BlockEffects> slot(slots);

  const auto make = [&](std::size_t worker, std::size_t block, std::size_t s) {
    BlockEffects& out = slot[s];
    const std::size_t first = block * kMorrisBlock;
    out.trajectories = std::min(trajectories, first + kMorrisBlock) - first;
    out.effects.assign(out.trajectories * nr * k, 0);
    out.ran.assign(out.trajectories * k, 0);
    out.stopped_by.clear();
    const ModelAt& at = models[worker];
    std::vector<double>& x = points[worker];
    std::vector<double>* y0 = &before[worker];
    std::vector<double>* y1 = &after[worker];
    std::size_t runs = 0;
    // A run of the model at x into y: whether it went through.
    const auto run = [&](std::vector<double>& y) {
      ++runs;
      std::string stopped = at(x, y);
      if (stopped.empty()) return true;
      ++out.stopped_by[std::move(stopped)];
      return false;
    };
    for (std::size_t t = 0; t < out.trajectories; ++t) {
      const Trajectory traj = DrawTrajectory(request.seed, first + t, k);
      std::vector<std::size_t> level = traj.start;
      for (std::size_t i = 0; i < k; ++i) x[i] = levels[i][level[i]];
      bool last_ran = run(*y0);
      for (const std::size_t i : traj.order) {
        level[i] = traj.direction[i] > 0 ? level[i] + kHalfLevels : level[i] - kHalfLevels;
        x[i] = levels[i][level[i]];
        const bool ran = run(*y1);
        if (ran && last_ran) {
          out.ran[t * k + i] = 1;
          const double step = traj.direction[i] * kDelta;
          for (std::size_t r = 0; r < nr; ++r) {
            out.effects[(t * nr + r) * k + i] = ((*y1)[r] - (*y0)[r]) / step;
          }
        }
        std::swap(y0, y1);
        last_ran = ran;
      }
    }
    // Thrown, it keeps the other workers from taking a further block.
    if (block_done && !block_done(runs)) throw StudyCancelled();
  };

  std::vector<EffectSums> sums(nr * k);
  const auto take = [&](std::size_t /*block*/, std::size_t s) {
    const BlockEffects& in = slot[s];
    for (std::size_t t = 0; t < in.trajectories; ++t) {
      for (std::size_t i = 0; i < k; ++i) {
        if (in.ran[t * k + i] == 0) continue;
        for (std::size_t r = 0; r < nr; ++r) sums[r * k + i].Add(in.effects[(t * nr + r) * k + i]);
      }
    }
    for (const auto& [message, count] : in.stopped_by) {
      answer.stopped += count;
      answer.stopped_by[message] += count;
    }
    return true;
  };
  ForEachTaskInOrder(workers, blocks, slots, make, take);

  answer.effects.assign(nr, std::vector<MorrisEffect>(k));
  for (std::size_t r = 0; r < nr; ++r) {
    for (std::size_t i = 0; i < k; ++i) answer.effects[r][i] = sums[r * k + i].Effect();
  }
  return answer;
}

}  // namespace studies
