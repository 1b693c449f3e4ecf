// The inverse of each distribution's CDF, in double arithmetic alone, so
// that the same bits draw the same value on every platform: the Monte Carlo
// feeds it a generator's outputs, the global sensitivity the points of a
// low-discrepancy sequence.
#pragma once

#include <cstdint>
#include <random>

#include "studies/monte_carlo.h"

namespace studies {

// A drawer for one distribution. Each draw takes 64 bits (a generator's
// output, or a point of a sequence in [0, 1) times 2^64) and turns them into
// the value by the inverse of the distribution's CDF, in double arithmetic
// alone, so that the same bits draw the same on every platform:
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
  explicit Drawer(const Distribution& d);
  // The value of the distribution at the bits' place in it.
  double At(std::uint64_t bits) const;
  double operator()(std::mt19937_64& g) const { return At(g()); }

 private:
  Distribution::Kind kind_;
  // uniform: LO and HI - LO; normal: MEAN and SD; lognormal: MU and SIGMA.
  double base_ = 0, scale_ = 0;
  // triangular: LO, HI, the share of the mode, and (HI - LO) times the
  // lengths below and above the mode.
  double lo_ = 0, hi_ = 0, mode_share_ = 0, below_ = 0, above_ = 0;
};

}  // namespace studies
