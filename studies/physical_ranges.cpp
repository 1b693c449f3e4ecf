#include "studies/physical_ranges.h"

#include <algorithm>
#include <cmath>

#include "format/float_text.h"
#include "studies/result_names.h"
#include "studies/results.h"

namespace studies {

namespace {

using casedata::Case;
using Kind = InputKey::Kind;

constexpr InputRange kFlow{0, std::nullopt, false, "a flow is 0 or more", "negative flow", ""};
constexpr InputRange kWeight{0, std::nullopt, false, "a weight is 0 or more", "negative weight",
                             ""};
constexpr InputRange kShare{0,
                            100,
                            false,
                            "a share by weight is 0 to 100 %",
                            "share by weight below 0 %",
                            "share by weight above 100 %"};
constexpr InputRange kHumidity{0,
                               1,
                               false,
                               "a relative humidity is a fraction, 0 to 1",
                               "relative humidity below 0",
                               "relative humidity above 1"};
constexpr InputRange kCo2{0,
                          100,
                          false,
                          "a share of the dry gas is 0 to 100 % vol",
                          "CO2 content below 0 % vol",
                          "CO2 content above 100 % vol"};
constexpr InputRange kTemperature{kAbsoluteZeroC,
                                  std::nullopt,
                                  true,
                                  "a temperature lies above absolute zero, -273.15 C",
                                  "temperature at or below absolute zero (-273.15 C)",
                                  ""};

std::string Shown(double value) {
  return format::FloatText(static_cast<float>(value));
}

}  // namespace

bool InputRange::Holds(float value) const {
  if (std::isnan(value)) return false;
  if (min) {
    const auto low = static_cast<float>(*min);
    if (above ? !(value > low) : value < low) return false;
  }
  return !(max && value > static_cast<float>(*max));
}

InputRange RangeOf(const InputKey& key) {
  switch (key.kind) {
    case Kind::kInletAir:
      return key.item == casedata::kFlowRate  ? kFlow
             : key.item == casedata::kAirTemp ? kTemperature
                                              : kHumidity;
    case Kind::kFeedWaste:
      return key.item == casedata::kTotalMass   ? kWeight
             : key.item == casedata::kSolidTemp ? kTemperature
                                                : kShare;
    case Kind::kCompartment:
      break;
  }
  const auto values = SettingsRowOf(key).values;
  if (values == &Case::Co2Content) return kCo2;
  if (values == &Case::InsideTemp || values == &Case::WaterTemp) return kTemperature;
  return kFlow;  // the bypass and the water added, kg/day
}

std::vector<ImpossibleInput> ImpossibleInputs(const Case& c) {
  std::vector<ImpossibleInput> found;
  for (const InputKey& key : AllInputKeys()) {
    const InputRange range = RangeOf(key);
    const float value = InputValue(c, key);
    if (range.Holds(value)) continue;
    const bool low = range.min && !(range.max && value > static_cast<float>(*range.max));
    found.push_back({key.Name(),
                     format::FloatText(value),
                     std::string(low ? range.below_why : range.above_why),
                     {key}});
  }
  // Every component is a share of the batch weight, so that together they
  // are all of it.
  double sum = 0;
  std::vector<InputKey> parts;
  for (int r = casedata::kWater; r <= casedata::kNH3; ++r) {
    sum += static_cast<double>(c.FeedWaste[r]);
    parts.push_back({Kind::kFeedWaste, r});
  }
  if (!(std::abs(sum - 100) <= kCompositionSlack)) {
    found.push_back(
        {parts.front().Name() + " to " + parts.back().Name(), Shown(sum),
         "the waste's components (% of the batch weight) sum to " + Shown(sum) + " %, not 100 %",
         parts});
  }
  // Compartment 3 takes its air from the inlet; 1 and 2 from the air
  // leaving the one after, whose flow only a run gives (a bypass above it
  // leaves a negative IN flow, a result that cannot be).
  const InputKey bypass{Kind::kCompartment, casedata::kCompartments, RowLetter(&Case::AirBypass)};
  const float supply = c.InletAir(casedata::kFlowRate);
  if (supply >= 0 && InputValue(c, bypass) > supply) {
    found.push_back(
        {bypass.Name(),
         format::FloatText(InputValue(c, bypass)),
         "air bypass above the air supplied (air.1 = " + format::FloatText(supply) + " kg/day)",
         {bypass, {Kind::kInletAir, casedata::kFlowRate}}});
  }
  return found;
}

std::vector<ImpossibleInput> ConcerningKeys(const std::vector<ImpossibleInput>& found,
                                            const std::vector<InputKey>& keys) {
  std::vector<ImpossibleInput> kept;
  for (const ImpossibleInput& i : found) {
    if (std::any_of(i.keys.begin(), i.keys.end(), [&](const InputKey& k) {
          return std::find(keys.begin(), keys.end(), k) != keys.end();
        })) {
      kept.push_back(i);
    }
  }
  return kept;
}

namespace {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;

std::string Setting(char row, int k) {
  return InputKey{Kind::kCompartment, k, row}.Name();
}

// Whether a cell cannot be, as FindImpossibleResults judges it.
bool BadAir(const Case& c, int k, int row, int col) {
  const float v = c.AirTable[k][row][col];
  if (row == casedata::kAirTemp) return false;
  return row == casedata::kRelHumidity ? v > 1 : v < 0;
}
bool BadSolid(const Case& c, int k, int row, int col) {
  return row != casedata::kSolidTemp && c.SolidTable[k][row][col] < 0;
}

// Whether a cell that cannot be only carries on what cannot be before it:
// a SUPPLY that is the stream leaving the compartment before (the air runs
// from 3 to 1, the waste from 1 to 3), an IN whose SUPPLY cannot be, an
// OUT whose IN cannot be.
bool Inherited(const Case& c, const ImpossibleResult& r) {
  const int k = r.compartment;
  const bool air = r.table == kAirTable;
  const auto bad = [&](int col) {
    return air ? BadAir(c, k, r.row, col) : BadSolid(c, k, r.row, col);
  };
  if (r.column == SUPPLY) return air ? k < casedata::kCompartments : k > 1;
  return bad(r.column == IN ? SUPPLY : IN);
}

// Whether column `col` of compartment k's air or waste holds a cell that
// cannot be.
bool BadStream(const Case& c, int k, bool air, int col) {
  const int rows = air ? casedata::kAirRows : casedata::kFeedInputs;
  for (int row = 1; row <= rows; ++row) {
    if (air ? BadAir(c, k, row, col) : BadSolid(c, k, row, col)) return true;
  }
  return false;
}

// The input that explains `r` in `c` and why; nothing when `r` only
// carries on what cannot be before it.
std::optional<LookAt> Explaining(const Case& c, const ImpossibleResult& r) {
  const int k = r.compartment;
  const std::string n = std::to_string(k);
  const std::string co2 = Setting(RowLetter(&Case::Co2Content), k);
  const std::string water = Setting(RowLetter(&Case::WaterAdded), k);
  const LookAt takes{co2, "the CO2 content set for compartment " + n +
                              " takes more O2 and organic matter than there is"};
  const LookAt gives{co2, "the CO2 content set for compartment " + n +
                              " is below that of the gas entering it: composting forms CO2"};
  const LookAt dries{water, "the air takes up more water in compartment " + n +
                                " than the waste has: more water added, or a lower inside "
                                "temperature"};
  // The oxidation of compartment k works on the air through it: on air
  // that cannot be, what it forms and takes cannot be either.
  const bool bad_air = BadStream(c, k, true, IN);
  if (r.figure != nullptr) {
    const ResultSource::Kind kind = r.figure->source.kind;
    if (kind == ResultSource::Kind::kMoisture) {
      if (bad_air || BadStream(c, k, false, SUPPLY)) return std::nullopt;
      return r.value < 0 ? dries : takes;
    }
    if (kind == ResultSource::Kind::kCompartment) {
      if (bad_air) return std::nullopt;
      return gives;
    }
    // A share of the gas leaving: its entering gas may be at fault already.
    if (BadStream(c, k, true, SUPPLY) ||
        (k < casedata::kCompartments && c.GasMoleFraction.O2[k + 1] < 0)) {
      return std::nullopt;
    }
    return takes;
  }
  if (Inherited(c, r) || (r.column == OUT && bad_air)) return std::nullopt;
  const InputKey flow{Kind::kInletAir, casedata::kFlowRate};
  const InputKey humidity{Kind::kInletAir, casedata::kRelHumidity};
  if (r.table == kAirTable) {
    if (r.column == SUPPLY) {  // the inlet air of compartment 3
      if (r.row == casedata::kRelHumidity || c.InletAir(casedata::kFlowRate) >= 0) {
        return LookAt{humidity.Name(), "the inlet air's relative humidity is not 0 to 1"};
      }
      return LookAt{flow.Name(), "the inlet air flow is negative"};
    }
    if (r.column == IN) {
      return LookAt{Setting(RowLetter(&Case::AirBypass), k),
                    "the bypass of compartment " + n + " takes more air than is supplied to it"};
    }
    return r.row == casedata::kCO2 ? gives : takes;
  }
  if (r.column == SUPPLY) {  // the waste fed to compartment 1
    const InputKey weight{Kind::kFeedWaste, casedata::kTotalMass};
    if (c.FeedWaste[casedata::kTotalMass] < 0) {
      return LookAt{weight.Name(), "the batch weight is negative"};
    }
    return LookAt{InputKey{Kind::kFeedWaste, r.row}.Name(), "a share of the waste is negative"};
  }
  if (r.column == IN) {
    return LookAt{water, "the water added to compartment " + n + " is negative"};
  }
  return r.row == casedata::kWater ? dries : takes;
}

}  // namespace

std::vector<LookAt> InputsToLookAt(const Case& c, const std::vector<ImpossibleInput>& inputs,
                                   const std::vector<ImpossibleResult>& results) {
  std::vector<LookAt> look;
  const auto add = [&look](const LookAt& a) {
    for (const LookAt& l : look) {
      if (l.input == a.input) return;
    }
    look.push_back(a);
  };
  for (const ImpossibleInput& i : inputs) add({i.input, i.why});
  for (const ImpossibleResult& r : results) {
    if (const std::optional<LookAt> a = Explaining(c, r)) add(*a);
  }
  return look;
}

}  // namespace studies
