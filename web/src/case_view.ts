// The case's tables as the editors lay them out: the inlet air (air.1 to
// air.3), the inlet waste (waste.1 to waste.E) and the compartment
// conditions (rows A to E by compartments 1 to 3), then the model settings;
// and the view that brings each field up to date from the state.

import { FRACTION_UNIT, type Catalog, type ListedInput, type ListedSetting } from "./catalog";
import { h, table } from "./dom";
import type { PageState } from "./state";
import { fieldShown, shownValue, unitLabel } from "./units";

export interface Field {
  key: string;
  input: HTMLInputElement;
  message: HTMLElement;
}

function fieldId(key: string): string {
  return "f-" + key.replace(/\./g, "-");
}

function makeField(key: string, label: string, title: string, hidden: boolean) {
  const id = fieldId(key);
  const input = h("input", {
    id,
    name: key,
    type: "text",
    inputmode: "decimal",
    autocomplete: "off",
    spellcheck: "false",
    "aria-describedby": `${id}-m`,
    title,
  });
  const message = h("span", { id: `${id}-m`, class: "msg", "aria-live": "polite" });
  const labelEl = h("label", { for: id, class: hidden ? "sr" : "" }, label);
  return { field: { key, input, message }, labelEl };
}

const titleOf = (input: { name: string; meaning: string; unit: string }) =>
  `${input.name}: ${input.meaning} (${input.unit})`;

// One row of an item table: item, label, field, unit.
function itemRow(item: string, input: ListedInput) {
  const { field, labelEl } = makeField(input.name, input.label || input.meaning, titleOf(input), false);
  const row = h(
    "tr",
    { "data-key": input.name },
    h("th", { class: "item", scope: "row" }, item),
    h("td", { class: "label" }, labelEl),
    h("td", { class: "value" }, field.input, field.message),
    unitLabel("td", input.unit, { class: "unit" }),
  );
  return { field, row };
}

function itemTable(title: string, rows: HTMLTableRowElement[]): HTMLElement {
  return table({ class: "case" }, { caption: title, head: [["Item", "Quantity", "Value", "Unit"]], rows });
}

// The keys of the editors' tables: the inlet air's and the inlet waste's
// items ("air.3", "waste.A"), and the conditions' row and compartment ("B3").
const ITEM = /^(air|waste)\.(.+)$/;
const CONDITION = /^([A-Z])([0-9])$/;

// The case's tables as the editors lay them out, from the listed inputs in
// their order; an input of another form goes into a table of its own.
export function buildCaseTables(inputs: readonly ListedInput[]): { root: HTMLElement; fields: Field[] } {
  const fields: Field[] = [];
  const items: Record<string, HTMLTableRowElement[]> = { air: [], waste: [], other: [] };
  const conditions = new Map<string, Map<string, ListedInput>>();
  const compartments: string[] = [];
  for (const input of inputs) {
    const item = ITEM.exec(input.name);
    const condition = item ? null : CONDITION.exec(input.name);
    if (condition) {
      const [, r, c] = condition;
      if (!conditions.has(r)) conditions.set(r, new Map());
      conditions.get(r)!.set(c, input);
      if (!compartments.includes(c)) compartments.push(c);
      continue;
    }
    const { field, row } = itemRow(item ? item[2] : input.name, input);
    fields.push(field);
    items[item ? item[1] : "other"].push(row);
  }
  // The conditions' fields go in after the items', as the tables read.
  const conditionRows = [...conditions].map(([r, byCompartment]) => {
    const first = [...byCompartment.values()][0];
    const cells = compartments.map((c) => {
      const input = byCompartment.get(c);
      if (!input) return h("td", {});
      const { field, labelEl } = makeField(input.name, `${input.name}: ${input.meaning} (${input.unit})`, titleOf(input), true);
      fields.push(field);
      return h("td", { class: "value", "data-key": input.name }, labelEl, field.input, field.message);
    });
    return h(
      "tr",
      {},
      h("th", { class: "item", scope: "row" }, r),
      h("td", { class: "label" }, first.label || first.meaning, unitLabel("span", first.unit, { class: "unit" })),
      ...cells,
    );
  });
  const conditionTable = table(
    { class: "case conditions" },
    {
      caption: "Conditions in compartments",
      head: [
        [
          h("th", { scope: "col", rowspan: "2" }, "Row"),
          h("th", { scope: "col", rowspan: "2" }, "Quantity, unit"),
          h("th", { scope: "colgroup", colspan: String(compartments.length), class: "group-head" }, "Compartment"),
        ],
        compartments.map((c) => h("th", { scope: "col", class: "compartment" }, c)),
      ],
      rows: conditionRows,
    },
  );
  const root = h(
    "div",
    { class: "case-tables" },
    itemTable("Conditions of inlet air", items.air),
    itemTable("Conditions of inlet solid waste", items.waste),
    conditionTable,
    items.other.length > 0 && itemTable("Other inputs", items.other),
  );
  return { root, fields };
}

