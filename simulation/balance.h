// The steady-state balance of the three compartments, without screens.
#pragma once

#include <functional>

#include "casedata/case_data.h"
#include "psychro/moist_air.h"
#include "psychro/state_memo.h"
#include "simulation/model_options.h"
#include "simulation/run_fault.h"

namespace simulation {

// The air balance of compartment k (3, 2, 1 in turn): SUPPLY, IN and OUT
// air, the gas composition, the CO2 produced and its reaction. Throws
// RunFault, naming compartment k and the air balance.
// With `state_current` set, `air` holds a state this run worked out, which
// is reused when a stream's inputs are the same floats; it is kept up to
// date for the next compartment. Other states come from `memo` when there
// is one.
void AirBalance(casedata::Case& c, psychro::MoistAirState& air, const psychro::PsychroConstants& pk,
                int k, bool* state_current = nullptr, psychro::StateMemo* memo = nullptr);

// The solid balance of compartment k (1, 2, 3 in turn) and its net cooling
// load, with the reaction heat of `model`. Throws RunFault, naming
// compartment k and the waste balance.
void SolidBalance(casedata::Case& c, int k, const ModelOptions& model = {});

// One whole run: the stoichiometry, the air pass 3, 2, 1 and the solid pass
// 1, 2, 3. After each compartment's air balance `air_done(k)` is called,
// after each solid balance `solid_done(k)`; either may be empty. `model`
// left empty is the interactive tool's model; the total pressure is the one
// in `pk`. Throws RunFault (a psychro::ArithmeticFault) with where the run
// stopped; it leaves the inputs untouched, and the tables as far as the run
// got. A `memo` kept from run to run spares working out an air state that
// an earlier run met; the results are the same to the bit.
void RunBalance(casedata::Case& c, psychro::MoistAirState& air, const psychro::PsychroConstants& pk,
                const std::function<void(int)>& air_done = {},
                const std::function<void(int)>& solid_done = {}, const ModelOptions& model = {},
                psychro::StateMemo* memo = nullptr);

}  // namespace simulation
