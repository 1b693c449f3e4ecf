#include "studies/physical_ranges.h"

#include <cmath>

#include "format/float_text.h"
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

bool InputRange::Holds(double value) const {
  if (std::isnan(value)) return false;
  if (min && (above ? !(value > *min) : value < *min)) return false;
  return !(max && value > *max);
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
    const bool low = range.min && !(range.max && static_cast<double>(value) > *range.max);
    found.push_back({key.Name(), format::FloatText(value),
                     std::string(low ? range.below_why : range.above_why)});
  }
  // Every component is a share of the batch weight, so that together they
  // are all of it.
  double sum = 0;
  for (int r = casedata::kWater; r <= casedata::kNH3; ++r)
    sum += static_cast<double>(c.FeedWaste[r]);
  if (!(std::abs(sum - 100) <= kCompositionSlack)) {
    const InputKey first{Kind::kFeedWaste, casedata::kWater};
    const InputKey last{Kind::kFeedWaste, casedata::kNH3};
    found.push_back(
        {first.Name() + " to " + last.Name(), Shown(sum),
         "the waste's components (% of the batch weight) sum to " + Shown(sum) + " %, not 100 %"});
  }
  // Compartment 3 takes its air from the inlet; 1 and 2 from the air
  // leaving the one after, whose flow only a run gives (a bypass above it
  // leaves a negative IN flow, a result that cannot be).
  const InputKey bypass{Kind::kCompartment, casedata::kCompartments, RowLetter(&Case::AirBypass)};
  const float supply = c.InletAir(casedata::kFlowRate);
  if (InputValue(c, bypass) > supply) {
    found.push_back(
        {bypass.Name(), format::FloatText(InputValue(c, bypass)),
         "air bypass above the air supplied (air.1 = " + format::FloatText(supply) + " kg/day)"});
  }
  return found;
}

}  // namespace studies
