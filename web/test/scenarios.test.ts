// The scenarios beside the baseline: each key figure's difference from it,
// none within the stored float's resolution; the baseline's values kept
// and moved with the file.
import { beforeEach, describe, expect, it } from "vitest";
import { edit, runAnswered, runRequest } from "../src/case_runs";
import {
  buildScenarios,
  differenceText,
  keepBaselineAndValues,
  keepScenario,
  rebaseScenarios,
  requestOf,
} from "../src/scenarios";
import { setUnits, type UnitConversion } from "../src/units";
import { installDocument } from "./support/fake_dom";
import { ok, pageState } from "./support/page";

beforeEach(() => {
  installDocument();
});

describe("a difference from the baseline", () => {
  it.each([
    ["a change up, with its unit and percentage", "110", "100", "kJ/day", "+10 kJ/day (+10 %)"],
    ["a change down", "90", "100", "kJ/day", "\u221210 kJ/day (\u221210 %)"],
    ["from a baseline of zero: no percentage", "2.5", "0", "C", "+2.5 C"],
    ["without a unit", "1.5", "1", "", "+0.5 (+50 %)"],
    ["the same value written otherwise", "7000", "7000.0", "kg/day", ""],
    ["one float step apart", "7000.0005", "7000", "kg/day", ""],
    ["texts that round to the same float", "0.1", "0.10000000149", "", ""],
    ["two float steps apart", "7000.001", "7000", "kg/day", "+9.766e-4 kg/day (+0.000014 %)"],
    ["a text that is no number", "x", "7000", "kg/day", ""],
  ])("%s", (_, value, base, unit, text) => {
    expect(differenceText(value, base, unit)).toBe(text);
  });
});

const BTU: UnitConversion = { si: "kJ/day", us: "BTU/day", scale: "0.9478171203133172", offset: "0" };
const F: UnitConversion = { si: "C", us: "F", scale: "1.8", offset: "32" };

describe("a difference from the baseline in US units", () => {
  it.each([
    ["a load", "125", "100", "kJ/day", BTU, "+23.7 BTU/day (+25 %)"],
    // The offset drops out of the change, not out of the percentage.
    ["a temperature", "30", "20", "C", F, "+18 F (+26.5 %)"],
    ["within a float step", "7000.0005", "7000", "kJ/day", BTU, ""],
  ])("%s", (_, value, base, unit, c, text) => {
    expect(differenceText(value, base, unit, c)).toBe(text);
  });
});

const noop = () => undefined;
const actions = { keep: noop, open: noop, remove: noop, download: noop, openFile: noop };

it("shows the baseline's column and each scenario's difference from it", () => {
  const state = pageState();
  const view = buildScenarios(new Map([["cooling_load_1", "kJ/day"]]), actions);
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "100", cooling_load_2: "5" }), 1);
  keepBaselineAndValues(state);
  edit(state, "B3", "2.5");
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "125", cooling_load_2: "5.0" }), 1);
  keepScenario(state, "B3 2.5");
  view.show(state);
  const cells = (name: string) =>
    [...view.root.querySelectorAll(`.scenarios [data-result="${name}"]`)].map((e) => e.getAttribute("data-value"));
  expect(cells("cooling_load_1")).toEqual(["100", "125"]);
  const changes = [...view.root.querySelectorAll(".scenarios .chg")].map((e) => e.getAttribute("data-change"));
  expect(changes.slice(0, 2)).toEqual(["+25 kJ/day (+25 %)", "none"]);
  expect(view.root.querySelector("thead")!.textContent).toMatch(/^Key figureBaselineOpen/);
  expect(view.root.querySelector("tr.inputs")!.textContent).toBe("Inputs changed from the filenoneB3 = 2.5");
  // Without a baseline, no column and no differences.
  state.baseline = null;
  state.baselineValues = null;
  view.show(state);
  expect([cells("cooling_load_1"), view.root.querySelectorAll(".chg").length]).toEqual([["125"], 0]);
});

it("keeps the baseline's values, runs them again and moves them with the file", () => {
  const state = pageState();
  edit(state, "B3", "2.5");
  edit(state, "pressure", "95");
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "1" }), 1);
  keepBaselineAndValues(state);
  expect(state.baselineValues).toEqual({ B3: "2.5", pressure: "95" });
  expect(requestOf(state, state.baselineValues!)).toEqual({
    inputs: { "air.3": "0.6", B3: "2.5", A1: "40.0" },
    settings: { pressure: "95" },
  });
  // The file now holds B3 = 2.5 and A1 = 41: the baseline is the same case.
  const before = { ...state.case.file };
  Object.assign(state.case.file, { B3: "2.5", A1: "41" });
  rebaseScenarios(state, before);
  expect(state.baselineValues).toEqual({ A1: "40.0", pressure: "95" });
});

it("shows the scenarios in the units chosen, and again once they change", () => {
  const state = pageState();
  state.display.conversions = new Map([
    ["kJ/day", BTU],
    ["C", F],
  ]);
  const view = buildScenarios(new Map([["cooling_load_1", "kJ/day"]]), actions);
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "100" }), 1);
  keepBaselineAndValues(state);
  edit(state, "A1", "45");
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "125" }), 1);
  keepScenario(state, "A1 45");
  const seen = () => ({
    shown: [...view.root.querySelectorAll('.scenarios [data-result="cooling_load_1"]')].map((e) => e.textContent),
    label: view.root.querySelector('.scenarios tbody th')!.textContent!.split(", ").at(-1),
    change: view.root.querySelector(".scenarios .chg")!.textContent,
    inputs: view.root.querySelector("tr.inputs")!.textContent,
  });
  // US first (the shortest US texts of the floats of 100 and 125 kJ/day),
  // then back to SI.
  const kSeen = [
    [
      "US",
      {
        shown: ["94.78171", "118.47714"],
        label: "BTU/day",
        change: "+23.7 BTU/day (+25 %)",
        inputs: "Inputs changed from the filenoneA1 = 113 F",
      },
    ],
    [
      "SI",
      {
        shown: ["100", "125"],
        label: "kJ/day",
        change: "+25 kJ/day (+25 %)",
        inputs: "Inputs changed from the filenoneA1 = 45",
      },
    ],
  ] as const;
  for (const [system, expected] of kSeen) {
    setUnits(state.display, system);
    view.show(state);
    expect(seen(), system).toEqual(expected);
  }
});
