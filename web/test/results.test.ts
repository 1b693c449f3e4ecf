import { describe, expect, it } from "vitest";
import { parseRawJson } from "../src/raw_json";
import { changesFrom, resultsOfRun, resultsOfSweep } from "../src/results";
import { CaseState } from "../src/case_state";

describe("resultsOfRun", () => {
  it("names the cells and a compartment's results as /api/list does", () => {
    const run = parseRawJson(`{"inputs": {"B3": 2.0}, "compartments": {
      "1": {"air": {"flow_rate": {"SUPPLY": 7822.0034, "OUT": 7398.233}},
            "solid": {"NH3": {"OUT": 4.0467591}},
            "results": {"CoolingLoad": 3224504.5, "OrganicsDecomposed": 84.84907, "Unknown": 1.0}},
      "3": {"results": {"CoolingLoad": -746115.06, "Co2Produced": 207.35286}}},
      "stoichiometry": {"AtomsC": 58.0}}`);
    expect(Object.fromEntries(resultsOfRun(run))).toEqual({
      air_flow_rate_SUPPLY_1: "7822.0034",
      air_flow_rate_OUT_1: "7398.233",
      solid_NH3_OUT_1: "4.0467591",
      cooling_load_1: "3224504.5",
      organics_oxidised_1: "84.84907",
      cooling_load_3: "-746115.06",
      co2_formed_3: "207.35286",
    });
  });

  it("gives nothing for a stopped run", () => {
    expect(resultsOfRun(parseRawJson('{"stopped": "the run stopped", "hints": []}')).size).toBe(0);
  });
});

it("resultsOfSweep takes the first run's values, none where it stopped", () => {
  const sweep = parseRawJson(
    '{"results": ["moisture_OUT_1", "cooling_load_total"], "x": [7000.0], "y": [[66.62105], [null]]}',
  );
  expect(Object.fromEntries(resultsOfSweep(sweep))).toEqual({ moisture_OUT_1: "66.62105" });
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
});

describe("CaseState", () => {
  const make = () => new CaseState({ B3: "2.0", A1: "40.0" }, ["B3", "A1"], ["heat.o2"], { "heat.o2": "17929.07" });

  it("keeps the last good text in use while a field holds a refused one", () => {
    const state = make();
    state.typed.B3 = "2.5";
    state.accepted();
    state.typed.B3 = "abc";
    expect([state.problem("B3"), state.inUse("B3")]).toEqual(['"abc" is not a number', "2.5"]);
    state.typed["heat.o2"] = "-1";
    state.refused.set("heat.o2", { text: "-1", message: "the heat must be above 0 kJ/kg" });
    // Built in while no good text was typed: nothing in use, the built-in value runs.
    expect([state.problem("heat.o2"), state.inUse("heat.o2"), state.value("heat.o2")]).toEqual([
      "the heat must be above 0 kJ/kg",
      "",
      17929.07,
    ]);
    state.typed["heat.o2"] = "13000";
    expect([state.problem("heat.o2"), state.inUse("heat.o2")]).toEqual(["", "13000"]);
    // The studio's message stands before the page's own for the same text.
    state.typed.A1 = "x\u0007";
    state.refused.set("A1", { text: "x\u0007", message: '"x\\a" is not a number' });
    expect(state.problem("A1")).toBe('"x\\a" is not a number');
  });

  it("names what differs from the file as stored, and only inputs count as unsaved", () => {
    const state = make();
    state.typed.B3 = "2.00000001"; // the same float as 2.0
    state.typed.A1 = "41";
    expect(state.changed()).toEqual({ A1: "41" });
    expect(state.unsaved()).toBe(true);
    state.typed.A1 = "40";
    state.typed["heat.o2"] = "13000";
    expect([state.changed(), state.unsaved()]).toEqual([{ "heat.o2": "13000" }, false]);
    expect(state.allInputs()).toEqual({ B3: "2.00000001", A1: "40" });
  });

  it("runs a setting typed as its built-in value's text, and leaves an empty one built in", () => {
    const state = make();
    expect([state.changed(), state.problem("heat.o2"), state.value("heat.o2")]).toEqual([{}, "", 17929.07]);
    // The built-in value is the model's own, which no single-precision
    // text gives: the same digits typed are a setting of their own.
    state.typed["heat.o2"] = "17929.07";
    expect([state.changed(), state.differs("heat.o2")]).toEqual([{ "heat.o2": "17929.07" }, true]);
    state.typed["heat.o2"] = "";
    expect([state.changed(), state.differs("heat.o2"), state.unsaved()]).toEqual([{}, false, false]);
  });
});
