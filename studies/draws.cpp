// The inverse CDFs of the distributions, from 64 bits.
#include "studies/draws.h"

#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace studies {

namespace {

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

}  // namespace

Drawer::Drawer(const Distribution& d) : kind_(d.kind) {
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

double Drawer::At(std::uint64_t bits) const {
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

}  // namespace studies
