/*
 * Puts a stopped run into one line; the RunFault is built only for its Where() and is not thrown.
 */
#include "report/stopped_run_text.h"

#include "format/float_text.h"
#include "simulation/run_fault.h"

namespace report {

std::string HintText(const studies::InputHint& hint) {
  return hint.key.Name() + " = " + format::FloatText(hint.value) + ": " + hint.reason;
}

std::string StoppedRunText(const studies::StoppedRun& stopped) {
  std::string text = "the run stopped at " +
                     simulation::RunFault(stopped.fault, stopped.site).Where() + ": " +
                     stopped.fault;
  for (std::size_t i = 0; i < stopped.hints.size(); ++i) {
    // Only the first hint brings the word "check"; later ones are joined by a semicolon.
    text += (i == 0 ? "; check " : "; ") + HintText(stopped.hints[i]);
  }
  return text;
}

}  // namespace report
