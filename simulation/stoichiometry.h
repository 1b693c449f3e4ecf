// The oxidation of the organic matter: its representative molecule, the
// yields of oxidising one kg of it, and a compartment's reaction amounts.
#pragma once

#include "casedata/case_data.h"

namespace simulation {

// Fills c.ReactionStoichiometry from the weight analysis OrgPctC/H/O/N.
void ComputeStoichiometry(casedata::Case& c);

// Fills the reaction fields of compartment k's results from its Co2Produced.
void ApplyReaction(casedata::Case& c, int k);

}  // namespace simulation
