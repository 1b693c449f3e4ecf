// The oxidation of the organic matter: its representative molecule, the
// yields of oxidising one kg of it, and a compartment's reaction amounts.
#pragma once

#include "casedata/case_data.h"
#include "simulation/model_options.h"

namespace simulation {

// Fills c.ReactionStoichiometry from the weight analysis OrgPctC/H/O/N. The
// heat per kg is the formula's unless `model` sets one: per kg of organic
// matter as it is, per kg of O2 times the O2PerKg. Throws
// std::invalid_argument when `model` sets both.
void ComputeStoichiometry(casedata::Case& c, const ModelOptions& model = {});

// Fills the reaction fields of compartment k's results from its Co2Produced.
void ApplyReaction(casedata::Case& c, int k);

// The heat released by the oxidation in compartment k, kJ/day, as the net
// cooling load adds it (in double, not stored): OrganicsDecomposed times
// ReactionHeatPerKg, or O2Consumed times the heat per kg of O2 that `model`
// sets.
double ReactionHeat(const casedata::Case& c, int k, const ModelOptions& model = {});

}  // namespace simulation
