#include "simulation/balance.h"

#include <bit>
#include <cstdint>

#include "psychro/checked_math.h"
#include "psychro/state_memo.h"
#include "simulation/run_fault.h"
#include "simulation/stoichiometry.h"

namespace simulation {

namespace {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;
using namespace casedata;  // the row names of the tables
using psychro::Div;
using psychro::Store;

using psychro::D;

// The numbers of the balance, each as the balance has always stored it.
// Degrees C to F: F = C x 9 / 5 + 32 (worked in that order).
constexpr double kFahrenheitAtFreezing = 32;
// Percent per fraction.
constexpr double kPercent = 100;
// BTU per lb to kJ per kg.
constexpr float kKjPerKgPerBtuPerLb = 2.326f;
// Specific heat of the waste from its water share of the total mass,
// kJ/kg/C: share x kSpecificHeatPerWaterShare + kSpecificHeatDry.
constexpr float kSpecificHeatPerWaterShare = 3.396714f;
constexpr float kSpecificHeatDry = 0.6480078f;
// Specific heat of the water added, kJ/kg/C.
constexpr float kWaterSpecificHeat = 4.178f;
// Molar masses of the dry gases, g/mol (O2 a whole number).
constexpr double kMolarMassO2 = 32;
constexpr float kMolarMassN2 = 28.016f;
constexpr float kMolarMassAr = 39.944f;
constexpr float kMolarMassCO2 = 44.003f;
constexpr float kMolarMassH2 = 2.016f;
// The CO2 mass formed from its moles, g/mol.
constexpr float kMolarMassCo2Formed = 44.0f;
// Moles of O2 used per mole of CO2 formed by the built-in molecule
// (C58 H92 O36 N: 62.25 O2 for 58 CO2), the fixed numbers of the balance,
// not the fields of the stoichiometry.
constexpr float kO2MolesOfMolecule = 62.25f;
constexpr float kCo2MolesOfMolecule = 58.0f;
// That ratio in single precision, and 1 less it: the leaving dry gas holds
// the set CO2 share once the O2 used is taken out.
constexpr float kO2PerCo2 = 1.0732758f;
constexpr float kO2PerCo2LessOne = -0.073275805f;

// Humidity ratio (kg water per kg dry air) and enthalpy (kJ per kg dry air)
// of one air stream.
struct AirState {
  float W = 0;
  float h = 0;
};

bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// One call of the moist-air engine for air at `temperature_c` degrees C and
// relative humidity `rh` (a fraction). With `current` set, `air` holds a
// whole state that this run worked out: when its inputs are the very floats
// asked for, it is that state again, and is not worked out twice (a
// compartment's IN air is the air its neighbour let out). Other states come
// from `memo` when there is one.
AirState CallEngine(psychro::MoistAirState& air, const psychro::PsychroConstants& pk,
                    float temperature_c, float rh, bool* current = nullptr,
                    psychro::StateMemo* memo = nullptr) {
  const float tdb = Store(D(temperature_c) * 9 / 5 + kFahrenheitAtFreezing);
  const float rh_pct = Store(D(rh) * kPercent);
  if (current == nullptr || !*current || !SameBits(air.Tdb, tdb) || !SameBits(air.RHpct, rh_pct)) {
    if (current != nullptr) *current = false;  // until the state is whole
    air.Tdb = tdb;
    air.RHpct = rh_pct;
    if (memo != nullptr) {
      memo->Fill(air, pk);
    } else {
      psychro::StateFromDryBulbRH(air, pk);
    }
    if (current != nullptr) *current = true;
  }
  return {air.W, Store(D(air.Enthalpy) * D(kKjPerKgPerBtuPerLb))};
}

// CallEngine for the air of `column`. A fault names the stream, and why the
// engine has no state for it: what the engine gives for dry and for saturated
// air at the same temperature tells the temperature from the humidity.
AirState StreamState(psychro::MoistAirState& air, const psychro::PsychroConstants& pk, int column,
                     float temperature_c, float rh, bool* current, psychro::StateMemo* memo) {
  try {
    return CallEngine(air, pk, temperature_c, rh, current, memo);
  } catch (const psychro::ArithmeticFault& e) {
    const auto has_state = [&](float probe_rh) {
      psychro::MoistAirState probe;
      try {
        CallEngine(probe, pk, temperature_c, probe_rh);
        return true;
      } catch (const psychro::ArithmeticFault&) {
        return false;
      }
    };
    const AirLimit limit = !has_state(0)   ? AirLimit::kTemperature
                           : !has_state(1) ? AirLimit::kSaturation
                                           : AirLimit::kHumidity;
    throw RunFault(e.what(),
                   {.quantity = Quantity::kMoistAirState, .column = column, .air_limit = limit});
  }
}

// `value()`, a fault in it named as `quantity` of `column`.
template <typename Value>
float Working(Quantity quantity, int column, const Value& value) {
  try {
    return value();
  } catch (const psychro::ArithmeticFault& e) {
    throw RunFault(e.what(), {.quantity = quantity, .column = column});
  }
}

// Rethrows the fault being handled as a RunFault of compartment `k` and
// `step`, keeping what a RunFault names already.
[[noreturn]] void RethrowIn(int k, Step step) {
  try {
    throw;
  } catch (const RunFault& e) {
    FaultSite site = e.site();
    site.compartment = k;
    site.step = step;
    throw RunFault(e.what(), site);
  } catch (const psychro::ArithmeticFault& e) {
    throw RunFault(e.what(), {.compartment = k, .step = step});
  }
}

// Sum of rows 4 to 8 (the dry gas) of an air column.
double DryGas(const float (&table)[casedata::kAirRows + 1][4], int column) {
  return D(table[kO2][column]) + D(table[kN2][column]) + D(table[kAr][column]) +
         D(table[kCO2][column]) + D(table[kH2][column]);
}

// Row 15 of a solid column: the specific heat from the water share of the mass.
void SpecificHeat(float (&table)[casedata::kFeedItems + 1][4], int column) {
  table[kSpecificHeat][column] = Working(Quantity::kSpecificHeat, column, [&] {
    return Store(Div(D(table[kWater][column]), D(table[kTotalMass][column])) *
                     D(kSpecificHeatPerWaterShare) +
                 D(kSpecificHeatDry));
  });
}

// Sum of rows 3 to 14 (every component) of a solid column.
double TotalMass(const float (&table)[casedata::kFeedItems + 1][4], int column) {
  double sum = 0;
  for (int r = kWater; r <= kNH3; ++r) sum += D(table[r][column]);
  return sum;
}

}  // namespace

void AirBalance(casedata::Case& c, psychro::MoistAirState& air, const psychro::PsychroConstants& pk,
                int k, bool* state_current, psychro::StateMemo* memo) try {
  auto& t = c.AirTable[k];
  casedata::CompartmentResult& res = c.CompartmentResults[k];
  casedata::GasTables& x = c.GasMoleFraction;

  // SUPPLY: the inlet air split into its gases and water by mass, or the air
  // leaving the compartment before this one. Rows 1 to 3 of compartment 3
  // are the inlet air itself and are only read.
  if (k == casedata::kCompartments) {
    const float W = StreamState(air, pk, SUPPLY, t[kAirTemp][SUPPLY], t[kRelHumidity][SUPPLY],
                                state_current, memo)
                        .W;
    c.InletDryAir = Store(Div(D(t[kFlowRate][SUPPLY]), 1 + D(W)));
    const casedata::GasValues& m = c.DryAirMassFraction;
    t[kO2][SUPPLY] = Store(D(c.InletDryAir) * D(m.O2));
    t[kN2][SUPPLY] = Store(D(c.InletDryAir) * D(m.N2));
    t[kAr][SUPPLY] = Store(D(c.InletDryAir) * D(m.Ar));
    t[kCO2][SUPPLY] = Store(D(c.InletDryAir) * D(m.CO2));
    t[kH2][SUPPLY] = Store(D(c.InletDryAir) * D(m.H2));
    t[kH2O][SUPPLY] = Store(D(c.InletDryAir) * D(W));
  } else {
    for (int r = 1; r <= casedata::kAirRows; ++r) t[r][SUPPLY] = c.AirTable[k + 1][r][OUT];
  }

  // IN: the supply less the bypass, each gas cut in proportion.
  const double bypass = D(c.AirBypass[k]);
  t[kFlowRate][IN] = Store(D(t[kFlowRate][SUPPLY]) - bypass);
  t[kAirTemp][IN] = t[kAirTemp][SUPPLY];
  t[kRelHumidity][IN] = t[kRelHumidity][SUPPLY];
  for (int r = kO2; r <= kH2; ++r) {
    t[r][IN] = Working(Quantity::kBypassShare, SUPPLY, [&] {
      return Store(D(t[r][SUPPLY]) - Div(D(t[r][SUPPLY]) * bypass, D(t[kFlowRate][SUPPLY])));
    });
  }
  const AirState in =
      StreamState(air, pk, IN, t[kAirTemp][IN], t[kRelHumidity][IN], state_current, memo);
  c.DryAirFlow = Store(DryGas(t, IN));
  res.AirEnthalpyIn = Store(D(c.DryAirFlow) * D(in.h));
  t[kH2O][IN] = Store(D(c.DryAirFlow) * D(in.W));

  // OUT conditions: saturated at the inside temperature; the inert gases
  // pass through.
  t[kAirTemp][OUT] = c.InsideTemp[k];
  t[kRelHumidity][OUT] = 1;
  t[kN2][OUT] = t[kN2][IN];
  t[kAr][OUT] = t[kAr][IN];
  t[kH2][OUT] = t[kH2][IN];
  const AirState out =
      StreamState(air, pk, OUT, t[kAirTemp][OUT], t[kRelHumidity][OUT], state_current, memo);
  res.AirEnthalpyOut = Store(D(c.DryAirFlow) * D(out.h));

  // The CO2 formed per mole of entering dry gas so that the leaving gas holds
  // the set CO2 fraction; each mole of CO2 uses 62.25 / 58 moles of O2.
  const int e = k + 1;  // the entering gas
  c.GasMolarMass[e] = Store(kMolarMassO2 * D(x.O2[e]) + D(kMolarMassN2) * D(x.N2[e]) +
                            D(kMolarMassAr) * D(x.Ar[e]) + D(kMolarMassCO2) * D(x.CO2[e]) +
                            D(kMolarMassH2) * D(x.H2[e]));
  const double P = D(c.Co2Content[k]);
  const float nCO2 =
      Store(Div((D(x.O2[e]) + D(x.N2[e]) + D(x.Ar[e]) + D(kO2PerCo2) * D(x.CO2[e]) + D(x.H2[e])) *
                    P / kPercent,
                1 - P * D(kO2PerCo2LessOne) / kPercent));
  const float nO2 =
      Store(D(x.O2[e]) - (D(nCO2) - D(x.CO2[e])) * D(kO2MolesOfMolecule) / D(kCo2MolesOfMolecule));
  const float nN2 = x.N2[e];
  const float nAr = x.Ar[e];
  const float nH2 = x.H2[e];
  const float nTot = Store(D(nO2) + D(nN2) + D(nAr) + D(nCO2) + D(nH2));
  x.O2[k] = Store(Div(D(nO2), D(nTot)));
  x.N2[k] = Store(Div(D(nN2), D(nTot)));
  x.Ar[k] = Store(Div(D(nAr), D(nTot)));
  x.H2[k] = Store(Div(D(nH2), D(nTot)));
  x.CO2[k] = Store(Div(D(nCO2), D(nTot)));
  res.Co2Produced = Store(Div(D(nCO2) - D(x.CO2[e]), D(c.GasMolarMass[e])) * D(c.DryAirFlow) *
                          D(kMolarMassCo2Formed));
  t[kCO2][OUT] = Store(D(t[kCO2][IN]) + D(res.Co2Produced));

  // The oxidation, then the rest of OUT: saturated air on the new dry-air flow.
  ApplyReaction(c, k);
  t[kO2][OUT] = Store(D(t[kO2][IN]) - D(res.O2Consumed));
  c.DryAirFlow = Store(DryGas(t, OUT));
  t[kH2O][OUT] = Store(D(c.DryAirFlow) * D(out.W));
  t[kFlowRate][OUT] = Store((1 + D(out.W)) * D(c.DryAirFlow));
} catch (const psychro::ArithmeticFault&) {
  RethrowIn(k, Step::kAirBalance);
}

void SolidBalance(casedata::Case& c, int k, const ModelOptions& model) try {
  auto& t = c.SolidTable[k];
  casedata::CompartmentResult& res = c.CompartmentResults[k];

  // SUPPLY: the feed, its components from percent to kg, or the waste
  // leaving the compartment before this one.
  if (k == 1) {
    t[kTotalMass][SUPPLY] = c.FeedWaste[kTotalMass];
    t[kSolidTemp][SUPPLY] = c.FeedWaste[kSolidTemp];
    for (int r = kWater; r <= kNH3; ++r) {
      t[r][SUPPLY] = Store(D(c.FeedWaste[r]) * D(c.FeedWaste[kTotalMass]) / kPercent);
    }
  } else {
    for (int r = 1; r <= casedata::kFeedInputs; ++r) t[r][SUPPLY] = c.SolidTable[k - 1][r][OUT];
  }
  SpecificHeat(t, SUPPLY);

  // IN: the supply mixed with the added water.
  const double added = D(c.WaterAdded[k]);
  const double s1 = D(t[kTotalMass][SUPPLY]);
  const double s15 = D(t[kSpecificHeat][SUPPLY]);
  t[kSolidTemp][IN] = Working(Quantity::kMixedTemperature, IN, [&] {
    return Store(
        Div(s1 * s15 * D(t[kSolidTemp][SUPPLY]) + added * D(c.WaterTemp[k]) * D(kWaterSpecificHeat),
            s1 * s15 + added * D(kWaterSpecificHeat)));
  });
  t[kWater][IN] = Store(D(t[kWater][SUPPLY]) + added);
  for (int r = kCarbon; r <= kNH3; ++r) t[r][IN] = t[r][SUPPLY];
  t[kTotalMass][IN] = Store(TotalMass(t, IN));
  SpecificHeat(t, IN);

  // OUT: at the inside temperature; the oxidised elements leave, the NH3 and
  // the water formed stay, the water taken up by the air leaves.
  t[kSolidTemp][OUT] = c.InsideTemp[k];
  for (int r = kChlorine; r <= kAsh; ++r) t[r][OUT] = t[r][IN];
  t[kNH3][OUT] = Store(D(t[kNH3][IN]) + D(res.Nh3Produced));
  t[kCarbon][OUT] = Store(D(t[kCarbon][IN]) - D(res.CarbonLost));
  t[kHydrogen][OUT] = Store(D(t[kHydrogen][IN]) - D(res.HydrogenLost));
  t[kOxygen][OUT] = Store(D(t[kOxygen][IN]) - D(res.OxygenLost));
  t[kNitrogen][OUT] = Store(D(t[kNitrogen][IN]) - D(res.NitrogenLost));
  const auto& a = c.AirTable[k];
  t[kWater][OUT] =
      Store(D(t[kWater][IN]) + D(res.WaterProduced) - (D(a[kH2O][OUT]) - D(a[kH2O][IN])));
  t[kTotalMass][OUT] = Store(TotalMass(t, OUT));
  SpecificHeat(t, OUT);

  // Sensible heat given up by the waste, then the net cooling load.
  res.SolidHeatChange =
      Store(D(t[kTotalMass][IN]) * D(t[kSpecificHeat][IN]) * D(t[kSolidTemp][IN]) -
            D(t[kTotalMass][OUT]) * D(t[kSpecificHeat][OUT]) * D(t[kSolidTemp][OUT]));
  res.CoolingLoad = Store(D(res.AirEnthalpyIn) - D(res.AirEnthalpyOut) + ReactionHeat(c, k, model) +
                          D(res.SolidHeatChange));
} catch (const psychro::ArithmeticFault&) {
  RethrowIn(k, Step::kWasteBalance);
}

void RunBalance(casedata::Case& c, psychro::MoistAirState& air, const psychro::PsychroConstants& pk,
                const std::function<void(int)>& air_done,
                const std::function<void(int)>& solid_done, const ModelOptions& model,
                psychro::StateMemo* memo) {
  try {
    ComputeStoichiometry(c, model);
  } catch (const psychro::ArithmeticFault& e) {
    throw RunFault(e.what(), {.step = Step::kStoichiometry});
  }
  bool state_current = false;  // `air` holds a state of this run
  for (int k = casedata::kCompartments; k >= 1; --k) {
    AirBalance(c, air, pk, k, &state_current, memo);
    if (air_done) air_done(k);
  }
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    SolidBalance(c, k, model);
    if (solid_done) solid_done(k);
  }
}

}  // namespace simulation
