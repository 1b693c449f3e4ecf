// The state of a small page for the tests: a case of three inputs and two
// settings, and the outcome of a run that went through.

import { CaseState } from "../../src/case_state";
import type { RunOutcome } from "../../src/run_case";
import { newPageState, type PageState } from "../../src/state";

// A case of three inputs and two settings, as the file holds it.
export function pageState(): PageState {
  const c = new CaseState({ "air.3": "0.6", B3: "2.0", A1: "40.0" }, ["air.3", "B3", "A1"], ["heat.o2", "heat.organics"], {
    "heat.o2": "17929.07",
    "heat.organics": "24000",
  });
  return newPageState(c, "DIGESTER.DEF", "v1");
}

export const ok = (results: Record<string, string>): RunOutcome => ({
  kind: "ok",
  results: new Map(Object.entries(results)),
  check: "CLOSURE OF COMPARTMENT 1",
});
