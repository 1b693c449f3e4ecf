// The check of a run: the closure of each compartment's balance, the heat
// released per kg of O2 and of CO2, the model's heat per kg of O2 against
// the measured one, and the results that cannot be.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/model_options.h"
#include "studies/results.h"

namespace studies {

// One quantity of a compartment, in kg/day. `enters` is what the waste (its
// IN column, with the added water) and the air (its IN column, without the
// bypassed part) bring in, `leaves` what the waste and the air take out
// (their OUT columns), `formed` what the oxidation forms of it (only water
// is formed; the total mass and the elements are conserved).
struct Closure {
  std::string_view quantity;  // "total mass", "water", "carbon", ...
  double enters = 0;
  double formed = 0;
  double leaves = 0;
  // enters + formed - leaves: zero for a balance that holds, up to the
  // rounding of the stored floats.
  double Absolute() const { return enters + formed - leaves; }
  // Absolute() / enters; nothing when nothing enters.
  std::optional<double> Relative() const;
};

struct CompartmentCheck {
  // Total mass, water, carbon, hydrogen, oxygen, nitrogen.
  std::array<Closure, 6> closures;
  // The reaction heat (simulation::ReactionHeat) over O2Consumed and over
  // Co2Produced, kJ per kg; nothing where none is consumed or produced.
  std::optional<double> heat_per_kg_o2;
  std::optional<double> heat_per_kg_co2;
};

// The check of compartment k (1 to 3) of a run with `model`.
CompartmentCheck CheckCompartment(const casedata::Case& c, int k,
                                  const simulation::ModelOptions& model = {});

// The heat released per kg of O2 consumed that calorimetric measurements of
// composting give, kJ/kg.
inline constexpr double kMeasuredHeatPerKgO2Low = 12500;
inline constexpr double kMeasuredHeatPerKgO2High = 14800;

// The heat per kg of O2 consumed of a run's model, kJ/kg: the one `model`
// sets, else ReactionHeatPerKg over O2PerKg; nothing when the molecule uses
// no O2.
std::optional<double> ModelHeatPerKgO2(const casedata::Case& c,
                                       const simulation::ModelOptions& model = {});

// The heat of the built-in model, from the formula on the built-in waste:
// per kg of organic matter oxidised and per kg of O2 consumed, kJ/kg.
double BuiltInHeatPerKgOrganics();
double BuiltInHeatPerKgO2();

// Whether a heat per kg of O2 lies within the measured range; the range as
// text, "12.5 to 14.8" (MJ per kg O2); a heat as text, "17.929 MJ per kg O2".
bool WithinMeasuredRange(double heat_per_kg_o2);
std::string MeasuredHeatRange();
std::string MegajoulesPerKgO2(double kj_per_kg);

// The one-line warning for a model whose heat per kg of O2 lies outside the
// measured range (a front end may add how to set the heat); empty when it
// lies within.
std::string ReactionHeatWarning(const casedata::Case& c,
                                const simulation::ModelOptions& model = {});

// A result that cannot be: a negative mass or flow, O2 or water below zero,
// a relative humidity above 1; or a figure worked out from them: a moisture
// or a share of the dry gas outside 0 to 100 %, organic matter or CO2
// formed where it is oxidised.
struct ImpossibleResult {
  int compartment = 0;
  std::string_view table;  // "air" or "solid"; empty for a figure
  int row = 0;
  int column = 0;  // SUPPLY, IN or OUT
  float value = 0;
  std::string_view why;  // "negative flow", "O2 below zero", ...
  // The figure's result, when it is no cell of a table.
  const studies::ResultName* figure = nullptr;

  // "compartment 1, air, row 4 (O2), OUT = -12.5: O2 below zero";
  // "compartment 1, moisture_OUT_1 = 106.3: moisture above 100 %"
  std::string Text() const;
  // Its result's name, as --output takes it: "air_O2_OUT_1".
  std::string ResultName() const;
};

// Every impossible cell of the air table (rows 1, 3 and 4 to 9) and of the
// solid table (rows 1 and 3 to 14), by compartment, table, row and column;
// then by compartment the figures that cannot be.
std::vector<ImpossibleResult> FindImpossibleResults(const casedata::Case& c);
// Whether FindImpossibleResults finds any, without listing them.
bool HasImpossibleResult(const casedata::Case& c);

}  // namespace studies
