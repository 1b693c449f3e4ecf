import { describe, expect, it } from "vitest";
import { rebase, readScenarioFile, scenarioFileText, type ScenarioSet } from "../src/scenario_file";

const INPUTS = ["air.1", "air.3", "B3"];
const SETTINGS = ["heat.o2", "pressure"];
const FILE = { "air.1": "7000.0", "air.3": "0.6", B3: "2.0" };

const set: ScenarioSet = {
  file: { name: "DIGESTER.DEF", inputs: FILE },
  baseline: { B3: "2.50" },
  scenarios: [
    { name: "Wet air", values: { "air.3": "0.95", pressure: "95" } },
    { name: "as the file", values: {} },
  ],
};

describe("the scenario file", () => {
  it("reads back what it wrote, texts as typed", () => {
    const text = scenarioFileText(set, [...INPUTS, ...SETTINGS]);
    expect(JSON.parse(text).tambro_scenarios).toBe(1);
    expect(readScenarioFile(text, INPUTS, SETTINGS)).toEqual({ ok: true, set });
    const none: ScenarioSet = { ...set, baseline: null, scenarios: [] };
    expect(readScenarioFile(scenarioFileText(none, INPUTS), INPUTS, SETTINGS)).toEqual({ ok: true, set: none });
  });

  it("takes numbers written as numbers, as written, and keys in any case", () => {
    const text = `{"tambro_scenarios": 1, "file": {"name": "X", "inputs": {"AIR.1": 7000.0, "air.3": 0.6, "b3": 2}},
      "baseline": null, "scenarios": [{"name": " Hot ", "values": {"Pressure": 9.50e1}}]}`;
    expect(readScenarioFile(text, INPUTS, SETTINGS)).toEqual({
      ok: true,
      set: {
        file: { name: "X", inputs: { "air.1": "7000.0", "air.3": "0.6", B3: "2" } },
        baseline: null,
        scenarios: [{ name: "Hot", values: { pressure: "9.50e1" } }],
      },
    });
  });

  // Each file is the good one with one fault.
  const good = () => JSON.parse(scenarioFileText(set, INPUTS)) as Record<string, any>;
  const withFault = (change: (f: Record<string, any>) => void) => {
    const f = good();
    change(f);
    return JSON.stringify(f);
  };
  it.each(["", "{", '{"tambro_scenarios": 1,}'])("refuses %j as not JSON", (text) => {
    const read = readScenarioFile(text, INPUTS, SETTINGS);
    expect(read.ok ? "" : read.message).toMatch(/^not JSON: .* at character \d+$/);
  });

  it.each<[string, string, string]>([
    ["an array", "[1]", "not a scenario file: it is not a JSON object"],
    ["no version", '{"file": {}}', 'not a scenario file: it has no "tambro_scenarios"'],
    ["a later version", withFault((f) => (f.tambro_scenarios = 2)), "a scenario file of version 2: this page reads version 1"],
    ["a version as text", withFault((f) => (f.tambro_scenarios = "1")), '"tambro_scenarios" must be the version of the file, 1'],
    ["a member unknown", withFault((f) => (f.extra = 1)), 'it has an unknown member "extra"'],
    ["no baseline member", withFault((f) => delete f.baseline), 'it lacks "baseline"'],
    ["a file's name alone", withFault((f) => (f.file = "DIGESTER.DEF")), "file must be an object"],
    ["a name as a number", withFault((f) => (f.file.name = 3)), "file.name must be a text"],
    ["an input missing", withFault((f) => delete f.file.inputs.B3), "file.inputs lacks B3"],
    ["a setting in the file", withFault((f) => (f.file.inputs.pressure = "95")), 'file.inputs names no input or setting "pressure"'],
    ["a decimal comma", withFault((f) => (f.file.inputs.B3 = "2,0")), "file.inputs.B3: use a point: 2.0"],
    ["an input twice", withFault((f) => (f.file.inputs.b3 = "2")), "file.inputs names B3 twice"],
    ["beyond single precision", withFault((f) => (f.baseline = { values: { B3: "1e39" } })), "baseline.values.B3: 1e39 is outside the single-precision range"],
    ["a baseline without values", withFault((f) => (f.baseline = { B3: "2" })), 'baseline has an unknown member "B3"'],
    ["scenarios not a list", withFault((f) => (f.scenarios = {})), "scenarios must be a list"],
    ["six scenarios", withFault((f) => (f.scenarios = Array.from({ length: 6 }, (_, i) => ({ name: `s${i}`, values: {} })))), "6 scenarios: 5 at most"],
    ["a blank name", withFault((f) => (f.scenarios[1].name = "  ")), "scenarios[1].name is empty"],
    ["a long name", withFault((f) => (f.scenarios[1].name = "x".repeat(81))), "scenarios[1].name is over 80 characters"],
    ["a name twice", withFault((f) => (f.scenarios[1].name = "Wet air")), 'two scenarios are named "Wet air"'],
    ["an unknown key", withFault((f) => (f.scenarios[0].values.Z9 = "1")), 'scenarios[0].values names no input or setting "Z9"'],
    ["a value true", withFault((f) => (f.scenarios[0].values["air.3"] = true)), "scenarios[0].values.air.3 must be a number"],
    ["values null", withFault((f) => (f.scenarios[0].values = null)), "scenarios[0].values must be an object"],
    ["a scenario without values", withFault((f) => delete f.scenarios[0].values), 'scenarios[0] lacks "values"'],
  ])("refuses %s", (_, text, message) => {
    expect(readScenarioFile(text, INPUTS, SETTINGS)).toEqual({ ok: false, message });
  });
});

describe("values moved onto another file", () => {
  const now = { "air.1": "7100.0", "air.3": "0.6", B3: "2.00" };
  it.each([
    ["a value the new file holds already is dropped", { "air.1": "7100" }, {}],
    ["the old file's value the new one lost comes in", {}, { "air.1": "7000.0" }],
    ["a value that differs from both stays", { B3: "3" }, { "air.1": "7000.0", B3: "3" }],
    ["a setting stays as it is", { pressure: "95", "air.1": "7100" }, { pressure: "95" }],
  ])("%s", (_, values, moved) => {
    expect(rebase(values, FILE, now, INPUTS, SETTINGS)).toEqual(moved);
  });
});
