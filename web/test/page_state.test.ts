import { afterEach, describe, expect, it, vi } from "vitest";
import { startSession } from "../src/api";
import { edit, keepBaseline, leaveField, runAnswered, runRequest, Runner, step, useValues } from "../src/case_runs";
import { openLink } from "../src/link";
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
  it("shows the results of a run that went through, its check, and takes its texts", () => {
    const state = pageState();
    edit(state, "B3", "2.5");
    expect(runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.2e+06" }, "the heat is odd"), 12)).toBe("done");
    expect(state.run).toMatchObject({
      outcome: "ok",
      stale: false,
      busy: false,
      ms: 12,
      check: "CLOSURE OF COMPARTMENT 1",
      heatWarning: "the heat is odd",
    });
    expect(state.case.taken.B3).toBe("2.5");
  });

  it("marks the field of the member a refusal names, in any case, and runs its text in use before", () => {
    const state = pageState();
    edit(state, "heat.o2", "13000");
    runAnswered(state, runRequest(state), ok({}), 1);
    edit(state, "heat.o2", "-1");
    const request = runRequest(state);
    expect(request.settings).toEqual({ "heat.o2": "-1" });
    const refused: RunOutcome = { kind: "refused", message: "the heat must be above 0 kJ/kg", member: "settings.Heat.O2" };
    expect(runAnswered(state, request, refused, 3)).toBe("again");
    expect([state.case.problem("heat.o2"), state.case.inUse("heat.o2")]).toEqual(["the heat must be above 0 kJ/kg", "13000"]);
    expect(runRequest(state).settings).toEqual({ "heat.o2": "13000" });
    // The same text refused again, or a member of no field: the run says it.
    expect(runAnswered(state, request, refused, 3)).toBe("done");
    expect(state.run).toMatchObject({ outcome: "error", message: refused.message, stale: true });
    const whole: RunOutcome = { kind: "refused", message: "the body is not JSON", member: "" };
    expect(runAnswered(state, request, whole, 3)).toBe("done");
    expect(state.run.message).toBe("the body is not JSON");
  });

  it("keeps the last text the page takes in use while a field holds one it refuses, answered or not", () => {
    const state = pageState();
    // Typed faster than the runs come back: none of them answered.
    for (const text of ["2", "2.", "2.5", "2.5x"]) edit(state, "B3", text);
    expect([state.case.problem("B3"), state.case.inUse("B3")]).toEqual(['"2.5x" is not a number', "2.5"]);
    edit(state, "A1", "45");
    expect(runRequest(state).inputs).toEqual({ "air.3": "0.6", B3: "2.5", A1: "45" });
  });

  it("falls back to the last text a run took when the studio refuses the text in use before too", () => {
    const state = pageState();
    edit(state, "pressure", "0");
    edit(state, "pressure", "0x");
    expect(runRequest(state).settings).toEqual({ pressure: "0" });
    const refused: RunOutcome = { kind: "refused", message: "the pressure must be above 0 kPa", member: "settings.pressure" };
    expect(runAnswered(state, runRequest(state), refused, 1)).toBe("again");
    expect([state.case.problem("pressure"), runRequest(state).settings]).toEqual(['"0x" is not a number', {}]);
    // Typed again, a text refused before is judged anew: another setting
    // may have let it through.
    edit(state, "pressure", "0");
    expect(runRequest(state).settings).toEqual({ pressure: "0" });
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
    // The stopped run took its texts.
    expect(state.case.taken["air.3"]).toBe("60");
  });

  it("says a studio that cannot be reached, and keeps what it showed", () => {
    const state = pageState();
    runAnswered(state, runRequest(state), { kind: "unreachable" }, 1);
    expect(state.run).toMatchObject({ outcome: "error", stale: true });
    expect(state.run.message).toMatch(/cannot be reached/);
  });
});

describe("the runs of the case", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  // A studio whose runs answer as `answer` says for each request's body,
  // each when its turn is released; the requests kept.
  function studio(answer: (body: { inputs: Record<string, string>; settings: Record<string, string> }) => {
    status: number;
    body: string;
  }) {
    startSession({ pathname: "/", search: `?token=${"e".repeat(64)}`, hash: "" }, null, () => undefined);
    const calls: { path: string; body: string; release: () => void }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (path: string, init: RequestInit = {}) =>
          new Promise<Response>((resolve) => {
            const body = String(init.body);
            const a = answer(JSON.parse(body));
            calls.push({
              path,
              body,
              release: () => resolve(new Response(a.body, { status: a.status, headers: { "Content-Type": "application/json" } })),
            });
          }),
      ),
    );
    return calls;
  }

  const full = (load: string) =>
    `{"inputs": {}, "results": {"cooling_load_1": ${load}, "moisture_OUT_1": null}, ` +
    `"check": {"text": "CLOSURE", "impossible": [{"result": "air_CO2_IN_2", "value": -1.0, "why": "negative flow"}], "warning": ""}}`;

  it("sends one full run for each edit, and nothing for a text the page refuses", async () => {
    const calls = studio((b) => ({ status: 200, body: full(b.inputs.B3 === "2.5" ? "3.5e+06" : "3.0e+06") }));
    const state = pageState();
    const runner = new Runner(state, () => undefined);
    const run = async () => {
      const done = runner.rerun();
      calls.at(-1)?.release();
      await done;
    };
    await run();
    edit(state, "B3", "2.5");
    await run();
    expect(calls.map((c) => c.path)).toEqual(["/api/run?format=full", "/api/run?format=full"]);
    expect(Object.fromEntries(state.run.results)).toEqual({ cooling_load_1: "3.5e+06" });
    expect([state.run.check, Object.fromEntries(state.run.impossible)]).toEqual(["CLOSURE", { air_CO2_IN_2: "negative flow" }]);
    edit(state, "B3", "2.5x");
    await runner.rerun();
    edit(state, "B3", "2.5");
    await runner.rerun();
    expect(calls).toHaveLength(2);
    // Back to the case of a run shown before, another run.
    step(state, "undo");
    await run();
    expect(calls).toHaveLength(3);
  });

  it("takes a setting the studio refuses back to its text in use before, without asking again", async () => {
    const calls = studio((b) =>
      b.settings.pressure === "0"
        ? { status: 400, body: '{"error": "the pressure must be above 0 kPa", "member": "settings.pressure"}' }
        : { status: 200, body: full("3.0e+06") },
    );
    const state = pageState();
    const runner = new Runner(state, () => undefined);
    const run = async () => {
      const done = runner.rerun();
      calls.at(-1)?.release();
      await done;
    };
    edit(state, "pressure", "95");
    await run();
    edit(state, "pressure", "0");
    await run();
    expect(calls.map((c) => JSON.parse(c.body).settings)).toEqual([{ pressure: "95" }, { pressure: "0" }]);
    expect([state.case.problem("pressure"), state.case.inUse("pressure"), state.run.outcome]).toEqual([
      "the pressure must be above 0 kPa",
      "95",
      // The answer names a result that cannot be.
      "impossible",
    ]);
  });

  it("drops the answer of a run that a later edit overtook", async () => {
    const calls = studio((b) => ({ status: 200, body: full(b.inputs.B3 === "2.5" ? "3.5e+06" : "9.9e+06") }));
    const state = pageState();
    const runner = new Runner(state, () => undefined);
    edit(state, "B3", "9");
    const first = runner.rerun();
    edit(state, "B3", "2.5");
    const second = runner.rerun();
    calls[1].release();
    await second;
    calls[0].release();
    await first;
    expect(state.run.results.get("cooling_load_1")).toBe("3.5e+06");
    expect(state.run.busy).toBe(false);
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

