// The names under which tambro-report gives the table rows, the columns, the
// results and the stoichiometry, in every output form.
#pragma once

#include <array>
#include <string_view>

#include "casedata/case_data.h"

namespace tambro_report {

// Rows 1 to 9 of the air table and 1 to 15 of the solid table; element 0 unused.
inline constexpr std::array<std::string_view, casedata::kAirRows + 1> kAirQuantity = {
    "", "flow_rate", "temperature", "relative_humidity", "O2", "N2", "Ar", "CO2", "H2", "H2O"};
// The index is the row number in the solid table, so the order is fixed: 3 is "water", 14 is
// "NH3". One name too many does not compile, but one too few would compile and leave the last
// element empty.
inline constexpr std::array<std::string_view, casedata::kFeedItems + 1> kSolidQuantity = {
    "",
    "total_mass",
    "temperature",
    "water",
    "carbon",
    "hydrogen",
    "oxygen",
    "nitrogen",
    "chlorine",
    "sulfur",
    "ferrous_metal",
    "non_ferrous_metal",
    "glass_ceramics",
    "ash",
    "NH3",
    "specific_heat"};
// SUPPLY, IN and OUT; element 0 unused.
inline constexpr std::array<std::string_view, 4> kColumnName = {"", "SUPPLY", "IN", "OUT"};

// Pairs an output name with a pointer to member, so that a loop over a table can read each result
// with `result.*field.member` and the names stay in one place.
struct ResultField {
  std::string_view name;
  // Bound to no object: it selects a member of whichever CompartmentResult it is applied to, and
  // only float members fit.
  float casedata::CompartmentResult::*member;
};

// The results of a compartment, under their own names.
inline constexpr std::array<ResultField, 13> kResultFields = {{
    {"AirEnthalpyIn", &casedata::CompartmentResult::AirEnthalpyIn},
    {"AirEnthalpyOut", &casedata::CompartmentResult::AirEnthalpyOut},
    {"Co2Produced", &casedata::CompartmentResult::Co2Produced},
    {"OrganicsDecomposed", &casedata::CompartmentResult::OrganicsDecomposed},
    {"O2Consumed", &casedata::CompartmentResult::O2Consumed},
    {"WaterProduced", &casedata::CompartmentResult::WaterProduced},
    {"Nh3Produced", &casedata::CompartmentResult::Nh3Produced},
    {"CarbonLost", &casedata::CompartmentResult::CarbonLost},
    {"HydrogenLost", &casedata::CompartmentResult::HydrogenLost},
    {"OxygenLost", &casedata::CompartmentResult::OxygenLost},
    {"NitrogenLost", &casedata::CompartmentResult::NitrogenLost},
    {"SolidHeatChange", &casedata::CompartmentResult::SolidHeatChange},
    {"CoolingLoad", &casedata::CompartmentResult::CoolingLoad},
}};

// The same pairing for the stoichiometry. It needs a type of its own because a pointer to member
// belongs to one class.
struct StoichiometryField {
  std::string_view name;
  float casedata::Stoichiometry::*member;
};

// The size is written out, so a new field needs the number raised as well. A number larger than
// the list would compile and leave entries with an empty name and a null member pointer, which
// must not be applied.
inline constexpr std::array<StoichiometryField, 16> kStoichiometryFields = {{
    {"AtomsC", &casedata::Stoichiometry::AtomsC},
    {"AtomsH", &casedata::Stoichiometry::AtomsH},
    {"AtomsO", &casedata::Stoichiometry::AtomsO},
    {"Co2Moles", &casedata::Stoichiometry::Co2Moles},
    {"WaterMoles", &casedata::Stoichiometry::WaterMoles},
    {"O2Moles", &casedata::Stoichiometry::O2Moles},
    {"MolarMass", &casedata::Stoichiometry::MolarMass},
    {"Co2PerKg", &casedata::Stoichiometry::Co2PerKg},
    {"O2PerKg", &casedata::Stoichiometry::O2PerKg},
    {"WaterPerKg", &casedata::Stoichiometry::WaterPerKg},
    {"Nh3PerKg", &casedata::Stoichiometry::Nh3PerKg},
    {"CarbonPerKg", &casedata::Stoichiometry::CarbonPerKg},
    {"HydrogenPerKg", &casedata::Stoichiometry::HydrogenPerKg},
    {"OxygenPerKg", &casedata::Stoichiometry::OxygenPerKg},
    {"NitrogenPerKg", &casedata::Stoichiometry::NitrogenPerKg},
    {"ReactionHeatPerKg", &casedata::Stoichiometry::ReactionHeatPerKg},
}};

}  // namespace tambro_report
