// The case's tables as the editors lay them out: the inlet air (air.1 to
// air.3), the inlet waste (waste.1 to waste.E) and the compartment
// conditions (rows A to E by compartments 1 to 3), then the model settings;
// and the view that brings each field up to date from the state.

import {
  AIR_LABELS,
  CONDITION_LABELS,
  HEAT_O2_HIGH,
  HEAT_O2_LOW,
  RELATIVE_HUMIDITY_KEY,
  RELATIVE_HUMIDITY_MAX,
  WASTE_LABELS,
} from "./catalog";
import { h, table } from "./dom";
import type { PageState } from "./state";

export interface Listed {
  unit: string;
  meaning: string;
}

export interface Field {
  key: string;
  input: HTMLInputElement;
  message: HTMLElement;
}

function fieldId(key: string): string {
  return "f-" + key.replace(/\./g, "-");
}

function makeField(key: string, label: string, listed: Listed | undefined, hidden: boolean) {
  const id = fieldId(key);
  const input = h("input", {
    id,
    name: key,
    type: "text",
    inputmode: "decimal",
    autocomplete: "off",
    spellcheck: "false",
    "aria-describedby": `${id}-m`,
  });
  if (listed) input.title = `${key}: ${listed.meaning} (${listed.unit})`;
  const message = h("span", { id: `${id}-m`, class: "msg", "aria-live": "polite" });
  const labelEl = h("label", { for: id, class: hidden ? "sr" : "" }, label);
  return { field: { key, input, message }, labelEl };
}

// One row of the air or the waste table: item, label, field, unit.
function itemRow(item: string, key: string, name: string, listed: Listed | undefined) {
  const { field, labelEl } = makeField(key, name, listed, false);
  const row = h(
    "tr",
    { "data-key": key },
    h("th", { class: "item", scope: "row" }, item),
    h("td", { class: "label" }, labelEl),
    h("td", { class: "value" }, field.input, field.message),
    h("td", { class: "unit" }, listed?.unit ?? ""),
  );
  return { field, row };
}

function itemTable(title: string, rows: HTMLTableRowElement[]): HTMLElement {
  return table({ class: "case" }, { caption: title, head: [["Item", "Quantity", "Value", "Unit"]], rows });
}

export function buildCaseTables(list: Map<string, Listed>): { root: HTMLElement; fields: Field[] } {
  const fields: Field[] = [];
  const rowOf = (item: string, key: string, name: string) => {
    const { field, row } = itemRow(item, key, name, list.get(key));
    fields.push(field);
    return row;
  };
  const airRows = AIR_LABELS.map((name, i) => rowOf(String(i + 1), `air.${i + 1}`, name));
  const wasteRows = WASTE_LABELS.map(([item, name]) => rowOf(item, `waste.${item}`, name));
  const conditionRows = CONDITION_LABELS.map(([r, name]) => {
    const unit = list.get(`${r}1`)?.unit ?? "";
    const cells = [1, 2, 3].map((c) => {
      const key = `${r}${c}`;
      const listed = list.get(key);
      const { field, labelEl } = makeField(key, `${key}: ${listed?.meaning ?? name} (${unit})`, listed, true);
      fields.push(field);
      return h("td", { class: "value", "data-key": key }, labelEl, field.input, field.message);
    });
    return h(
      "tr",
      {},
      h("th", { class: "item", scope: "row" }, r),
      h("td", { class: "label" }, name, h("span", { class: "unit" }, unit)),
      ...cells,
    );
  });
  const conditions = table(
    { class: "case conditions" },
    {
      caption: "Conditions in compartments",
      head: [
        [
          h("th", { scope: "col", rowspan: "2" }, "Row"),
          h("th", { scope: "col", rowspan: "2" }, "Quantity, unit"),
          h("th", { scope: "colgroup", colspan: "3", class: "group-head" }, "Compartment"),
        ],
        [1, 2, 3].map((c) => h("th", { scope: "col", class: "compartment" }, String(c))),
      ],
      rows: conditionRows,
    },
  );
  const root = h(
    "div",
    { class: "case-tables" },
    itemTable("Conditions of inlet air", airRows),
    itemTable("Conditions of inlet solid waste", wasteRows),
    conditions,
  );
  return { root, fields };
}

