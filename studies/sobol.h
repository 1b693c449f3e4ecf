// Variance-based global sensitivity: the first-order and total Sobol
// indices of chosen results for uncertain inputs, by the Saltelli sampling
// scheme and Jansen's estimators, with bootstrap intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "studies/monte_carlo.h"
#include "studies/sample_model.h"

namespace studies {

// The most inputs and the largest base sample one study takes.
inline constexpr std::size_t kMaxSobolInputs = 64;
inline constexpr std::size_t kMaxSobolBase = 1 << 20;
// The resamples of the bootstrap and the level of its intervals.
inline constexpr std::size_t kSobolBootstrap = 1000;
inline constexpr double kSobolLevel = 0.95;

struct SobolRequest {
  std::vector<std::string> inputs;   // their names (keys), for the answer
  std::vector<Distribution> dists;   // each input's distribution
  std::vector<std::string> results;  // their names
  std::size_t base = 1024;           // N, the rows of each of the two matrices
  std::uint64_t seed = 1;            // of the sequence's scrambling and of the bootstrap
  // Inputs (places in `inputs`) whose pairs also get second-order indices;
  // none when empty.
  std::vector<std::size_t> second_order;
};

// An index and its bootstrap interval at kSobolLevel.
struct IndexEstimate {
  double value = 0, lo = 0, hi = 0;
};

// Each result's indices.
struct SobolResult {
  std::vector<IndexEstimate> first;  // S1, per input
  std::vector<IndexEstimate> total;  // ST, per input
  // S2 of each pair (i < j) of the second-order inputs, in the order
  // (0,1), (0,2), ..., (1,2), ...
  std::vector<IndexEstimate> second;
  double mean = 0, variance = 0;  // of the rows used
  std::size_t rows = 0;           // base rows all of whose runs went through
};

struct SobolAnswer {
  SobolRequest request;
  std::vector<SobolResult> results;  // per result
  std::size_t runs = 0;              // base * (inputs + 2) and the second order's
  std::size_t stopped = 0;
  std::map<std::string, std::size_t> stopped_by;  // message -> count
};

// The runs a request takes: N (k + 2), and N more for each second-order
// input's pairs (N per pair of second-order inputs, C(m, 2) pairs).
std::size_t SobolRuns(const SobolRequest& request);
// The bytes its runs' results hold at most while the indices are worked
// out (counted before the runs, as the Monte Carlo's are); the largest
// std::size_t when that does not fit in one.
std::size_t SobolBytes(const SobolRequest& request, std::size_t jobs);

// Throws InputError: no inputs or more than kMaxSobolInputs, a name twice,
// dists not one per input, no results, a base below 2 or above
// kMaxSobolBase, a second-order place out of range or twice.
void CheckSobolRequest(const SobolRequest& request);

// The indices of `model` for `request`: matrices A and B from a scrambled
// Sobol sequence of 2k dimensions (A the first k, B the last k), each value
// drawn by its input's Drawer from the point's 64 bits; AB_i is A with
// column i from B. Rows where a run stopped are left out of every
// estimator. Jansen's estimators: ST_i = mean((f(A) - f(AB_i))^2) / (2 V),
// S1_i = 1 - mean((f(B) - f(AB_i))^2) / (2 V), V the variance of f(A) and
// f(B) together; the intervals are percentile ones of kSobolBootstrap
// resamples of the rows, drawn from the seed. Runs on up to `jobs` workers
// in blocks; the same bits for any number of jobs. `block_done` (as the
// Monte Carlo's) is told the runs of each block and may cancel
// (StudyCancelled).
SobolAnswer SobolIndices(const ModelMaker& model, const SobolRequest& request, std::size_t jobs = 1,
                         const BlockDone& block_done = nullptr);

// How the indices above are worked out, in more detail:
// - The sequence is Boost.Random's Sobol engine (Joe and Kuo's direction
//   numbers, Gray-code order) in 2k dimensions, 64 bits a coordinate, from
//   its first point, the origin, on: N a power of two then gives whole nets.
//   Each dimension is XORed with a 64-bit value drawn from the seed (a
//   digital shift), which keeps the nets and makes the seeds differ.
// - Second order, for the pairs (i, j) of the second-order inputs: AB_ij is A
//   with columns i and j from B; the closed index of the pair is
//   Sc_ij = 1 - mean((f(B) - f(AB_ij))^2) / (2 V), Jansen's form as S1's,
//   and S2_ij = Sc_ij - S1_i - S1_j (one run per row and pair).
// - V is the sample variance (over 2n - 1) of the 2n values of f(A) and f(B)
//   of the n rows used; `mean` and `variance` are those (NaN with no row
//   used). With fewer than two rows used, or V not above 0, the indices and
//   their intervals are NaN.
// - Each resample draws n rows with replacement from the rows used and works
//   out every index again; the interval runs between the replicates at the
//   shares (1 - kSobolLevel) / 2 and (1 + kSobolLevel) / 2 of their order
//   (linearly between neighbours). The resamples are drawn in blocks, each
//   from its own generator seeded from the seed and the block's number.

// The rows of a block of the runs (one worker runs a block at a time), and
// the resamples of a block of the bootstrap.
inline constexpr std::size_t kSobolBlockRows = 32;
inline constexpr std::size_t kSobolBootstrapBlock = 25;

// The point `row` of the sequence (row 0 is the origin) in `bits.size()`
// dimensions, before the shift: each coordinate in [0, 1) times 2^64.
// Throws InputError beyond the engine's dimensions.
void SobolPoint(std::uint64_t row, std::span<std::uint64_t> bits);

}  // namespace studies
