// An arithmetic fault that stopped a run, with where the balance met it.
#pragma once

#include <string>

#include "psychro/checked_math.h"

namespace simulation {

// The step of a run: the stoichiometry once, then the air balance and the
// waste balance of each compartment.
enum class Step { kStoichiometry, kAirBalance, kWasteBalance };

// What the step was working out when the fault came.
enum class Quantity {
  kNone,              // nothing named further
  kMoistAirState,     // the engine's state of the air of the column
  kBypassShare,       // the IN gases: the SUPPLY cut by the bypass share of its flow
  kSpecificHeat,      // of the waste of the column, from its water share of the mass
  kMixedTemperature,  // of the IN waste: the SUPPLY waste and the added water mixed
};

// Why the engine has no state for an air, by what it gives for dry and for
// saturated air at the same temperature.
enum class AirLimit {
  kNone,
  kTemperature,  // not even dry air: beyond the range of the correlations
  kSaturation,   // dry air has one, saturated air none: the vapour reaches the total pressure
  kHumidity,     // saturated air has one: the humidity is above saturation
};

struct FaultSite {
  int compartment = 0;  // 1 to 3; 0 for the stoichiometry
  Step step = Step::kStoichiometry;
  Quantity quantity = Quantity::kNone;
  int column = 0;  // casedata::SUPPLY, IN or OUT for a quantity of a column, else 0
  AirLimit air_limit = AirLimit::kNone;  // for kMoistAirState

  bool operator==(const FaultSite&) const = default;
};

// what() is the fault's own message ("Overflow"), so that whoever shows only
// the message shows what it always did.
class RunFault : public psychro::ArithmeticFault {
 public:
  RunFault(const std::string& message, const FaultSite& site)
      : psychro::ArithmeticFault(message), site_(site) {}

  const FaultSite& site() const { return site_; }

  // "compartment 3, air balance, moist-air state of the SUPPLY air (the
  // inlet air)", "the stoichiometry of the organic matter".
  std::string Where() const;

 private:
  FaultSite site_;
};

}  // namespace simulation
