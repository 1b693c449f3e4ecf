// The outcome of one run of a case: whether it went through and, for a run
// that stopped, where the balance met the fault, the fault, and the inputs
// whose values explain it. Plain data: each front end shows it its own way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/run_fault.h"
#include "studies/overrides.h"

namespace studies {

// An input to check, with its value and why that value explains the fault.
struct InputHint {
  InputKey key;
  float value = 0;     // as the case held it when the run stopped
  std::string reason;  // "a relative humidity is a fraction (0 to 1)"

  bool operator==(const InputHint&) const = default;
};

// A run that stopped.
struct StoppedRun {
  simulation::FaultSite site;    // the compartment, the step and what it was working out
  std::string fault;             // the fault's own message: "Overflow"
  std::vector<InputHint> hints;  // none when no input's value explains the fault

  bool operator==(const StoppedRun&) const = default;
};

struct RunOutcome {
  std::optional<StoppedRun> stopped;  // none: the run went through

  bool ran() const { return !stopped.has_value(); }
  // The fault's message; "" for a run that went through.
  std::string Message() const { return stopped ? stopped->fault : std::string(); }

  bool operator==(const RunOutcome&) const = default;
};

// Each input whose value explains `fault`, in the order they are best
// checked; none when no input's value does. `c` is the case as the stopped
// run left it: its inputs, and its tables as far as the run got.
std::vector<InputHint> FaultHints(const casedata::Case& c, const simulation::RunFault& fault);

// The stopped run of `fault` on `c` (as FaultHints takes it).
StoppedRun StoppedRunOf(const casedata::Case& c, const simulation::RunFault& fault);

}  // namespace studies
