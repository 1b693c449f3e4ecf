import { describe, expect, it } from "vitest";
import { readCatalog } from "../../src/catalog";
import { parseRawJson } from "../../src/raw_json";
import { axisTitle, groupsOf, matches, readRegistry, resultWords, shownName } from "../../src/studies/names";

// A small /api/list: inputs of each group (one with no group, as a studio
// before groups would list it) and results of two compartments and the
// vessel, out of the registry's order.
const list = parseRawJson(`{
  "inputs": [
    {"key": "A2", "unit": "C", "meaning": "inside temperature of compartment 2", "label": "Inside temp.", "group": "compartment 2", "range": {"min": -273.15}},
    {"key": "air.1", "unit": "kg/day", "meaning": "inlet air flow rate", "label": "Air flow rate", "group": "air", "range": {"min": 0, "why": "a flow is 0 or more"}},
    {"key": "air.3", "unit": "fraction", "meaning": "inlet air relative humidity (0 to 1)", "label": "Relative humidity", "group": "air", "range": {"min": 0, "max": 1}},
    {"key": "waste.3", "unit": "% by weight", "meaning": "inlet waste water", "label": "Water", "group": "waste", "range": {"min": 0, "max": 100}},
    {"key": "C1", "unit": "kg/day", "meaning": "air bypass of compartment 1", "label": "Air bypass", "group": "compartment 1", "range": {}},
    {"key": "x.1", "unit": "", "meaning": "an input listed without a group", "label": ""}
  ],
  "results": [
    {"name": "cooling_load_total", "unit": "kJ/day", "meaning": "net cooling load of the three compartments", "group": "vessel", "kind": "loads"},
    {"name": "cooling_load_2", "unit": "kJ/day", "meaning": "net cooling load (the heat to take out; negative: to put in) in compartment 2", "group": "compartment 2", "kind": "loads"},
    {"name": "air_flow_rate_OUT_2", "unit": "kg/day", "meaning": "flow_rate of the air leaving compartment 2", "group": "compartment 2", "kind": "flows"},
    {"name": "moisture_OUT_1", "unit": "%", "meaning": "water content of the waste leaving compartment 1 (wet basis)", "group": "compartment 1", "kind": "moisture"},
    {"name": "air_temperature_OUT_1", "unit": "C", "meaning": "temperature of the air leaving compartment 1", "group": "compartment 1", "kind": "temperatures"}
  ]
}`);
const registry = readRegistry(readCatalog(list), list);
const input = (key: string) => registry.inputs.find((i) => i.name === key)!;
const result = (name: string) => registry.results.find((r) => r.name === name)!;

describe("the names of inputs and results", () => {
  it.each([
    ["A2", "Inside temp., compartment 2 (A2, C)"],
    ["C1", "Air bypass, compartment 1 (C1, kg/day)"],
    ["air.1", "Air flow rate (air.1, kg/day)"],
    ["air.3", "Air relative humidity (air.3, fraction)"],
    ["waste.3", "Waste water (waste.3, % by weight)"],
    // no label: its meaning; no unit: its key alone
    ["x.1", "An input listed without a group (x.1)"],
  ])("names input %s in words with key and unit", (key, shown) => {
    expect(shownName(input(key))).toBe(shown);
  });

  it.each([
    ["cooling_load_2", "Net cooling load in compartment 2 (cooling_load_2, kJ/day)"],
    ["air_flow_rate_OUT_2", "Flow rate of the air leaving compartment 2 (air_flow_rate_OUT_2, kg/day)"],
    // a note that only qualifies stays
    ["moisture_OUT_1", "Water content of the waste leaving compartment 1 (wet basis) (moisture_OUT_1, %)"],
  ])("names result %s in words with name and unit", (name, shown) => {
    expect(shownName(result(name))).toBe(shown);
  });

  it("names a result without a meaning by its name", () => {
    expect(resultWords("", "cooling_load_1")).toBe("cooling_load_1");
  });

  it("reads each input's range, either end absent when unbounded", () => {
    expect(["air.1", "air.3", "A2", "C1", "x.1"].map((k) => input(k).range)).toEqual([
      { min: 0, why: "a flow is 0 or more" },
      { min: 0, max: 1 },
      { min: -273.15 },
      {},
      {},
    ]);
  });

  it("groups the inputs as the registry orders them, the ungrouped last", () => {
    expect(groupsOf(registry.inputs).map((g) => [g.group, g.items.map((i) => i.name)])).toEqual([
      ["air", ["air.1", "air.3"]],
      ["waste", ["waste.3"]],
      ["compartment 1", ["C1"]],
      ["compartment 2", ["A2"]],
      ["other", ["x.1"]],
    ]);
  });

  it("groups the results by compartment, then by kind, the vessel last", () => {
    expect(groupsOf(registry.results).map((g) => [g.group, g.items.map((r) => r.name)])).toEqual([
      ["compartment 1: temperatures", ["air_temperature_OUT_1"]],
      ["compartment 1: moisture", ["moisture_OUT_1"]],
      ["compartment 2: flows", ["air_flow_rate_OUT_2"]],
      ["compartment 2: loads", ["cooling_load_2"]],
      ["vessel: loads", ["cooling_load_total"]],
    ]);
  });

  it.each([
    ["words in any order and case", "TEMP inside", ["A2"]],
    ["a key", "a2", ["A2"]],
    ["a key with its dot", "waste.3", ["waste.3"]],
    ["a group", "compartment 1", ["C1"]],
    ["a unit", "kg/day", ["air.1", "C1"]],
    ["words that no input has together", "water bypass", []],
    ["nothing", "  ", ["A2", "air.1", "air.3", "waste.3", "C1", "x.1"]],
  ])("finds inputs by %s", (_what, filter, keys) => {
    expect(registry.inputs.filter((i) => matches(i, filter)).map((i) => i.name)).toEqual(keys);
  });

  it.each([
    ["a name with underscores", "cooling_load", ["cooling_load_total", "cooling_load_2"]],
    ["its words", "cooling load 2", ["cooling_load_2"]],
    ["a kind", "flows", ["air_flow_rate_OUT_2"]],
  ])("finds results by %s", (_what, filter, names) => {
    expect(registry.results.filter((r) => matches(r, filter)).map((r) => r.name)).toEqual(names);
  });
});

describe("a value axis's title", () => {
  const load = { words: "Net cooling load in compartment 1", name: "cooling_load_1" };
  const water = { words: "Water content of the waste leaving compartment 3 (wet basis)", name: "moisture_OUT_3" };
  it.each([
    ["one result, by its words", [load], "kJ/day", "Net cooling load in compartment 1 (kJ/day)"],
    ["one result drawn for several cases", [load, load], "kJ/day", "Net cooling load in compartment 1 (kJ/day)"],
    ["one result whose words do not fit, by its key", [water], "%", "moisture_OUT_3 (%)"],
    ["several results, by their count", [load, { words: "Net cooling load in compartment 2", name: "cooling_load_2" }], "kJ/day", "2 results (kJ/day)"],
  ])("%s", (_what, results, unit, title) => {
    expect(axisTitle(results, unit)).toBe(title);
  });
});
