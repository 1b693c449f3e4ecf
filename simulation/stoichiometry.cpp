#include "simulation/stoichiometry.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "psychro/checked_math.h"

namespace simulation {

namespace {

using psychro::Div;
using psychro::Store;

using psychro::D;

// Atomic masses of the analysis, g/mol.
constexpr float kAtomicMassC = 12.01115f;
constexpr float kAtomicMassH = 1.00797f;
constexpr float kAtomicMassO = 15.9994f;
constexpr float kAtomicMassN = 14.0067f;
// The heat released per molecule oxidised: per mole of CO2 and of H2O
// formed, kJ/mol, and a fixed share of the molecule, J/mol; over the molar
// mass in g/mol it gives kJ per kg.
constexpr float kHeatPerCo2 = 395.253f;
constexpr float kHeatPerWater = 286.391f;
constexpr float kHeatOfAmmoniaJ = 45638.0f;
constexpr double kJPerKj = 1000;

// Nearest whole number, halves upwards.
float RoundHalfUp(double x) {
  return Store(std::floor(x + 0.5));
}

}  // namespace

namespace {

// What the stoichiometry is worked out from: the organic analysis and the
// model's heats, as bits.
struct StoichiometryInputs {
  std::array<std::uint32_t, 4> analysis{};
  std::array<std::uint32_t, 2> heats{};
  std::array<bool, 2> heats_set{};
  bool operator==(const StoichiometryInputs&) const = default;
};

StoichiometryInputs InputsOf(const casedata::Case& c, const ModelOptions& model) {
  StoichiometryInputs in;
  in.analysis = {std::bit_cast<std::uint32_t>(c.OrgPctC), std::bit_cast<std::uint32_t>(c.OrgPctH),
                 std::bit_cast<std::uint32_t>(c.OrgPctO), std::bit_cast<std::uint32_t>(c.OrgPctN)};
  in.heats_set = {model.heat_per_kg_organics.has_value(), model.heat_per_kg_o2.has_value()};
  in.heats = {std::bit_cast<std::uint32_t>(model.heat_per_kg_organics.value_or(0)),
              std::bit_cast<std::uint32_t>(model.heat_per_kg_o2.value_or(0))};
  return in;
}

// The last stoichiometry worked out on this thread and what it came from:
// run after run of a study has the same analysis.
struct StoichiometryMemo {
  bool valid = false;
  StoichiometryInputs inputs;
  casedata::Stoichiometry result;
};
thread_local StoichiometryMemo t_memo;

void WorkOut(casedata::Case& c, const ModelOptions& model);

}  // namespace

void ComputeStoichiometry(casedata::Case& c, const ModelOptions& model) {
  const StoichiometryInputs inputs = InputsOf(c, model);
  if (t_memo.valid && t_memo.inputs == inputs) {
    c.ReactionStoichiometry = t_memo.result;
    return;
  }
  t_memo.valid = false;
  WorkOut(c, model);  // throws for an analysis without nitrogen
  t_memo = {true, inputs, c.ReactionStoichiometry};
}

namespace {

void WorkOut(casedata::Case& c, const ModelOptions& model) {
  if (model.heat_per_kg_organics && model.heat_per_kg_o2) {
    throw std::invalid_argument("a heat per kg of organics and per kg of O2 both set");
  }
  casedata::Stoichiometry& s = c.ReactionStoichiometry;

  // Moles of each element in 100 g of organic matter.
  const float nC = Store(D(c.OrgPctC) / D(kAtomicMassC));
  const float nH = Store(D(c.OrgPctH) / D(kAtomicMassH));
  const float nO = Store(D(c.OrgPctO) / D(kAtomicMassO));
  const float nN = Store(D(c.OrgPctN) / D(kAtomicMassN));

  // Scaled to one nitrogen atom and rounded to whole atoms.
  const float f = Store(Div(1, D(nN)));
  const float a = RoundHalfUp(D(nC) * D(f));
  const float b = RoundHalfUp(D(nH) * D(f));
  const float o = RoundHalfUp(D(nO) * D(f));
  s.AtomsC = a;
  s.AtomsH = b;
  s.AtomsO = o;

  // Complete oxidation: molecule + x O2 -> a CO2 + y H2O + NH3. The hydrogen
  // not bound in the NH3 forms water; the oxygen balance gives x.
  s.Co2Moles = a;
  const float y = Store((D(b) - 3) / 2);
  s.WaterMoles = y;
  const float x = Store(D(y) / 2 - D(o) / 2 + D(a));
  s.O2Moles = x;

  // Molar mass from whole-number atomic masses.
  const float M = Store(12 * D(a) + D(b) + 16 * D(o) + 14);
  s.MolarMass = M;

  s.Co2PerKg = Store(Div(D(a) * D(44.0f), D(M)));
  s.O2PerKg = Store(Div(D(x) * 32, D(M)));
  s.WaterPerKg = Store(Div(D(y) * 18, D(M)));
  s.Nh3PerKg = Store(Div(17, D(M)));
  s.CarbonPerKg = Store(Div(12 * D(a), D(M)));
  s.HydrogenPerKg = Store(Div(D(b), D(M)));
  s.OxygenPerKg = Store(Div(16 * D(o), D(M)));
  s.NitrogenPerKg = Store(Div(14, D(M)));

  // The heat released in forming a CO2, y H2O and one NH3, in kJ per kg; or
  // a study's own, where a heat per kg of O2 gives the heat of the O2 that
  // one kg of organic matter uses.
  if (model.heat_per_kg_o2) {
    s.ReactionHeatPerKg = Store(D(*model.heat_per_kg_o2) * D(s.O2PerKg));
  } else if (model.heat_per_kg_organics) {
    s.ReactionHeatPerKg = *model.heat_per_kg_organics;
  } else {
    s.ReactionHeatPerKg = Store(Div(
        (D(kHeatPerCo2) * D(a) + D(kHeatPerWater) * D(y)) * kJPerKj + D(kHeatOfAmmoniaJ), D(M)));
  }
}

}  // namespace

void ApplyReaction(casedata::Case& c, int k) {
  const casedata::Stoichiometry& s = c.ReactionStoichiometry;
  casedata::CompartmentResult& r = c.CompartmentResults[k];

  r.OrganicsDecomposed = Store(Div(D(r.Co2Produced), D(s.Co2PerKg)));
  const double decomposed = D(r.OrganicsDecomposed);
  r.O2Consumed = Store(decomposed * D(s.O2PerKg));
  r.WaterProduced = Store(decomposed * D(s.WaterPerKg));
  r.Nh3Produced = Store(decomposed * D(s.Nh3PerKg));
  r.CarbonLost = Store(decomposed * D(s.CarbonPerKg));
  r.HydrogenLost = Store(decomposed * D(s.HydrogenPerKg));
  r.OxygenLost = Store(decomposed * D(s.OxygenPerKg));
  r.NitrogenLost = Store(decomposed * D(s.NitrogenPerKg));
}

double ReactionHeat(const casedata::Case& c, int k, const ModelOptions& model) {
  const casedata::CompartmentResult& r = c.CompartmentResults[k];
  if (model.heat_per_kg_o2) return D(r.O2Consumed) * D(*model.heat_per_kg_o2);
  return D(r.OrganicsDecomposed) * D(c.ReactionStoichiometry.ReactionHeatPerKg);
}

}  // namespace simulation
