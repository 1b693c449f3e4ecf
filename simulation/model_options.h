// The settings of the model that a study may change. Left empty, each is the
// interactive tool's model, bit for bit; tambro never sets them.
#pragma once

#include <optional>

namespace simulation {

// At most one of the two heats is set.
struct ModelOptions {
  // Heat released per kg of organic matter oxidised, kJ/kg, in place of the
  // stoichiometry's formula (ReactionHeatPerKg).
  std::optional<float> heat_per_kg_organics;
  // Heat released per kg of O2 consumed, kJ/kg: a compartment's reaction heat
  // is then its O2Consumed times this.
  std::optional<float> heat_per_kg_o2;
};

}  // namespace simulation
