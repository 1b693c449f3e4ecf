// The state of a small page for the tests: a case of three inputs and
// three settings, and the outcome of a run that went through.

import { CaseState } from "../../src/case_state";
import type { RunOutcome } from "../../src/run_case";
import { newPageState, type PageState } from "../../src/state";

// A case of three inputs and three settings, as the file holds it; air.3 is
// a fraction, and heat.o2 in the unit of the measured heat.
export function pageState(): PageState {
  const c = new CaseState(
    { "air.3": "0.6", B3: "2.0", A1: "40.0" },
    ["air.3", "B3", "A1"],
    ["heat.o2", "heat.organics", "pressure"],
    { "heat.o2": "17929.07", "heat.organics": "24000", pressure: "101.35293" },
  );
  const units = new Map([
    ["air.3", "fraction"],
    ["B3", "% vol"],
    ["A1", "C"],
    ["heat.o2", "kJ/kg O2"],
    ["heat.organics", "kJ/kg"],
    ["pressure", "kPa"],
  ]);
  return newPageState(c, "DIGESTER.DEF", "v1", units, "kJ/kg O2");
}

export const ok = (results: Record<string, string>, warning = ""): RunOutcome => ({
  kind: "ok",
  results: new Map(Object.entries(results)),
  check: { text: "CLOSURE OF COMPARTMENT 1", impossible: new Map(), impossibleInputs: new Map(), lookAt: new Map(), warning },
});
