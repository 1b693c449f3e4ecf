// The data of one case: the inputs that the editors change and the defaults
// file keeps, the built-in constants and texts, and the result tables that a
// simulation run fills. Tables keep their 1-based indices: element 0 is
// unused, so code reads AirTable[k][r][SUPPLY] as the balance is written.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace casedata {

// Columns of AirTable and SolidTable.
enum Column : int { SUPPLY = 1, IN = 2, OUT = 3 };

inline constexpr int kCompartments = 3;
inline constexpr int kAirRows = 9;
inline constexpr int kFeedItems = 15;   // FeedWaste items 1 to 15 (15 is only a label)
inline constexpr int kFeedInputs = 14;  // items 1 to 14 are inputs
inline constexpr int kFreshAir = 4;     // GasMoleFraction element of the fresh air
// The inlet air's items: 1 flow rate, 2 dry-bulb temperature, 3 relative
// humidity (rows 1 to 3 of compartment 3's SUPPLY air).
// To add an inlet air item (an editor field): a row of AirTable (AirRow
// below) and this count, its label in editors/air_editor.cpp, and its place
// in the file's order in casedata/defaults_file.cpp (kValueCount and
// FileSlots, which every saved case follows); tambro-report's keys and the
// golden outputs then show it.
inline constexpr int kInletAirItems = 3;

// The rows of AirTable, as the air reports name them: flow rate (kg/day),
// temperature (C), relative humidity (a fraction), then the gases and the
// water vapour (kg/day each). The dry gas is rows kO2 to kH2.
// To add a row: a name here, kAirRows, its name in tambro-report's
// report_names.h, and its line in simulation's air report.
enum AirRow : int { kFlowRate = 1, kAirTemp, kRelHumidity, kO2, kN2, kAr, kCO2, kH2, kH2O };
// The rows of SolidTable, as FeedWaste numbers its items: total mass (kg),
// temperature (C), the components 3 to 14 (kg), the specific heat (kJ/kg/C).
enum SolidRow : int {
  kTotalMass = 1,
  kSolidTemp,
  kWater,
  kCarbon,
  kHydrogen,
  kOxygen,
  kNitrogen,
  kChlorine,
  kSulfur,
  kFerrousMetal,
  kNonFerrousMetal,
  kGlassCeramics,
  kAsh,
  kNH3,
  kSpecificHeat
};

// One value per gas of the dry air.
struct GasValues {
  float O2 = 0, N2 = 0, Ar = 0, CO2 = 0, H2 = 0;
};

// Mole fractions of the dry gas: element k (1 to 3) leaves compartment k,
// element 4 is fresh air; element 0 is unused.
struct GasTables {
  std::array<float, 5> O2{}, N2{}, Ar{}, CO2{}, H2{};
};

// The representative organic molecule and its yields per kg oxidised.
struct Stoichiometry {
  float AtomsC = 0, AtomsH = 0, AtomsO = 0;
  float Co2Moles = 0, WaterMoles = 0, O2Moles = 0, MolarMass = 0;
  float Co2PerKg = 0, O2PerKg = 0, WaterPerKg = 0, Nh3PerKg = 0;
  float CarbonPerKg = 0, HydrogenPerKg = 0, OxygenPerKg = 0, NitrogenPerKg = 0;
  float ReactionHeatPerKg = 0;
};

// The results of one compartment, all per day.
struct CompartmentResult {
  float AirEnthalpyIn = 0, AirEnthalpyOut = 0;
  float Co2Produced = 0, OrganicsDecomposed = 0, O2Consumed = 0;
  float WaterProduced = 0, Nh3Produced = 0;
  float CarbonLost = 0, HydrogenLost = 0, OxygenLost = 0, NitrogenLost = 0;
  float SolidHeatChange = 0, CoolingLoad = 0;
};

struct Case {
  // --- Inputs (kept in the defaults file) ---
  // Inlet waste: 1 batch weight (kg), 2 temperature (C), 3 to 14 percent by
  // weight. Item 15 (specific heat) is only a label and stays 0.
  std::array<float, kFeedItems + 1> FeedWaste{};
  // Compartment settings, rows A to E, by compartment 1 to 3.
  std::array<float, kCompartments + 1> InsideTemp{};  // A, degrees C
  std::array<float, kCompartments + 1> Co2Content{};  // B, percent
  std::array<float, kCompartments + 1> AirBypass{};   // C, kg/day
  std::array<float, kCompartments + 1> WaterAdded{};  // D, kg/day
  std::array<float, kCompartments + 1> WaterTemp{};   // E, degrees C

  // --- Result tables ---
  // Air streams: compartment, row 1 to 9, column SUPPLY/IN/OUT. Rows 1 to 3
  // of compartment 3's SUPPLY are the inlet air, an input (see InletAir).
  float AirTable[kCompartments + 1][kAirRows + 1][4] = {};
  // Solid waste: compartment, item 1 to 15, column SUPPLY/IN/OUT.
  float SolidTable[kCompartments + 1][kFeedItems + 1][4] = {};
  GasTables GasMoleFraction;
  std::array<float, 5> GasMolarMass{};
  Stoichiometry ReactionStoichiometry;
  std::array<CompartmentResult, kCompartments + 1> CompartmentResults{};
  // Working values of a run: the dry-air flow of the inlet air, and of the
  // stream being worked on (kg/day).
  float InletDryAir = 0;
  float DryAirFlow = 0;

  // --- Built-in constants and texts (SetBuiltInData) ---
  GasValues DryAirMassFraction;
  float OrgPctC = 0, OrgPctH = 0, OrgPctO = 0, OrgPctN = 0;
  std::array<std::string, kFeedItems + 1> FeedLabel;
  std::array<std::string, kFeedItems + 1> FeedUnit;

  // Inlet air item i (1 flow kg/day, 2 dry-bulb C, 3 relative humidity as a
  // fraction): a view onto its AirTable cell, not a copy.
  float& InletAir(int i) { return AirTable[kCompartments][i][SUPPLY]; }
  float InletAir(int i) const { return AirTable[kCompartments][i][SUPPLY]; }
};

// The keys of the inlet waste items 1 to 14, as the editor and the labels
// name them: item n has the n-th character. An item added to SolidRow and
// kFeedInputs needs its key here, its label and unit in SetBuiltInData, and
// its place in the file's order (casedata/defaults_file.cpp).
inline constexpr std::string_view kFeedKeys = "123456789ABCDE";

// The compartment settings by their row letter.
// To add a compartment row: its values in Case, its letter here, its place
// and mask on the conditions screen (kRowLayout in
// editors/conditions_editor.cpp), its place in the file's order (kFileRows
// and kValueCount in casedata/defaults_file.cpp), and its use in the
// balance; tambro-report reads its letters from this table.
struct SettingsRow {
  char letter;
  std::array<float, kCompartments + 1> Case::*values;
};
inline constexpr std::array<SettingsRow, 5> kSettingsRows = {{
    {'A', &Case::InsideTemp},
    {'B', &Case::Co2Content},
    {'C', &Case::AirBypass},
    {'D', &Case::WaterAdded},
    {'E', &Case::WaterTemp},
}};

// Sets the built-in constants and texts: the fresh-air composition, the unit
// and label texts, the organic-matter analysis and the dry-air mass fractions.
void SetBuiltInData(Case& c);

}  // namespace casedata
