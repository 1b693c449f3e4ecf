// What the page takes from /api/list, and the parts it lays out from it.
import { beforeEach, describe, expect, it } from "vitest";
import { readCatalog } from "../src/catalog";
import { buildCaseTables } from "../src/case_view";
import { parseRawJson } from "../src/raw_json";
import { ResultSlots } from "../src/result_slots";
import { buildReport } from "../src/results_view";
import { installDocument } from "./support/fake_dom";

// A small list of the studio's shape: two air items, a waste item, two
// conditions of two compartments, one input of no table, a setting, two
// results, a distribution, the limits and the heat, one screen.
const list = `{
  "inputs": [
    {"key": "air.1", "unit": "kg/day", "meaning": "inlet air flow rate", "label": "Air flow rate"},
    {"key": "air.3", "unit": "fraction", "meaning": "inlet air relative humidity", "label": "Relative humidity"},
    {"key": "waste.A", "unit": "% by weight", "meaning": "inlet waste ferrous metal", "label": "Ferrous metal"},
    {"key": "A1", "unit": "C", "meaning": "inside temperature of compartment 1", "label": "Inside temp."},
    {"key": "A2", "unit": "C", "meaning": "inside temperature of compartment 2", "label": "Inside temp."},
    {"key": "B1", "unit": "% vol", "meaning": "CO2 content of compartment 1", "label": "CO2 content"},
    {"key": "B2", "unit": "% vol", "meaning": "CO2 content of compartment 2", "label": "CO2 content"},
    {"key": "zz", "unit": "m", "meaning": "an input of no table", "label": ""},
    {"unit": "no key"}
  ],
  "settings": [{"name": "heat.o2", "unit": "kJ/kg O2", "meaning": "heat per kg O2", "built_in": 17929.07}],
  "results": [{"name": "air_flow_rate_OUT_1", "unit": "kg/day", "meaning": "flow"},
              {"name": "cooling_load_1", "unit": "kJ/day", "meaning": "net cooling load in compartment 1"}],
  "distributions": [{"name": "uniform", "usage": "uniform(LO,HI)", "params": ["lo", "hi"]}, {"name": "broken"}],
  "limits": {"sweep_runs": 10000000, "monte_carlo_runs": 100000000, "runs_at_once": 100000, "jobs_at_once": 4},
  "heat_o2_measured": {"low": 12500.0, "high": 14800.0, "unit": "kJ/kg O2"},
  "reports": [{"title": "SOLID WASTE IN COMPARTMENT  1", "columns": ["SUPPLY", "OUT"],
    "rows": [{"label": " 1. batch weight,      kg", "results": ["air_flow_rate_OUT_1", "cooling_load_1"]}],
    "cooling_load": "cooling_load_1"}]
}`;

beforeEach(() => {
  installDocument();
});

describe("the list", () => {
  it("is read as the page uses it, a part it cannot read left out", () => {
    const c = readCatalog(parseRawJson(list));
    expect(c.inputs.map((i) => [i.name, i.label])).toEqual([
      ["air.1", "Air flow rate"],
      ["air.3", "Relative humidity"],
      ["waste.A", "Ferrous metal"],
      ["A1", "Inside temp."],
      ["A2", "Inside temp."],
      ["B1", "CO2 content"],
      ["B2", "CO2 content"],
      ["zz", ""],
    ]);
    // The built-in value as the studio wrote it, not as a number prints.
    expect(c.settings).toEqual([{ name: "heat.o2", unit: "kJ/kg O2", meaning: "heat per kg O2", builtIn: "17929.07" }]);
    expect(c.distributions).toEqual([{ name: "uniform", usage: "uniform(LO,HI)", params: ["lo", "hi"] }]);
    expect(c.limits).toEqual({ sweepRuns: 1e7, monteCarloRuns: 1e8, runsAtOnce: 1e5, jobsAtOnce: 4 });
    expect(c.heatO2).toEqual({ low: 12500, high: 14800, unit: "kJ/kg O2" });
    expect(c.reports[0]).toEqual({
      title: "SOLID WASTE IN COMPARTMENT  1",
      columns: ["SUPPLY", "OUT"],
      rows: [{ label: " 1. batch weight,      kg", results: ["air_flow_rate_OUT_1", "cooling_load_1"] }],
      coolingLoad: "cooling_load_1",
    });
    const none = readCatalog(null);
    expect([none.inputs, none.limits, none.heatO2, none.reports]).toEqual([[], null, null, []]);
  });

  it("lays out the case's tables by the keys' forms, each field labelled as listed", () => {
    const { root, fields } = buildCaseTables(readCatalog(parseRawJson(list)).inputs);
    const tables = [...root.querySelectorAll("table")];
    expect(tables.map((t) => t.querySelector("caption")!.textContent)).toEqual([
      "Conditions of inlet air",
      "Conditions of inlet solid waste",
      "Conditions in compartments",
      "Other inputs",
    ]);
    const keys = (t: HTMLTableElement) => [...t.querySelectorAll("input")].map((i) => i.getAttribute("name"));
    expect(tables.map(keys)).toEqual([["air.1", "air.3"], ["waste.A"], ["A1", "A2", "B1", "B2"], ["zz"]]);
    expect([...tables[0].querySelectorAll("th")].slice(4).map((th) => th.textContent)).toEqual(["1", "3"]);
    expect(tables[0].querySelector("label")!.textContent).toBe("Air flow rate");
    // A row of conditions: its letter, its label and unit, a field per compartment.
    const rowB = tables[2].querySelectorAll("tbody tr")[1];
    expect(rowB.querySelector("th")!.textContent).toBe("B");
    expect(rowB.querySelector(".label")!.textContent).toBe("CO2 content% vol");
    expect(fields.find((f) => f.key === "B2")!.input.title).toBe("B2: CO2 content of compartment 2 (% vol)");
    expect(fields).toHaveLength(8);
  });

  it("lays out a report screen as the studio lists it: each row's label, a cell per result", () => {
    const c = readCatalog(parseRawJson(list));
    const slots = new ResultSlots();
    const root = buildReport(slots, c.reports, (n) => `the ${n}`, (n) => (n === "cooling_load_1" ? "kJ/day" : ""), ["kg/day", "kg"]);
    slots.show(new Map([["air_flow_rate_OUT_1", "7398.233"], ["cooling_load_1", "3.2245042e+06"]]), new Map());
    expect(root.querySelector("caption")!.textContent).toBe("SOLID WASTE IN COMPARTMENT  1");
    const row = root.querySelector("tbody tr")!;
    expect(row.querySelector(".screen-label")!.textContent).toBe(" 1. batch weight,      kg");
    // The unit the label names, as a word, follows the units shown.
    expect([...root.querySelectorAll("[data-si-unit]")].map((e) => e.getAttribute("data-si-unit"))).toEqual(["kg", "kJ/day"]);
    expect([...row.querySelectorAll("[data-result]")].map((e) => [e.getAttribute("data-result"), e.textContent])).toEqual([
      ["air_flow_rate_OUT_1", "7398.233"],
      ["cooling_load_1", "3\u202f224\u202f504.2"],
    ]);
    expect(root.querySelector("tfoot")!.textContent).toBe("the cooling_load_1, kJ/day: 3\u202f224\u202f504.2 ");
  });
});
