// The names under which the front ends give the table rows, the columns, the
// results and the stoichiometry, in every output form.
//
// How to add to what the front ends give. Each form reads the tables here,
// so one entry reaches the CSV and the JSON report, --list, the names that
// --output and --target take, and with them sweeps, solves, sensitivities,
// Monte Carlo runs and their plots:
// - a row of the air or the solid table: its name in casedata's AirRow or
//   SolidRow (and kAirRows or kFeedItems), then its entry in kAirRowNames or
//   kSolidRowNames below, at the index of its row (the build checks it);
// - a result of a compartment: its member in casedata's CompartmentResult,
//   then its entry in kResultFields, with the next free place in --list;
// - a figure worked out from the tables: a kind in ResultSource (results.h),
//   its formula in ReadResult and its name, unit and meaning in MakeResults
//   (results.cpp);
// - a value of the stoichiometry (the JSON report only): kStoichiometryFields;
// - a row of the compartment conditions (an input): casedata's kSettingsRows,
//   then its unit and meaning in kRowTexts (results.cpp).
// What the forms do not take from here: the text report is the simulation's
// report screens, so a row shows there once its line is drawn in simulation's
// reports; a default column of a study is chosen in DefaultSweepResults or
// DefaultStudyResults; and --check counts a new row into its closures only
// through its formulas in closure_check.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "casedata/case_data.h"

