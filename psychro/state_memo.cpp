/*
 * Remembers moist-air states in a table with one slot per hash, where a colliding input replaces
 * the older state.
 */
#include "psychro/state_memo.h"

#include <bit>

namespace psychro {

namespace {

bool SameBits(float a, float b) {
  // Unlike ==, this tells 0 from -0 and matches a NaN with itself.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool SameConstants(const PsychroConstants& a, const PsychroConstants& b) {
  return SameBits(a.RankineOffset, b.RankineOffset) && SameBits(a.FreezingF, b.FreezingF) &&
         SameBits(a.PercentFactor, b.PercentFactor) && SameBits(a.TotalPressure, b.TotalPressure) &&
         SameBits(a.MolarMassRatio, b.MolarMassRatio) && SameBits(a.DryAirCp, b.DryAirCp);
}

}  // namespace

void StateMemo::Fill(MoistAirState& air, const PsychroConstants& k) {
  if (!SameConstants(k, constants_)) {
    // Stored states hold only for the constants they were computed with.
    slots_ = {};
    constants_ = k;
  }
  const std::uint64_t key = (std::uint64_t{std::bit_cast<std::uint32_t>(air.Tdb)} << 32) |
                            std::bit_cast<std::uint32_t>(air.RHpct);
  Slot& slot = slots_[(key * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits)];
  if (slot.used && slot.key == key) {
    air = slot.state;
    return;
  }
  // If this throws, the slot keeps its earlier state.
  StateFromDryBulbRH(air, k);
  slot = {.used = true, .key = key, .state = air};
}

}  // namespace psychro
