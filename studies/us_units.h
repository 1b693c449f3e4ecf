// The US customary counterpart of each SI unit of the registry, so that
// every front end converts alike: us = si * scale + offset. Units without
// one (%, % vol, % by weight, fractions) have no entry.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "studies/overrides.h"

namespace studies {

// The international avoirdupois pound, kg (exact).
inline constexpr double kKgPerLb = 0.45359237;
// The International Table BTU, kJ (exact).
inline constexpr double kKjPerBtu = 1.05505585262;
// Degrees F per degree C, and F at 0 C.
inline constexpr double kFPerC = 1.8;
inline constexpr double kFAtZeroC = 32;

struct UsUnit {
  std::string_view si;
  std::string_view us;
  double scale;
  double offset;
};

inline constexpr std::array<UsUnit, 8> kUsUnits = {{
    {"kg/day", "lb/day", 1 / kKgPerLb, 0},
    {"kg", "lb", 1 / kKgPerLb, 0},
    {"C", "F", kFPerC, kFAtZeroC},
    {"kJ/day", "BTU/day", 1 / kKjPerBtu, 0},
    {"kJ/kg", "BTU/lb", kKgPerLb / kKjPerBtu, 0},
    {"kJ/kg O2", "BTU/lb O2", kKgPerLb / kKjPerBtu, 0},
    // A temperature difference: no offset.
    {"kJ/kg/C", "BTU/lb/F", kKgPerLb / kKjPerBtu / kFPerC, 0},
    {"kPa", "psia", 1 / kKpaPerPsia, 0},
}};

// The entry of SI unit `si`; nothing for a unit without a counterpart.
constexpr std::optional<UsUnit> UsUnitOf(std::string_view si) {
  for (const UsUnit& u : kUsUnits) {
    if (u.si == si) return u;
  }
  return std::nullopt;
}

}  // namespace studies
