import { describe, expect, it } from "vitest";
import {
  edit,
  keepBaseline,
  leaveField,
  refusalsToAsk,
  runAnswered,
  runRequest,
  step,
  useValues,
} from "../src/case_runs";
import { openLink } from "../src/link";
import { caseMemberOf, studyMemberOf } from "../src/message_members";
import type { RunOutcome } from "../src/run_case";
import { keepScenario, removeScenario } from "../src/scenarios";
import { ok, pageState } from "./support/page";

describe("an edit and its undo", () => {
  it("takes a field's keystrokes as one step, and undo puts every value back", () => {
    const state = pageState();
    for (const text of ["2", "2.", "2.5"]) edit(state, "B3", text);
    edit(state, "A1", "45");
    expect(runRequest(state)).toEqual({ inputs: { "air.3": "0.6", B3: "2.5", A1: "45" }, settings: {} });
    expect(step(state, "undo")).toBe(true);
    expect(state.case.typed).toMatchObject({ B3: "2.5", A1: "40.0" });
    expect(step(state, "undo")).toBe(true);
    expect(state.case.typed.B3).toBe("2.0");
    expect(step(state, "undo")).toBe(false);
    expect(step(state, "redo")).toBe(true);
    expect(state.case.typed.B3).toBe("2.5");
    // Back in the same field after leaving it: a new step.
    leaveField(state, "A1");
    edit(state, "B3", "3");
    step(state, "undo");
    expect(state.case.typed.B3).toBe("2.5");
  });

  it("sends the settings typed in the order they were last changed", () => {
    const state = pageState();
    edit(state, "heat.o2", "13000");
    edit(state, "heat.organics", "20000");
    edit(state, "heat.o2", "13500");
    expect(Object.keys(runRequest(state).settings)).toEqual(["heat.organics", "heat.o2"]);
    // A link's settings count as changed last too, in its order; what it
    // leaves out is the file's.
    openLink(state, "#heat.o2=13000&B3=2.5&heat.organics=21000");
    expect(runRequest(state)).toEqual({
      inputs: { "air.3": "0.6", B3: "2.5", A1: "40.0" },
      settings: { "heat.o2": "13000", "heat.organics": "21000" },
    });
    expect(Object.keys(runRequest(state).settings)).toEqual(["heat.o2", "heat.organics"]);
    openLink(state, "#A1=41");
    expect(runRequest(state)).toEqual({ inputs: { "air.3": "0.6", B3: "2.0", A1: "41" }, settings: {} });
  });

  it("puts values in at once as one step", () => {
    const state = pageState();
    useValues(state, { B3: "2.5", A1: "41", unknown: "1" });
    expect(state.case.typed).toMatchObject({ B3: "2.5", A1: "41" });
    expect(state.case.typed.unknown).toBeUndefined();
    step(state, "undo");
    expect(state.case.typed).toMatchObject({ B3: "2.0", A1: "40.0" });
  });
});

