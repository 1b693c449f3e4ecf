// Morris screening: the elementary effects of each input on chosen
// results along random one-at-a-time trajectories, their mean of absolute
// values (mu*) and their spread (sigma): the cheap first pass for many
// inputs before the variance-based indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "studies/monte_carlo.h"
#include "studies/sample_model.h"

namespace studies {

inline constexpr std::size_t kMaxMorrisInputs = 64;
inline constexpr std::size_t kMaxMorrisTrajectories = 100'000;
// The levels of the grid each input moves on (p), and the step of a move
// in levels (p / 2, as usual).
inline constexpr std::size_t kMorrisLevels = 4;
// Unbounded distributions (normal, lognormal) have no ends: the grid spans
// their probabilities from this share to one minus it.
inline constexpr double kMorrisTail = 0.005;

struct MorrisRequest {
  std::vector<std::string> inputs;  // names (keys)
  std::vector<Distribution> dists;  // each input's distribution
  std::vector<std::string> results;
  std::size_t trajectories = 10;  // R
  std::uint64_t seed = 1;
};

// One input's effects on one result: mu (mean), mu* (mean of absolute
// values) and sigma (standard deviation) of its elementary effects, in the
// result's unit per the input's whole grid (a move of one grid span), from
// `effects` trajectories that went through at the move. sigma is the
// sample one (n - 1); 0 from a single effect, and all three are NaN when no
// effect went through.
struct MorrisEffect {
  double mu = 0, mu_star = 0, sigma = 0;
  std::size_t effects = 0;
};

struct MorrisAnswer {
  MorrisRequest request;
  std::vector<std::vector<MorrisEffect>> effects;  // [result][input]
  std::size_t runs = 0;                            // R (k + 1)
  std::size_t stopped = 0;
  std::map<std::string, std::size_t> stopped_by;
};

std::size_t MorrisRuns(const MorrisRequest& request);
// Throws InputError for a request that cannot be (as CheckSobolRequest's,
// and trajectories from 1 to kMaxMorrisTrajectories).
void CheckMorrisRequest(const MorrisRequest& request);

// The screening of `model`: R trajectories of k + 1 points each on the grid
// of kMorrisLevels levels, each drawn from the seed and its own index (so
// the same for any number of jobs), each level mapped to an input's value by
// its Drawer (probabilities between kMorrisTail and 1 - kMorrisTail for
// unbounded distributions, 0 and 1 for bounded ones). An effect whose
// either run stopped is left out.
// Runs on up to `jobs` workers in blocks of trajectories, their effects
// summed on the caller's thread in the trajectories' order, so the same
// bits for any number of jobs. `block_done` (as the Monte Carlo's) is told
// the runs of each block and may cancel (StudyCancelled).
MorrisAnswer MorrisScreening(const ModelMaker& model, const MorrisRequest& request,
                             std::size_t jobs = 1, const BlockDone& block_done = nullptr);

}  // namespace studies
