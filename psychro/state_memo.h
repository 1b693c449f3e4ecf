// Moist-air states worked out before, kept by their inputs. A study runs the
// balance many times, and most of its air states (the inlet air, the
// saturated air leaving each compartment at its set temperature) are the
// same from one run to the next; a state met again is copied, not worked
// out again.
#pragma once

#include <array>
#include <cstdint>

#include "psychro/moist_air.h"

namespace psychro {

class StateMemo {
 public:
  // Fills `air` exactly as StateFromDryBulbRH(air, k) does: from a kept
  // state when its Tdb and RHpct are the very floats of one met before at
  // the same constants, else worked out and kept. A state with a fault
  // throws as StateFromDryBulbRH does and is not kept.
  void Fill(MoistAirState& air, const PsychroConstants& k);

 private:
  struct Slot {
    bool used = false;
    std::uint64_t key = 0;  // the bits of Tdb, then those of RHpct
    MoistAirState state;
  };
  // Direct-mapped by the inputs' bits: large enough that the few states a
  // study keeps meeting seldom push each other out.
  static constexpr int kSlotBits = 6;
  std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
  PsychroConstants constants_{};  // those the kept states were worked at
};

}  // namespace psychro