// The model settings: not part of the case file, each field empty while
// the setting is built in. The setting that the measured heat per kg of
// O2 is in the unit of is told that range.
export function buildSettings(catalog: Pick<Catalog, "settings" | "heatO2">): { root: HTMLElement; fields: Field[] } {
  const fields: Field[] = [];
  const heat = catalog.heatO2;
  const rows = catalog.settings.map((st: ListedSetting) => {
    let title = `${titleOf(st)}; empty: the built-in ${st.builtIn}`;
    if (heat && st.unit === heat.unit) title += `; measured in composting: ${heat.low} to ${heat.high} ${heat.unit}`;
    const { field, labelEl } = makeField(st.name, st.meaning, title, false);
    field.input.placeholder = st.builtIn;
    fields.push(field);
    return h(
      "tr",
      { "data-key": st.name },
      h("th", { class: "setting", scope: "row" }, h("span", { class: "setting-name" }, st.name), labelEl),
      h("td", { class: "value" }, field.input, field.message),
      unitLabel("td", st.unit, { class: "unit" }),
    );
  });
  const root = h(
    "section",
    { class: "panel settings-panel", "aria-label": "Model settings" },
    table({ class: "case settings" }, { caption: "Model settings", rows }),
    h(
      "p",
      { class: "note" },
      "Not part of the case file: these change the runs of this page only, and are not saved. " +
        "An empty field takes the built-in value shown in grey; a value typed runs as typed.",
    ),
  );
  return { root, fields };
}

// What a field shows: why its text is not in use, why its value cannot be
// (the run's), a warning of a value that runs but is unlikely or that the
// run asks to look at, and the stopped run's hint for it.
export interface FieldNote {
  problem: string;
  impossible: string | undefined;
  warning: string;
  hint: string | undefined;
  changed: boolean;
  // The line under the field and its class.
  text: string;
  cls: string;
}

// A warning of a value that runs but is unlikely: a fraction typed as a
// percentage; the run's warning on the reaction heat, beside the setting
// of the heat per kg of O2.
function warningOf(state: PageState, key: string): string {
  const unit = state.units.get(key);
  if (unit === FRACTION_UNIT && state.case.value(key) > 1) return "a fraction (0 to 1): 0.6 for 60 %, not 60";
  if (unit && unit === state.heatUnit && state.case.isSetting(key)) return state.run.heatWarning;
  return lookAtOf(state, key);
}

// The run's word on an input to look at; an input that cannot be says so
// already.
function lookAtOf(state: PageState, key: string): string {
  const look = state.run.impossibleInputs.has(key) ? undefined : state.run.lookAt.get(key);
  return look === undefined ? "" : `look at this value${look ? ": " + look : ""}`;
}

// The class of the line under a field: by the first of what it says.
function noteClass(problem: string, cannotBe: string, warning: string, lookAt: boolean, hint: boolean): string {
  if (problem) return "msg error";
  if (cannotBe) return "msg impossible";
  if (lookAt) return "msg warning look-at";
  return warning || hint ? "msg warning" : "msg";
}

export function fieldNote(state: PageState, key: string): FieldNote {
  const problem = state.case.problem(key);
  const impossible = state.run.impossibleInputs.get(key)?.why;
  const cannotBe = impossible === undefined || problem ? "" : `cannot be${impossible ? ": " + impossible : ""}`;
  const warning = problem ? "" : warningOf(state, key);
  const hint = state.run.hints.get(key);
  // A warning that says it already stands alone.
  const stoppedHere = hint === undefined || warning ? "" : `the run stopped on this value${hint ? ": " + hint : ""}`;
  const inUse = shownValue(state, key, state.case.inUse(key));
  return {
    problem,
    impossible,
    warning,
    hint,
    changed: state.case.differs(key),
    text: problem ? `${problem}; in use: ${inUse}` : [cannotBe, warning, stoppedHere].filter(Boolean).join("; "),
    cls: noteClass(problem, cannotBe, warning, warning !== "" && warning === lookAtOf(state, key), hint !== undefined),
  };
}

// Brings every field up to date: its text in the units shown (left alone
// while it holds it, so that the caret stays), its marks and the line under
// it; a setting's built-in value in grey.
export function showFields(fields: Field[], state: PageState): void {
  for (const f of fields) {
    const typed = fieldShown(state, f.key);
    if (f.input.value !== typed) f.input.value = typed;
    if (state.case.isSetting(f.key)) {
      const builtIn = shownValue(state, f.key, state.case.builtIn[f.key] ?? "");
      if (f.input.placeholder !== builtIn) f.input.placeholder = builtIn;
    }
    const note = fieldNote(state, f.key);
    const impossible = note.problem ? undefined : note.impossible;
    if (f.input.getAttribute("data-impossible") !== (impossible ?? null)) {
      if (impossible === undefined) f.input.removeAttribute("data-impossible");
      else f.input.setAttribute("data-impossible", impossible);
    }
    f.input.classList.toggle("impossible", impossible !== undefined);
    const invalid = note.problem ? "true" : "false";
    if (f.input.getAttribute("aria-invalid") !== invalid) f.input.setAttribute("aria-invalid", invalid);
    f.input.classList.toggle("changed", note.changed);
    f.input.classList.toggle("warn", note.warning !== "");
    f.input.classList.toggle("hint", note.hint !== undefined);
    if (f.message.className !== note.cls) f.message.className = note.cls;
    if (f.message.textContent !== note.text) {
      f.message.textContent = note.text;
      // What cannot be, or is to look at, is one line (units.css): whole in
      // its title.
      if (note.text) f.message.setAttribute("title", note.text);
      else f.message.removeAttribute("title");
    }
  }
}