describe("a run's answer", () => {
  it("shows the results of a run that went through, and takes the texts in use as good", () => {
    const state = pageState();
    edit(state, "B3", "2.5");
    expect(runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.2e+06" }), 12)).toBe("done");
    expect(state.run).toMatchObject({ outcome: "ok", stale: false, busy: false, ms: 12, check: "CLOSURE OF COMPARTMENT 1" });
    expect(state.case.good.B3).toBe("2.5");
  });

  it("marks a refused field, runs its last good text instead, and says a second refusal of it", () => {
    const state = pageState();
    edit(state, "B3", "-5");
    const request = runRequest(state);
    const refused: RunOutcome = { kind: "refused", message: "--set B3=-5: must not be negative", member: "inputs.B3" };
    expect(runAnswered(state, request, refused, 3)).toBe("again");
    expect([state.case.problem("B3"), state.case.inUse("B3")]).toEqual(["must not be negative", "2.0"]);
    expect(runRequest(state).inputs.B3).toBe("2.0");
    // The same text refused again is no field's: the run says it.
    expect(runAnswered(state, request, refused, 3)).toBe("done");
    expect(state.run).toMatchObject({ outcome: "error", message: refused.message, stale: true });
  });

  it("keeps the last results of a stopped run, greyed, with the inputs it names", () => {
    const state = pageState();
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.2e+06" }), 1);
    const shown = state.run.results;
    edit(state, "air.3", "60");
    const stopped: RunOutcome = {
      kind: "stopped",
      message: "the run stopped at compartment 3",
      hints: new Map([["air.3", "a fraction"]]),
    };
    runAnswered(state, runRequest(state), stopped, 2);
    expect(state.run).toMatchObject({ outcome: "stopped", stale: true, check: "", message: stopped.message });
    expect(state.run.results).toBe(shown);
    expect(state.run.hints.get("air.3")).toBe("a fraction");
    // The stopped run took its texts: they are what the next run sends.
    expect(state.case.good["air.3"]).toBe("60");
  });

  it("says a studio that cannot be reached, and keeps what it showed", () => {
    const state = pageState();
    runAnswered(state, runRequest(state), { kind: "unreachable" }, 1);
    expect(state.run).toMatchObject({ outcome: "error", stale: true });
    expect(state.run.message).toMatch(/cannot be reached/);
  });
});

describe("a baseline and the scenarios", () => {
  it("needs the results of a run that finished", () => {
    const state = pageState();
    keepBaseline(state);
    expect([state.baseline, state.notice?.text]).toEqual([null, "the last run did not finish: a baseline needs results"]);
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.0" }), 1);
    keepBaseline(state);
    expect(state.baseline).toEqual(new Map([["cooling_load_1", "3.0"]]));
    expect(state.baseline).not.toBe(state.run.results);
  });

  it("keeps five scenarios of other names at most, each with what it changed", () => {
    const state = pageState();
    expect(keepScenario(state, "a")).toMatch(/needs results/);
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.0" }), 1);
    edit(state, "B3", "2.5");
    expect(keepScenario(state, "")).toBe("");
    expect(state.scenarios[0]).toMatchObject({ name: "Scenario 1", values: { B3: "2.5" } });
    expect(keepScenario(state, "Scenario 1")).toBe('there is a scenario "Scenario 1" already');
    for (const name of ["b", "c", "d", "e"]) keepScenario(state, name);
    expect(keepScenario(state, "f")).toBe("5 scenarios at most: remove one first");
    const before = state.scenarios;
    removeScenario(state, 0);
    expect(state.scenarios.map((s) => s.name)).toEqual(["b", "c", "d", "e"]);
    expect(before).toHaveLength(5);
  });
});

it("asks the studio once for its message of each text the page refused", () => {
  const state = pageState();
  edit(state, "B3", "abc");
  edit(state, "heat.o2", "");
  expect(refusalsToAsk(state)).toEqual(["B3"]);
  state.asked.set("B3", "abc");
  expect(refusalsToAsk(state)).toEqual([]);
  edit(state, "B3", "abcd");
  expect(refusalsToAsk(state)).toEqual(["B3"]);
});

describe("the member an error message is about", () => {
  it.each([
    ["--set b3=-5: must not be negative", "inputs.B3"],
    ["--set heat.O2=-1: above 0", "settings.heat.o2"],
    ["--set X9=1: no such input", ""],
    ["the run stopped", ""],
  ])("of the case: %s", (message, member) => {
    expect(caseMemberOf(message, ["air.3", "B3"], ["heat.o2"])).toBe(member);
  });

  const solve = { solve: [{ input: "B1" }, { input: "D1" }], targets: [{ result: "cooling_load_1" }, { result: "moisture_OUT_1" }] };
  const sweep = { from: "4", to: "2x", step: "1" };
  const monteCarlo = { vary: [{ input: "waste.3" }, { input: "B1" }] };
  it.each([
    ["sweep", '--sweep B1=4:2x:1: "2x" is not a number', sweep, "to"],
    ["sweep", "--sweep B1=4:6:0: STEP must not be 0", sweep, "step"],
    ["sweep", "--sweep B1=4:1:1: STEP leads away from TO", sweep, "step"],
    ["sweep", "--output x: no such result", sweep, "outputs"],
    ["sweep", "--set B1: below its range", sweep, "input"],
    ["solve", "--solve D1=0:2000: no root in the bracket", solve, "solve[1].lo"],
    ["solve", "--target moisture_OUT_1=x: not a number", solve, "targets[1].value"],
    ["solve", "--set D1: outside", solve, "solve[1].input"],
    ["solve", "the run stopped at D1=2000", solve, "solve[1].lo"],
    ["sensitivity", "--sensitivity 150: PCT must lie between 0 and 100", {}, "pct"],
    ["sensitivity", "--set B1: outside", {}, "vary"],
    ["monte-carlo", "--vary B1=normal(5,-1): sd must be above 0", monteCarlo, "vary[1].dist"],
    ["monte-carlo", "--set waste.3: outside", monteCarlo, "vary[0].input"],
    ["monte-carlo", "--monte-carlo 0: at least 1", monteCarlo, "runs"],
    ["monte-carlo", "keeping every run takes too much", monteCarlo, "runs"],
    ["monte-carlo", "the studio stopped", monteCarlo, ""],
  ] as const)("of a %s: %s", (study, message, request, member) => {
    expect(studyMemberOf(study, message, request)).toBe(member);
  });
});
