#include "studies/closure_check.h"

#include <array>
#include <cstdio>
#include <limits>

#include "format/float_text.h"
#include "psychro/checked_math.h"
#include "simulation/stoichiometry.h"
#include "studies/result_names.h"

namespace studies {

namespace {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;

using psychro::D;

// Mass shares of the elements in the compounds, with the whole-number atomic
// masses of the oxidation (C 12, H 1, O 16, N 14), so that what the
// stoichiometry takes from the waste is what these shares give back.
constexpr double kCarbonInCo2 = 12.0 / 44;
constexpr double kOxygenInCo2 = 32.0 / 44;
constexpr double kHydrogenInWater = 2.0 / 18;
constexpr double kOxygenInWater = 16.0 / 18;
constexpr double kNitrogenInNh3 = 14.0 / 17;
constexpr double kHydrogenInNh3 = 3.0 / 17;

// Solid rows.
using casedata::kCarbon;
using casedata::kHydrogen;
using casedata::kNH3;
using casedata::kNitrogen;
using casedata::kOxygen;
using casedata::kTotalMass;
using casedata::kWater;
// Air rows.
using casedata::kCO2;
using casedata::kFlowRate;
using casedata::kH2;
using casedata::kH2O;
using casedata::kN2;
using casedata::kO2;
using casedata::kRelHumidity;

using SolidTable = float[casedata::kFeedItems + 1][4];
using AirTable = float[casedata::kAirRows + 1][4];

// The kg/day of an element in column `col` of a compartment's waste and air:
// in the waste its own row, its water and its NH3; in the air its gases and
// its water. Ar carries none of them, and the waste's other rows (chlorine
// to ash) pass through unchanged.
double Carbon(const SolidTable& s, const AirTable& a, int col) {
  return D(s[kCarbon][col]) + D(a[kCO2][col]) * kCarbonInCo2;
}

double Hydrogen(const SolidTable& s, const AirTable& a, int col) {
  return D(s[kHydrogen][col]) + D(s[kWater][col]) * kHydrogenInWater +
         D(s[kNH3][col]) * kHydrogenInNh3 + D(a[kH2][col]) + D(a[kH2O][col]) * kHydrogenInWater;
}

double Oxygen(const SolidTable& s, const AirTable& a, int col) {
  return D(s[kOxygen][col]) + D(s[kWater][col]) * kOxygenInWater + D(a[kO2][col]) +
         D(a[kCO2][col]) * kOxygenInCo2 + D(a[kH2O][col]) * kOxygenInWater;
}

double Nitrogen(const SolidTable& s, const AirTable& a, int col) {
  return D(s[kNitrogen][col]) + D(s[kNH3][col]) * kNitrogenInNh3 + D(a[kN2][col]);
}

struct Element {
  std::string_view name;
  double (*amount)(const SolidTable&, const AirTable&, int col);
};

constexpr Element kElements[] = {
    {"carbon", Carbon}, {"hydrogen", Hydrogen}, {"oxygen", Oxygen}, {"nitrogen", Nitrogen}};

std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::optional<double> Closure::Relative() const {
  if (enters == 0) return std::nullopt;
  return Absolute() / enters;
}

// What enters a compartment is the IN column of its waste and of its air,
// not their SUPPLY: the waste's IN holds the added water (its kWater is the
// supply's water plus it, its kTotalMass the sum of kWater to kNH3), while
// the SUPPLY total of compartment 1 is the batch weight as typed, which need
// not be the sum of its components; and the air's IN is the supply less the
// bypass, which goes round the compartment and leaves the balance. What
// leaves is the OUT column of both.
//
// The total mass and the four elements close by construction: the organic
// matter oxidised (OrganicsDecomposed) leaves the waste as its C, H, O and
// N (together its whole mass, as the per-kg yields share the molar mass
// 12a + b + 16o + 14), and returns as CO2 to the air and as water and NH3 to
// the waste, with the O2 taken from the air, mass for mass (M + 32x =
// 44a + 18y + 17) and element for element. Water does not: the oxidation
// forms it. It is counted as formed, so that every closure of a balance
// that holds is zero up to float rounding.
CompartmentCheck CheckCompartment(const casedata::Case& c, int k,
                                  const simulation::ModelOptions& model) {
  const auto& s = c.SolidTable[k];
  const auto& a = c.AirTable[k];
  CompartmentCheck check;
  check.closures[0] = {"total mass", D(s[kTotalMass][IN]) + D(a[kFlowRate][IN]), 0,
                       D(s[kTotalMass][OUT]) + D(a[kFlowRate][OUT])};
  check.closures[1] = {"water", D(s[kWater][IN]) + D(a[kH2O][IN]),
                       D(c.CompartmentResults[k].WaterProduced),
                       D(s[kWater][OUT]) + D(a[kH2O][OUT])};
  std::size_t i = 2;
  for (const Element& e : kElements) {
    check.closures[i++] = {e.name, e.amount(s, a, IN), 0, e.amount(s, a, OUT)};
  }

  const casedata::CompartmentResult& r = c.CompartmentResults[k];
  const double heat = simulation::ReactionHeat(c, k, model);
  if (r.O2Consumed != 0) check.heat_per_kg_o2 = heat / D(r.O2Consumed);
  if (r.Co2Produced != 0) check.heat_per_kg_co2 = heat / D(r.Co2Produced);
  return check;
}

std::optional<double> ModelHeatPerKgO2(const casedata::Case& c,
                                       const simulation::ModelOptions& model) {
  if (model.heat_per_kg_o2) return D(*model.heat_per_kg_o2);
  const casedata::Stoichiometry& s = c.ReactionStoichiometry;
  if (s.O2PerKg == 0) return std::nullopt;
  return D(s.ReactionHeatPerKg) / D(s.O2PerKg);
}

namespace {

// The built-in case with its stoichiometry.
casedata::Case BuiltInCase() {
  casedata::Case c;
  casedata::SetBuiltInData(c);
  simulation::ComputeStoichiometry(c);
  return c;
}

}  // namespace

double BuiltInHeatPerKgOrganics() {
  return D(BuiltInCase().ReactionStoichiometry.ReactionHeatPerKg);
}

double BuiltInHeatPerKgO2() {
  return ModelHeatPerKgO2(BuiltInCase()).value_or(0);
}

bool WithinMeasuredRange(double heat_per_kg_o2) {
  return heat_per_kg_o2 >= kMeasuredHeatPerKgO2Low && heat_per_kg_o2 <= kMeasuredHeatPerKgO2High;
}

std::string MegajoulesPerKgO2(double kj_per_kg) {
  return Fixed(kj_per_kg / 1000, "%.3f") + " MJ per kg O2";
}

std::string MeasuredHeatRange() {
  return Fixed(kMeasuredHeatPerKgO2Low / 1000, "%.1f") + " to " +
         Fixed(kMeasuredHeatPerKgO2High / 1000, "%.1f");
}

std::string ReactionHeatWarning(const casedata::Case& c, const simulation::ModelOptions& model) {
  const std::optional<double> heat = ModelHeatPerKgO2(c, model);
  if (!heat || WithinMeasuredRange(*heat)) return "";
  return "the reaction heat, " + MegajoulesPerKgO2(*heat) + ", is outside the " +
         MeasuredHeatRange() + " MJ per kg O2 measured in composting";
}

namespace {

// The quantity of a row of the air or the solid table: "O2", "water".
std::string_view RowQuantity(std::string_view table, int row) {
  return table == kAirTable ? kAirRowNames[static_cast<std::size_t>(row)].name
                            : kSolidRowNames[static_cast<std::size_t>(row)].name;
}

}  // namespace

std::string ImpossibleResult::Text() const {
  const std::string shown = " = " + format::FloatText(value) + ": " + std::string(why);
  if (figure != nullptr)
    return "compartment " + std::to_string(compartment) + ", " + figure->name + shown;
  const std::string_view quantity = RowQuantity(table, row);
  return "compartment " + std::to_string(compartment) + ", " + std::string(table) + ", row " +
         std::to_string(row) + " (" + std::string(quantity) + "), " +
         std::string(ColumnOf(column).name) + shown;
}

std::string ImpossibleResult::ResultName() const {
  if (figure != nullptr) return figure->name;
  return std::string(table) + "_" + std::string(RowQuantity(table, row)) + "_" +
         std::string(ColumnOf(column).name) + "_" + std::to_string(compartment);
}

namespace {

// A figure of a compartment that cannot be outside [lo, hi], with why on
// each side.
struct FigureBound {
  ResultSource source;
  float lo;
  float hi;
  std::string_view below;
  std::string_view above;
};

// The figures that FindImpossibleResults checks, compartment by
// compartment; made once, as every run of a Monte Carlo reads them.
const std::vector<FigureBound>& FigureBounds() {
  static const std::vector<FigureBound> bounds = [] {
    using Kind = ResultSource::Kind;
    using R = casedata::CompartmentResult;
    constexpr float kNone = std::numeric_limits<float>::infinity();
    std::vector<FigureBound> all;
    for (int k = 1; k <= casedata::kCompartments; ++k) {
      all.push_back({{Kind::kMoisture, k}, 0, 100, "moisture below 0 %", "moisture above 100 %"});
      all.push_back({{Kind::kExhaustO2, k}, 0, 100, "O2 below zero", "O2 above 100 % vol"});
      all.push_back({{Kind::kExhaustCo2, k}, 0, 100, "CO2 below zero", "CO2 above 100 % vol"});
      all.push_back({{Kind::kCompartment, k, 0, 0, &R::OrganicsDecomposed},
                     0,
                     kNone,
                     "organic matter formed, not oxidised",
                     ""});
      all.push_back({{Kind::kCompartment, k, 0, 0, &R::Co2Produced},
                     0,
                     kNone,
                     "CO2 taken up, not formed",
                     ""});
    }
    return all;
  }();
  return bounds;
}

// The result that reads `source`.
const studies::ResultName* FigureResult(const ResultSource& source) {
  for (const studies::ResultName& r : AllResults()) {
    if (r.source == source) return &r;
  }
  return nullptr;
}

// Calls `found` with each result that cannot be, in the order of
// FindImpossibleResults, until it returns false.
template <typename Found>
void EachImpossibleResult(const casedata::Case& c, Found found) {
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    for (int r = 1; r <= casedata::kAirRows; ++r) {
      if (r == casedata::kAirTemp) continue;  // a temperature may be anything
      for (int col : {SUPPLY, IN, OUT}) {
        const float v = c.AirTable[k][r][col];
        if (r == kRelHumidity) {
          if (v > 1 &&
              !found(ImpossibleResult{k, kAirTable, r, col, v, "relative humidity above 1"})) {
            return;
          }
        } else if (v < 0) {
          const std::string_view why = r == kO2    ? "O2 below zero"
                                       : r == kH2O ? "water below zero"
                                                   : "negative flow";
          if (!found(ImpossibleResult{k, kAirTable, r, col, v, why})) return;
        }
      }
    }
    for (int r = 1; r <= casedata::kFeedInputs; ++r) {
      if (r == casedata::kSolidTemp) continue;
      for (int col : {SUPPLY, IN, OUT}) {
        const float v = c.SolidTable[k][r][col];
        if (v < 0 && !found(ImpossibleResult{k, kSolidTable, r, col, v,
                                             r == kWater ? "water below zero" : "negative mass"})) {
          return;
        }
      }
    }
  }
  for (const FigureBound& b : FigureBounds()) {
    const float v = ReadResult(c, b.source);
    const bool low = v < b.lo;
    if (!low && !(v > b.hi)) continue;
    ImpossibleResult r{b.source.k, {}, 0, 0, v, low ? b.below : b.above};
    r.figure = FigureResult(b.source);
    if (!found(r)) return;
  }
}

}  // namespace

std::vector<ImpossibleResult> FindImpossibleResults(const casedata::Case& c) {
  std::vector<ImpossibleResult> found;
  EachImpossibleResult(c, [&found](const ImpossibleResult& r) {
    found.push_back(r);
    return true;
  });
  return found;
}

// Each run of a Monte Carlo asks: the cells are scanned without a branch
// each, and the figures only when no cell cannot be.
bool HasImpossibleResult(const casedata::Case& c) {
  bool bad = false;
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    const auto& a = c.AirTable[k];
    const auto& s = c.SolidTable[k];
    for (int col = SUPPLY; col <= OUT; ++col) {
      bad |= a[kFlowRate][col] < 0;
      bad |= a[kRelHumidity][col] > 1;
      for (int r = kO2; r <= kH2O; ++r) bad |= a[r][col] < 0;
      bad |= s[kTotalMass][col] < 0;
      for (int r = kWater; r <= kNH3; ++r) bad |= s[r][col] < 0;
    }
  }
  // The figures as ReadResult works them out (FindImpossibleResults reads
  // them so; the tests hold the two to the same answer).
  const auto share = [](float fraction) { return static_cast<float>(100.0 * D(fraction)); };
  const casedata::GasTables& x = c.GasMoleFraction;
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    const double water = D(c.SolidTable[k][kWater][OUT]);
    const double total = D(c.SolidTable[k][kTotalMass][OUT]);
    const float moisture = static_cast<float>(total == 0 ? 0 : 100 * (water / total));
    const float o2 = share(x.O2[k]);
    const float co2 = share(x.CO2[k]);
    const casedata::CompartmentResult& r = c.CompartmentResults[k];
    bad |= moisture < 0 || moisture > 100 || o2 < 0 || o2 > 100 || co2 < 0 || co2 > 100 ||
           r.OrganicsDecomposed < 0 || r.Co2Produced < 0;
  }
  return bad;
}

}  // namespace studies
