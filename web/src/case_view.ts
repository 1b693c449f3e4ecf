// The case's tables as the editors lay them out: the inlet air (air.1 to
// air.3), the inlet waste (waste.1 to waste.E) and the compartment
// conditions (rows A to E by compartments 1 to 3), then the model settings.

import { h, headedTable } from "./dom";

export interface Listed {
  unit: string;
  meaning: string;
}

export interface Field {
  key: string;
  input: HTMLInputElement;
  message: HTMLElement;
}

const AIR = ["Air flow rate", "Air temperature, DB", "Relative humidity"];
const WASTE: [string, string][] = [
  ["1", "Batch weight"],
  ["2", "Temperature"],
  ["3", "Water"],
  ["4", "Carbon"],
  ["5", "Hydrogen"],
  ["6", "Oxygen"],
  ["7", "Nitrogen"],
  ["8", "Chlorine"],
  ["9", "Sulfur"],
  ["A", "Ferrous metal"],
  ["B", "Non-ferrous metal"],
  ["C", "Glass & ceramics"],
  ["D", "Ash"],
  ["E", "NH3"],
];
const ROWS: [string, string][] = [
  ["A", "Inside temp."],
  ["B", "CO2 content"],
  ["C", "Air bypass"],
  ["D", "H2O added"],
  ["E", "H2O temp."],
];
export const INPUT_KEYS = [
  ...AIR.map((_, i) => `air.${i + 1}`),
  ...WASTE.map(([k]) => `waste.${k}`),
  ...ROWS.flatMap(([r]) => [1, 2, 3].map((c) => `${r}${c}`)),
];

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
  return headedTable("case", title, ["Item", "Quantity", "Value", "Unit"], rows);
}

export function buildCaseTables(list: Map<string, Listed>): {
  root: HTMLElement;
  fields: Field[];
} {
  const fields: Field[] = [];
  const airRows = AIR.map((name, i) => {
    const key = `air.${i + 1}`;
    const { field, row } = itemRow(String(i + 1), key, name, list.get(key));
    fields.push(field);
    return row;
  });
  const wasteRows = WASTE.map(([item, name]) => {
    const key = `waste.${item}`;
    const { field, row } = itemRow(item, key, name, list.get(key));
    fields.push(field);
    return row;
  });
  const conditionRows = ROWS.map(([r, name]) => {
    const unit = list.get(`${r}1`)?.unit ?? "";
    const cells = [1, 2, 3].map((c) => {
      const key = `${r}${c}`;
      const listed = list.get(key);
      const { field, labelEl } = makeField(
        key,
        `${key}: ${listed?.meaning ?? name} (${unit})`,
        listed,
        true,
      );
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
  const conditions = h(
    "table",
    { class: "case conditions" },
    h("caption", {}, "Conditions in compartments"),
    h(
      "thead",
      {},
      h(
        "tr",
        {},
        h("th", { scope: "col", rowspan: "2" }, "Row"),
        h("th", { scope: "col", rowspan: "2" }, "Quantity, unit"),
        h("th", { scope: "colgroup", colspan: "3", class: "group-head" }, "Compartment"),
      ),
      h(
        "tr",
        {},
        ...[1, 2, 3].map((c) => h("th", { scope: "col", class: "compartment" }, String(c))),
      ),
    ),
    h("tbody", {}, ...conditionRows),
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
export function buildSettings(
  settings: { name: string; unit: string; meaning: string }[],
): { root: HTMLElement; fields: Field[] } {
  const fields: Field[] = [];
  const rows = settings.map((st) => {
    const { field, labelEl } = makeField(st.name, st.meaning, st, false);
    fields.push(field);
    return h(
      "tr",
      { "data-key": st.name },
      h(
        "th",
        { class: "setting", scope: "row" },
        h("span", { class: "setting-name" }, st.name),
        labelEl,
      ),
      h("td", { class: "value" }, field.input, field.message),
      h("td", { class: "unit" }, st.unit),
    );
  });
  const table = h(
    "table",
    { class: "case settings" },
    h("caption", {}, "Model settings"),
    h("tbody", {}, ...rows),
  );
  const root = h(
    "section",
    { class: "panel settings-panel", "aria-label": "Model settings" },
    table,
    h(
      "p",
      { class: "note" },
      "Not part of the case file: these change the runs of this page only, and are not saved. " +
        "An empty field takes the built-in value shown in grey; a value typed runs as typed.",
    ),
  );
  return { root, fields };
}