namespace studies {

// The air and the solid table, as the CSV report, the result names and
// --check name them.
inline constexpr std::string_view kAirTable = "air";
inline constexpr std::string_view kSolidTable = "solid";

// A row of the air or the solid table: the quantity as the CSV and the JSON
// report and the result names give it ("air_flow_rate_OUT_1"), and the unit
// of its results.
struct RowName {
  int row;  // casedata's AirRow or SolidRow; 0 for the unused element 0
  std::string_view name;
  std::string_view unit;
};

// Element r is row r; element 0 unused.
inline constexpr std::array<RowName, casedata::kAirRows + 1> kAirRowNames = {{
    {0, "", ""},
    {casedata::kFlowRate, "flow_rate", "kg/day"},
    {casedata::kAirTemp, "temperature", "C"},
    {casedata::kRelHumidity, "relative_humidity", "fraction"},
    {casedata::kO2, "O2", "kg/day"},
    {casedata::kN2, "N2", "kg/day"},
    {casedata::kAr, "Ar", "kg/day"},
    {casedata::kCO2, "CO2", "kg/day"},
    {casedata::kH2, "H2", "kg/day"},
    {casedata::kH2O, "H2O", "kg/day"},
}};
inline constexpr std::array<RowName, casedata::kFeedItems + 1> kSolidRowNames = {{
    {0, "", ""},
    {casedata::kTotalMass, "total_mass", "kg/day"},
    {casedata::kSolidTemp, "temperature", "C"},
    {casedata::kWater, "water", "kg/day"},
    {casedata::kCarbon, "carbon", "kg/day"},
    {casedata::kHydrogen, "hydrogen", "kg/day"},
    {casedata::kOxygen, "oxygen", "kg/day"},
    {casedata::kNitrogen, "nitrogen", "kg/day"},
    {casedata::kChlorine, "chlorine", "kg/day"},
    {casedata::kSulfur, "sulfur", "kg/day"},
    {casedata::kFerrousMetal, "ferrous_metal", "kg/day"},
    {casedata::kNonFerrousMetal, "non_ferrous_metal", "kg/day"},
    {casedata::kGlassCeramics, "glass_ceramics", "kg/day"},
    {casedata::kAsh, "ash", "kg/day"},
    {casedata::kNH3, "NH3", "kg/day"},
    {casedata::kSpecificHeat, "specific_heat", "kJ/kg/C"},
}};

// Whether each entry stands at the index of its row.
template <std::size_t N>
constexpr bool EachAtItsRow(const std::array<RowName, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].row != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(EachAtItsRow(kAirRowNames));
static_assert(EachAtItsRow(kSolidRowNames));

// A column of both tables: its name, and what its stream does to the
// compartment in the meaning of a result ("leaving compartment 1").
struct ColumnName {
  casedata::Column column;
  std::string_view name;
  std::string_view meaning;
};

// SUPPLY, IN and OUT, in the order of every output.
inline constexpr std::array<ColumnName, 3> kColumns = {{
    {casedata::SUPPLY, "SUPPLY", "supplied to"},
    {casedata::IN, "IN", "entering"},
    {casedata::OUT, "OUT", "leaving"},
}};

// The entry of column SUPPLY, IN or OUT.
constexpr const ColumnName& ColumnOf(int column) {
  return kColumns[static_cast<std::size_t>(column - casedata::SUPPLY)];
}
static_assert(ColumnOf(casedata::SUPPLY).column == casedata::SUPPLY &&
              ColumnOf(casedata::IN).column == casedata::IN &&
              ColumnOf(casedata::OUT).column == casedata::OUT);

// A result of a compartment: the member's own name, which the CSV and the
// JSON report give; the stem of its result names ("cooling_load" for
// cooling_load_1 to cooling_load_3), its unit and meaning; and its place
// among a compartment's results in the registry, and so in --list.
struct ResultField {
  std::string_view name;
  float casedata::CompartmentResult::*member;
  std::string_view result;
  std::string_view unit;
  std::string_view meaning;  // followed by " in compartment k"
  std::size_t listed;
};

// In the order of the CSV and the JSON report.
inline constexpr std::array<ResultField, 13> kResultFields = {{
    {"AirEnthalpyIn", &casedata::CompartmentResult::AirEnthalpyIn, "air_enthalpy_in", "kJ/day",
     "enthalpy of the air entering", 10},
    {"AirEnthalpyOut", &casedata::CompartmentResult::AirEnthalpyOut, "air_enthalpy_out", "kJ/day",
     "enthalpy of the air leaving", 11},
    {"Co2Produced", &casedata::CompartmentResult::Co2Produced, "co2_formed", "kg/day",
     "CO2 formed by the oxidation", 3},
    {"OrganicsDecomposed", &casedata::CompartmentResult::OrganicsDecomposed, "organics_oxidised",
     "kg/day", "organic matter oxidised", 1},
    {"O2Consumed", &casedata::CompartmentResult::O2Consumed, "o2_consumed", "kg/day",
     "O2 consumed by the oxidation", 2},
    {"WaterProduced", &casedata::CompartmentResult::WaterProduced, "water_formed", "kg/day",
     "water formed by the oxidation", 4},
    {"Nh3Produced", &casedata::CompartmentResult::Nh3Produced, "nh3_formed", "kg/day",
     "NH3 formed by the oxidation", 5},
    {"CarbonLost", &casedata::CompartmentResult::CarbonLost, "carbon_lost", "kg/day",
     "carbon the waste loses", 6},
    {"HydrogenLost", &casedata::CompartmentResult::HydrogenLost, "hydrogen_lost", "kg/day",
     "hydrogen the waste loses", 7},
    {"OxygenLost", &casedata::CompartmentResult::OxygenLost, "oxygen_lost", "kg/day",
     "oxygen the waste loses", 8},
    {"NitrogenLost", &casedata::CompartmentResult::NitrogenLost, "nitrogen_lost", "kg/day",
     "nitrogen the waste loses", 9},
    {"SolidHeatChange", &casedata::CompartmentResult::SolidHeatChange, "solid_heat_change",
     "kJ/day", "sensible heat the waste gives up", 12},
    {"CoolingLoad", &casedata::CompartmentResult::CoolingLoad, "cooling_load", "kJ/day",
     "net cooling load (the heat to take out; negative: to put in)", 0},
}};

// Whether the places in the registry are 0 to N - 1, each once.
template <std::size_t N>
constexpr bool EachListedOnce(const std::array<ResultField, N>& fields) {
  std::array<bool, N> taken{};
  for (const ResultField& f : fields) {
    if (f.listed >= N || taken[f.listed]) return false;
    taken[f.listed] = true;
  }
  return true;
}
static_assert(EachListedOnce(kResultFields));

struct StoichiometryField {
  std::string_view name;
  float casedata::Stoichiometry::*member;
};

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

}  // namespace studies
