// Moist-air properties at the total pressure of PsychroConstants. Every
// stored value is a float; each formula is evaluated in double from its float
// inputs and constants and rounded once, by Store, which also turns a NaN or
// an out-of-range result into an "Overflow" fault. Four constants are double
// on purpose: 11286.6489, 1075.8965, 1354673.214 and 0.9125275587.
#include "psychro/moist_air.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "psychro/checked_math.h"

namespace psychro {

namespace {

// The ice/water boundary in degrees R, from the two stored constants.
double FreezingRankine(const PsychroConstants& k) {
  return D(k.RankineOffset) + D(k.FreezingF);
}

// ((c3 Pv + c2) Pv + c1) Pv + c0, or 0 for a pressure of 0 or below.
float DewPointCubic(float pv, float c3, float c2, float c1, float c0) {
  if (pv <= 0) return 0;
  const double p = D(pv);
  return Store(((D(c3) * p + D(c2)) * p + D(c1)) * p + D(c0));
}

// K Pv^n + m ln Pv + k0; only called for Pv above 0.0886.
//
// Pv^n is first taken as exp(n ln Pv), which shares the logarithm and costs
// half a pow. It is within 7e-15 of pow's own value over every float (the
// log, the product and the exp each err by about half a unit in the last
// place, and |n ln Pv| is at most 27). With a margin of 2^-40 times the sum
// of the terms' sizes on either side, the float that both ends round to is
// the float of pow's value; where the ends round apart (about 1 in 30000),
// or a value is not finite, the sum is worked again with pow.
float DewPointPowerLog(float pv, float big_k, float n, float m, float k0) {
  const double p = D(pv);
  const double ln_p = Ln(p);
  const double power = D(big_k) * std::exp(D(n) * ln_p);
  const double log_term = D(m) * ln_p;
  const double sum = power + log_term + D(k0);
  const double margin = 0x1p-40 * (std::fabs(power) + std::fabs(log_term) + std::fabs(D(k0)));
  const float low = static_cast<float>(sum - margin);
  const float high = static_cast<float>(sum + margin);
  if (std::bit_cast<std::uint32_t>(low) == std::bit_cast<std::uint32_t>(high) &&
      std::fabs(low) <= FLT_MAX) [[likely]] {
    return low;
  }
  return Store(D(big_k) * std::pow(p, D(n)) + log_term + D(k0));
}

}  // namespace

void StorePsychroConstants(PsychroConstants& k) {
  k.RankineOffset = 459.69f;
  k.FreezingF = 32.0f;
  k.PercentFactor = 100.0f;
  k.TotalPressure = 14.7f;
  k.MolarMassRatio = 0.62194f;
  k.DryAirCp = 0.2405f;
}

float SaturationPressure(float t_rankine, const PsychroConstants& k) {
  const double t = D(t_rankine);
  if (t < FreezingRankine(k)) {
    // Over ice. The logarithm is taken first so that a temperature of 0 R or
    // below is reported as the bad argument it is, not as a division by zero.
    const double ln_t = Ln(t);
    return Store(std::exp(D(23.3924f) - Div(11286.6489, t) - D(0.46057f) * ln_t));
  }
  // Over water.
  const double a = D(-27405.5f);
  const double b = D(54.1896f);
  const double c = D(-0.045137f);
  const double dc = D(2.15321e-05f);
  const double e = D(-4.62027e-09f);
  const double f = D(2.41613f);
  const double g = D(0.00121547f);
  const double n = (((e * t + dc) * t + c) * t + b) * t + a;
  const double d = (f - g * t) * t;
  return Store(D(3206.18f) * std::exp(Div(n, d)));
}

float DewPointFromPv(float pv) {
  // The rows are fits to water's own saturation curve (14.696 psia is its
  // pressure at 212 F), whatever the total pressure.
  if (pv <= 0.001f) return DewPointCubic(pv, 29597313024.0f, -143724448.0f, 164989.77f, -101.6218f);
  if (pv <= 0.0886f) return DewPointCubic(pv, 307340.7f, -49801.49f, 2859.281f, -37.8949f);
  if (pv <= 14.696f) return DewPointPowerLog(pv, 92.29778f, 0.2226883f, 12.88743f, 9.415002f);
  return DewPointPowerLog(pv, 44.11702f, 0.2949225f, 21.77737f, 55.98703f);
}

float LatentHeat(float t_rankine, const PsychroConstants& k) {
  float t = t_rankine;
  if (t < k.RankineOffset) t = k.RankineOffset;
  const double tr = D(t);
  const double above_0f = tr - D(k.RankineOffset);
  if (tr < FreezingRankine(k)) return Store(D(1220.844f) - D(0.05077f) * above_0f);
  if (tr < D(k.RankineOffset) + 150) {
    return Store(1075.8965 - (D(0.56983f) * above_0f - D(18.23456f)));
  }
  // Above about 1218.4 R the radicand is negative: an illegal function call.
  return Store(Sqrt(1354673.214 - 0.9125275587 * tr * tr));
}

void StateFromDryBulbRH(MoistAirState& air, const PsychroConstants& k) {
  // 1. Absolute temperature and saturation pressure at the dry bulb.
  const float t_abs = Store(D(air.Tdb) + D(k.RankineOffset));
  air.Psat = SaturationPressure(t_abs, k);
  // 2. Vapour pressure.
  air.Pv = Store(Div(D(air.RHpct) * D(air.Psat), D(k.PercentFactor)));
  // 3, 4. Dew point, raised to 0 F when below it.
  air.Tdp = DewPointFromPv(air.Pv);
  if (air.Tdp < 0) air.Tdp = 0;
  // 5. Latent heat at the dry bulb.
  air.Hfg = LatentHeat(t_abs, k);
  // 6. Humidity ratio. At the total pressure of vapour or more the air would
  // be all water: an exact 0 divisor is a division by zero, a negative one an
  // overflow.
  const double divisor = D(k.TotalPressure) - D(air.Pv);
  if (divisor < 0) ThrowOverflow();
  air.W = Store(Div(D(k.MolarMassRatio) * D(air.Pv), divisor));
  // 7. Enthalpy: dry air from 0 F, water from 32 F to the dew point (frozen
  // when the dew point is at or below 32 F), latent heat at the dry bulb, and
  // the vapour heated from the dew point to the dry bulb.
  const double tdb = D(air.Tdb);
  const double tdp = D(air.Tdp);
  const double w = D(air.W);
  const double dry_air = D(k.DryAirCp) * tdb;
  const double latent = w * D(air.Hfg);
  const double vapour = D(0.448f) * w * (tdb - tdp);
  if (tdp <= D(k.FreezingF)) {
    air.Enthalpy =
        Store(dry_air - w * (D(143.35f) + D(0.485f) * (D(k.FreezingF) - tdp)) + latent + vapour);
  } else {
    air.Enthalpy = Store(dry_air + w * (tdp - D(k.FreezingF)) + latent + vapour);
  }
}

}  // namespace psychro
