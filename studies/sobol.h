// Variance-based global sensitivity: the first-order and total Sobol
// indices of chosen results for uncertain inputs, by the Saltelli sampling
// scheme and Jansen's estimators, with bootstrap intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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

}  // namespace studies
