// The views of what cannot be and of the units shown: a state in, the DOM
// it shows out.
import { beforeEach, expect, it } from "vitest";
import { displayChanged, runAnswered, runRequest, typeField } from "../src/case_runs";
import { buildCaseTables, showFields } from "../src/case_view";
import { ResultSlots } from "../src/result_slots";
import type { RunOutcome } from "../src/run_case";
import { buildKeyFigures, resultsViewOf, statusDetailsView } from "../src/results_view";
import type { PageState } from "../src/state";
import { buildToolbar } from "../src/toolbar";
import { buildDisplayControls, unitLabelsView } from "../src/units";
import { installDocument } from "./support/fake_dom";
import { ok, pageState } from "./support/page";

beforeEach(() => {
  installDocument();
});

const RESULTS: [string, string, string][] = [
  ["exhaust_O2_pct_1", "% vol", "O2 in the dry gas leaving compartment 1"],
  ["exhaust_CO2_pct_1", "% vol", "CO2 in the dry gas leaving compartment 1"],
  ["moisture_OUT_1", "%", "water content of the waste leaving compartment 1"],
  ["cooling_load_1", "kJ/day", "net cooling load of compartment 1"],
  ["cooling_load_2", "kJ/day", "net cooling load of compartment 2"],
  ["air_temperature_OUT_1", "C", "temperature of the air leaving compartment 1"],
];

function mount(state: PageState) {
  state.display.results = new Map(RESULTS.map(([name, unit, meaning]) => [name, { unit, meaning }]));
  state.display.conversions = new Map([
    ["C", { si: "C", us: "F", scale: "1.8", offset: "32" }],
    ["kJ/day", { si: "kJ/day", us: "BTU/day", scale: "0.9478171203133172", offset: "0" }],
  ]);
  const unit = (key: string) => state.units.get(key) ?? "";
  const inputs = state.case.inputKeys.map((name) => ({ name, unit: unit(name), meaning: name, label: name }));
  const { root: tables, fields } = buildCaseTables(inputs);
  const noop = () => undefined;
  const toolbar = buildToolbar({ step: noop, backToFile: noop, save: noop, download: noop, open: noop, keepBaseline: noop, clearBaseline: noop });
  const status = toolbar.root.querySelector<HTMLElement>("[data-run-status]")!;
  const slots = new ResultSlots();
  const figures = buildKeyFigures(slots, (name) => state.display.results.get(name)?.unit ?? "");
  const section = document.createElement("section");
  const check = document.createElement("pre");
  const impossible = document.createElement("ul");
  section.append(tables, figures, check, impossible);
  const views = [
    (s: PageState) => showFields(fields, s),
    toolbar.show,
    resultsViewOf({ slots, section, check, impossible }),
    statusDetailsView(status),
    unitLabelsView(section),
  ];
  const show = () => views.forEach((v) => v(state));
  show();
  const field = (key: string) => fields.find((f) => f.key === key)!;
  const figure = (name: string) => figures.querySelector(`[data-result="${name}"]`)!;
  return { show, field, figure, status, impossible, section };
}

