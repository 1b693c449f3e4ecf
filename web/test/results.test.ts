import { describe, expect, it } from "vitest";
import { CaseState } from "../src/case_state";
import { changesFrom } from "../src/results";
import { outcomeOf } from "../src/run_case";

describe("a full run's answer", () => {
  const answer = (status: number, text: string) => outcomeOf({ status, contentType: "application/json", text });

  it("gives every result by name as the studio wrote it, and the check", () => {
    const run = answer(
      200,
      `{"inputs": {"B3": 2.0}, "compartments": {"1": {"results": {"CoolingLoad": 1.0}}},
      "results": {"cooling_load_1": 3.2245042e+06, "moisture_OUT_1": 66.62105, "exhaust_O2_pct_3": null},
      "check": {"text": "CLOSURE OF COMPARTMENT 1\\n", "impossible": [{"result": "air_CO2_IN_2", "value": -529.0454, "why": "negative flow"}],
        "impossible_inputs": [{"input": "air.1", "value": -7000.0, "why": "negative flow"}, {"input": "B1", "value": "30", "why": "above 21"}, {"value": 1}],
        "look_at": [{"input": "B1", "why": "the CO2 of compartment 1"}, {"input": "A1"}],
        "warning": "the reaction heat, 17.929 MJ per kg O2, is outside"}}`,
    );
    expect(run.kind).toBe("ok");
    if (run.kind !== "ok") return;
    expect(Object.fromEntries(run.results)).toEqual({ cooling_load_1: "3.2245042e+06", moisture_OUT_1: "66.62105" });
    expect(run.check).toEqual({
      text: "CLOSURE OF COMPARTMENT 1\n",
      impossible: new Map([["air_CO2_IN_2", "negative flow"]]),
      // The value as the studio wrote it, a number or a text; an item
      // without its input left out.
      impossibleInputs: new Map([
        ["air.1", { value: "-7000.0", why: "negative flow" }],
        ["B1", { value: "30", why: "above 21" }],
      ]),
      lookAt: new Map([
        ["B1", "the CO2 of compartment 1"],
        ["A1", ""],
      ]),
      warning: "the reaction heat, 17.929 MJ per kg O2, is outside",
    });
  });

  it.each([
    [
      "a run that stopped",
      200,
      '{"stopped": "the run stopped at compartment 3", "compartment": 3, "hints": [{"input": "air.3", "value": 60.0, "why": "a fraction"}]}',
      { kind: "stopped", message: "the run stopped at compartment 3", hints: new Map([["air.3", "a fraction"]]) },
    ],
    ["a refusal", 400, '{"error": "\\"abc\\" is not a number", "member": "inputs.A1"}', { kind: "refused", message: '"abc" is not a number', member: "inputs.A1" }],
    ["a refusal of the whole body", 400, '{"error": "the body is not JSON"}', { kind: "refused", message: "the body is not JSON", member: "" }],
    ["a fault", 500, "<html>", { kind: "failed", message: "the studio answered 500" }],
    ["an answer that is no JSON", 200, "{", { kind: "failed", message: "the studio's answer is not JSON" }],
  ])("tells %s", (_what, status, text, outcome) => {
    expect(answer(status, text)).toEqual(outcome);
  });
});

it("changesFrom names the results that moved from the baseline", () => {
  const now = new Map([
    ["a", "12.5"],
    ["b", "3.0"],
    ["c", "1.0"],
  ]);
  const baseline = new Map([
    ["a", "10.0"],
    ["b", "3.0"],
  ]);
  expect(Object.fromEntries(changesFrom(now, baseline))).toEqual({ a: "+2.5 (+25 %)" });
  // One float apart, or within the rounding of a text of seven digits: no
  // change; the change in the units shown.
  const next = new Map([
    ["a", "63.70001"],
    ["b", "6.102319e+06"],
    ["c", "40.0"],
  ]);
  const before = new Map([
    ["a", "63.700005"],
    ["b", "6.1023195e+06"],
    ["c", "30.0"],
  ]);
  expect(Object.fromEntries(changesFrom(next, before, (_n, v) => v * 1.8 + 32))).toEqual({ c: "+18 (+20.9 %)" });
});

describe("CaseState", () => {
  const make = () => new CaseState({ B3: "2.0", A1: "40.0" }, ["B3", "A1"], ["heat.o2"], { "heat.o2": "17929.07" });

  it("keeps the text in use before while a field holds a refused one", () => {
    const state = make();
    state.type("B3", "2.5");
    state.type("B3", "abc");
    expect([state.problem("B3"), state.inUse("B3")]).toEqual(['"abc" is not a number', "2.5"]);
    state.type("heat.o2", "-1");
    state.refuse("heat.o2", "-1", "the heat must be above 0 kJ/kg");
    // Built in while no good text was typed: nothing in use, the built-in value runs.
    expect([state.problem("heat.o2"), state.inUse("heat.o2"), state.value("heat.o2")]).toEqual([
      "the heat must be above 0 kJ/kg",
      "",
      17929.07,
    ]);
    state.type("heat.o2", "13000");
    expect([state.problem("heat.o2"), state.inUse("heat.o2")]).toEqual(["", "13000"]);
    // The studio's message stands before the page's own for the same text.
    state.type("A1", "x\u0007");
    state.refuse("A1", "x\u0007", "refused by the studio");
    expect(state.problem("A1")).toBe("refused by the studio");
  });

  it("names what differs from the file as stored, and only inputs count as unsaved", () => {
    const state = make();
    state.type("B3", "2.00000001"); // the same float as 2.0
    state.type("A1", "41");
    expect(state.changed()).toEqual({ A1: "41" });
    expect(state.unsaved()).toBe(true);
    state.type("A1", "40");
    state.type("heat.o2", "13000");
    expect([state.changed(), state.unsaved()]).toEqual([{ "heat.o2": "13000" }, false]);
    expect(state.allInputs()).toEqual({ B3: "2.00000001", A1: "40" });
  });

  it("runs a setting typed as its built-in value's text, and leaves an empty one built in", () => {
    const state = make();
    expect([state.changed(), state.problem("heat.o2"), state.value("heat.o2")]).toEqual([{}, "", 17929.07]);
    // The built-in value is the model's own, which no single-precision
    // text gives: the same digits typed are a setting of their own.
    state.type("heat.o2", "17929.07");
    expect([state.changed(), state.differs("heat.o2")]).toEqual([{ "heat.o2": "17929.07" }, true]);
    state.type("heat.o2", "");
    expect([state.changed(), state.differs("heat.o2"), state.unsaved()]).toEqual([{}, false, false]);
  });
});