// The model settings: not part of the case file, each field empty while
// the setting is built in.
export function buildSettings(settings: { name: string; unit: string; meaning: string }[]): {
  root: HTMLElement;
  fields: Field[];
} {
  const fields: Field[] = [];
  const rows = settings.map((st) => {
    const { field, labelEl } = makeField(st.name, st.meaning, st, false);
    fields.push(field);
    return h(
      "tr",
      { "data-key": st.name },
      h("th", { class: "setting", scope: "row" }, h("span", { class: "setting-name" }, st.name), labelEl),
      h("td", { class: "value" }, field.input, field.message),
      h("td", { class: "unit" }, st.unit),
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

// What a field shows: why its text is not in use, a warning of a value
// that runs but is unlikely, and the stopped run's hint for it.
export interface FieldNote {
  problem: string;
  warning: string;
  hint: string | undefined;
  changed: boolean;
  // The line under the field and its class.
  text: string;
  cls: string;
}

function warningOf(state: PageState, key: string): string {
  const v = state.case.value(key);
  if (key === RELATIVE_HUMIDITY_KEY && v > RELATIVE_HUMIDITY_MAX) {
    return "a relative humidity is a fraction: 0.6 for 60 %, not 60";
  }
  const heatO2 = key === "heat.o2" && !state.case.differs("heat.organics");
  if (heatO2 && (v < HEAT_O2_LOW || v > HEAT_O2_HIGH)) {
    const kj = (n: number) => n.toLocaleString("en-US");
    const mj = (n: number) => String(n / 1000);
    return (
      `outside the ${kj(HEAT_O2_LOW)} to ${kj(HEAT_O2_HIGH)} kJ per kg O2 ` +
      `(${mj(HEAT_O2_LOW)} to ${mj(HEAT_O2_HIGH)} MJ/kg) measured in composting`
    );
  }
  return "";
}

export function fieldNote(state: PageState, key: string): FieldNote {
  const problem = state.case.problem(key);
  const warning = problem ? "" : warningOf(state, key);
  const hint = state.run.hints.get(key);
  // A warning that says it already stands alone.
  const stoppedHere = hint === undefined || warning ? "" : `the run stopped on this value${hint ? ": " + hint : ""}`;
  return {
    problem,
    warning,
    hint,
    changed: state.case.differs(key),
    text: problem ? `${problem}; in use: ${state.case.inUse(key)}` : [warning, stoppedHere].filter(Boolean).join("; "),
    cls: problem ? "msg error" : warning || hint !== undefined ? "msg warning" : "msg",
  };
}

// Sets up the fields from the state once: a setting's built-in value is
// its placeholder.
export function prepareFields(fields: Field[], state: PageState): void {
  for (const f of fields) {
    if (!state.case.isSetting(f.key)) continue;
    f.input.placeholder = state.case.builtIn[f.key];
    f.input.title += `; empty: the built-in ${state.case.builtIn[f.key]}`;
  }
}

// Brings every field up to date: its text (left alone while it holds it,
// so that the caret stays), its marks and the line under it.
export function showFields(fields: Field[], state: PageState): void {
  for (const f of fields) {
    const typed = state.case.typed[f.key] ?? "";
    if (f.input.value !== typed) f.input.value = typed;
    const note = fieldNote(state, f.key);
    const invalid = note.problem ? "true" : "false";
    if (f.input.getAttribute("aria-invalid") !== invalid) f.input.setAttribute("aria-invalid", invalid);
    f.input.classList.toggle("changed", note.changed);
    f.input.classList.toggle("warn", note.warning !== "");
    f.input.classList.toggle("hint", note.hint !== undefined);
    if (f.message.className !== note.cls) f.message.className = note.cls;
    if (f.message.textContent !== note.text) f.message.textContent = note.text;
  }
}