it("says a run with what cannot be in one line, marks each field and result, and lists the rest", () => {
  const state = pageState();
  const page = mount(state);
  const results: Record<string, string> = {
    exhaust_O2_pct_1: "-10.708765",
    moisture_OUT_1: "104.2",
    cooling_load_1: "-3.2245042e+06",
    cooling_load_2: "-1.0",
    air_temperature_OUT_1: "-300.0",
  };
  const outcome: RunOutcome = {
    kind: "ok",
    results: new Map(Object.entries(results)),
    check: {
      text: "CLOSURE",
      // The key figures are named first.
      impossible: new Map([
        ["air_temperature_OUT_1", "below absolute zero"],
        ["exhaust_O2_pct_1", "O2 below zero"],
        ["moisture_OUT_1", "moisture above 100 %"],
        ["cooling_load_1", "negative flow"],
      ]),
      impossibleInputs: new Map([["A1", { value: "-300", why: "below absolute zero" }]]),
      lookAt: new Map([
        ["B3", "the CO2 of compartment 3"],
        ["A1", ""],
      ]),
      warning: "",
    },
  };
  runAnswered(state, runRequest(state), outcome, 1);
  page.show();
  expect([page.status.getAttribute("data-run-status"), page.status.className]).toEqual(["impossible", "run-status impossible"]);
  expect(page.status.textContent).toBe(
    "done: 4 results cannot be: O2 in the dry gas leaving compartment 1 -10.7 % vol, " +
      "water content of the waste leaving compartment 1 104 %, net cooling load of compartment 1 -3\u202f220\u202f000 kJ/day, ...; " +
      "1 input cannot be: A1 -300 C; look at B3",
  );
  const lines = [
    "input A1 -300 C cannot be: below absolute zero",
    "temperature of the air leaving compartment 1 -300 C cannot be: below absolute zero",
    "O2 in the dry gas leaving compartment 1 -10.7 % vol cannot be: O2 below zero",
    "water content of the waste leaving compartment 1 104 % cannot be: moisture above 100 %",
    "net cooling load of compartment 1 -3\u202f220\u202f000 kJ/day cannot be: negative flow",
    "look at B3: the CO2 of compartment 3",
    "look at A1",
  ];
  expect(page.status.getAttribute("title")).toBe(lines.join("\n"));
  expect([...page.impossible.querySelectorAll("li")].map((li) => li.textContent)).toEqual(lines);
  expect(page.impossible.hidden).toBe(false);
  const a1 = page.field("A1");
  expect([a1.input.getAttribute("data-impossible"), a1.input.classList.contains("impossible"), a1.message.className, a1.message.textContent]).toEqual([
    "below absolute zero",
    true,
    "msg impossible",
    "cannot be: below absolute zero",
  ]);
  const b3 = page.field("B3");
  expect([b3.input.hasAttribute("data-impossible"), b3.message.className, b3.message.textContent]).toEqual([
    false,
    "msg warning look-at",
    "look at this value: the CO2 of compartment 3",
  ]);
  expect(b3.message.getAttribute("title")).toBe("look at this value: the CO2 of compartment 3");
  expect(page.figure("exhaust_O2_pct_1").getAttribute("data-impossible")).toBe("O2 below zero");
  expect(page.figure("cooling_load_2").hasAttribute("data-impossible")).toBe(false);

  // A run with nothing that cannot be takes every mark away.
  runAnswered(state, runRequest(state), ok(results), 1);
  page.show();
  expect([page.status.getAttribute("data-run-status"), page.status.textContent, page.status.hasAttribute("title")]).toEqual([
    "ok",
    "the run is done",
    false,
  ]);
  expect([a1.input.hasAttribute("data-impossible"), a1.message.textContent, page.impossible.hidden]).toEqual([false, "", true]);
  expect(page.figure("exhaust_O2_pct_1").hasAttribute("data-impossible")).toBe(false);

  // A stopped run's message, which the line may cut, is whole in the title.
  const message = "the run stopped at compartment 3: the air cannot hold the water it is given";
  runAnswered(state, runRequest(state), { kind: "stopped", message, hints: new Map() }, 1);
  page.show();
  expect([page.status.getAttribute("data-run-status"), page.status.getAttribute("title")]).toEqual(["stopped", message]);
});

it("shows the fields, the results and their units in US units, the run's texts kept in data-value", () => {
  const state = pageState();
  const page = mount(state);
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.2245042e+06", exhaust_O2_pct_1: "20.5" }), 1);
  page.show();
  const load = page.figure("cooling_load_1");
  const heads = () => [...page.section.querySelectorAll("[data-si-unit]")].map((e) => e.textContent);
  expect([load.textContent, page.field("A1").input.value, heads()]).toEqual([
    "3\u202f224\u202f504.2",
    "40.0",
    ["fraction", "% vol", "C", "kJ/day", "%", "% vol", "% vol"],
  ]);
  const controls = buildDisplayControls(state, () => displayChanged(state));
  const units = controls.root.querySelector('select[name="units"]') as HTMLSelectElement;
  units.value = "US";
  units.dispatchEvent(new Event("change"));
  page.show();
  expect([load.textContent, load.getAttribute("data-value"), page.field("A1").input.value, heads()]).toEqual([
    "3\u202f056\u202f240.3",
    "3.2245042e+06",
    "104",
    ["fraction", "% vol", "F", "BTU/day", "%", "% vol", "% vol"],
  ]);
  expect(page.figure("exhaust_O2_pct_1").textContent).toBe("20.5");
  const digits = controls.root.querySelector('select[name="digits"]') as HTMLSelectElement;
  digits.value = "3";
  digits.dispatchEvent(new Event("change"));
  page.show();
  expect(load.textContent).toBe("3\u202f060\u202f000");
  // Typed in F, sent in C; shown as typed.
  typeField(state, "A1", "113");
  page.show();
  expect([runRequest(state).inputs.A1, page.field("A1").input.value]).toEqual(["45", "113"]);
});
