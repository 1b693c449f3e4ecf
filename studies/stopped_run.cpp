#include "studies/stopped_run.h"

#include <optional>
#include <string>
#include <utility>

#include "format/float_text.h"

namespace studies {

namespace {

using casedata::kCompartments;
using casedata::OUT;
using casedata::SUPPLY;
using simulation::AirLimit;
using simulation::FaultSite;
using simulation::Quantity;
using Kind = InputKey::Kind;

constexpr InputKey kInletFlow{Kind::kInletAir, casedata::kFlowRate};
constexpr InputKey kInletTemperature{Kind::kInletAir, casedata::kAirTemp};
constexpr InputKey kInletHumidity{Kind::kInletAir, casedata::kRelHumidity};
constexpr InputKey kBatchWeight{Kind::kFeedWaste, casedata::kTotalMass};

InputKey InsideTemperature(int k) {
  return {Kind::kCompartment, k, RowLetter(&casedata::Case::InsideTemp)};
}
InputKey Bypass(int k) {
  return {Kind::kCompartment, k, RowLetter(&casedata::Case::AirBypass)};
}

// The hint to check `key` for `reason`, with its value in `c`.
InputHint Check(const casedata::Case& c, const InputKey& key, std::string reason) {
  return {key, InputValue(c, key), std::move(reason)};
}

// The inputs that set the temperature and the humidity of an air stream, as
// the balance takes them: OUT air is saturated at the inside temperature, the
// IN air has the conditions of the SUPPLY air, and that is the inlet air in
// compartment 3 and the OUT air of the compartment before in the others.
struct AirInputs {
  InputKey temperature;
  std::optional<InputKey> humidity;  // none: saturated
};

AirInputs AirInputsOf(int k, int column) {
  if (column == OUT) return {InsideTemperature(k), std::nullopt};
  if (k == kCompartments) return {kInletTemperature, kInletHumidity};
  return AirInputsOf(k + 1, OUT);
}

// A moist-air state that the engine does not have, by why it has none.
void AirStateHints(const casedata::Case& c, const FaultSite& site, std::vector<InputHint>& hints) {
  const AirInputs inputs = AirInputsOf(site.compartment, site.column);
  const float rh = inputs.humidity ? InputValue(c, *inputs.humidity) : 1.0f;
  const bool humidity_above_1 = inputs.humidity && rh > 1;
  switch (site.air_limit) {
    case AirLimit::kNone:
      return;
    case AirLimit::kTemperature:
      // Even dry air has no state: the humidity plays no part.
      hints.push_back(Check(c, inputs.temperature,
                            "beyond the range of the moist-air correlations (-273.16 C to about "
                            "403.7 C)"));
      return;
    case AirLimit::kSaturation:
      hints.push_back(Check(c, inputs.temperature,
                            rh < 1 ? "at this temperature, air of relative humidity " +
                                         format::FloatText(rh) + " would be all water vapour"
                                   : "above 100 C, saturated air would be all water vapour"));
      break;
    case AirLimit::kHumidity:
      break;
  }
  if (humidity_above_1) {
    hints.push_back(Check(c, *inputs.humidity, "a relative humidity is a fraction (0 to 1)"));
  }
}

}  // namespace

std::vector<InputHint> FaultHints(const casedata::Case& c, const simulation::RunFault& fault) {
  const FaultSite& site = fault.site();
  const int k = site.compartment;
  std::vector<InputHint> hints;
  switch (site.quantity) {
    case Quantity::kMoistAirState:
      AirStateHints(c, site, hints);
      break;
    case Quantity::kBypassShare:
      // The share divides by the SUPPLY flow: the inlet air's, or what the
      // bypass of the compartment before left of its own supply.
      if (k == kCompartments) {
        if (c.InletAir(casedata::kFlowRate) == 0)
          hints.push_back(Check(c, kInletFlow, "no air is supplied"));
      } else if (c.AirBypass[k + 1] == c.AirTable[k + 1][casedata::kFlowRate][SUPPLY]) {
        hints.push_back(Check(c, Bypass(k + 1),
                              "the bypass takes all the air supplied to compartment " +
                                  std::to_string(k + 1) + ", so none reaches compartment " +
                                  std::to_string(k)));
      }
      break;
    case Quantity::kSpecificHeat:
      if (k == 1 && site.column == SUPPLY && c.FeedWaste[casedata::kTotalMass] == 0) {
        hints.push_back(Check(c, kBatchWeight, "a batch weight of 0 feeds no waste"));
      }
      break;
    case Quantity::kNone:
    case Quantity::kMixedTemperature:
      break;
  }
  return hints;
}

StoppedRun StoppedRunOf(const casedata::Case& c, const simulation::RunFault& fault) {
  return {fault.site(), fault.what(), FaultHints(c, fault)};
}

}  // namespace studies
