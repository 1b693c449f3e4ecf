// Up to five named scenarios side by side: each its changed inputs and the
// key figures of its run, kept as the API gave them.

import { resultsMissing } from "./case_runs";
import { KEY_FIGURES } from "./catalog";
import { button, h, row, table } from "./dom";
import type { Values } from "./fragment";
import { plainText } from "./numbers";
import type { PageState, Scenario } from "./state";

export const MAX_SCENARIOS = 5;

// Keeps the case as it is as a scenario named `name`; "" when kept, else
// why not.
export function keepScenario(state: PageState, typed: string): string {
  const name = typed || `Scenario ${state.scenarios.length + 1}`;
  const missing = resultsMissing(state, "a scenario");
  if (missing) return missing;
  if (state.scenarios.length >= MAX_SCENARIOS) return `${MAX_SCENARIOS} scenarios at most: remove one first`;
  if (state.scenarios.some((s) => s.name === name)) return `there is a scenario "${name}" already`;
  state.scenarios = [...state.scenarios, { name, values: state.case.changed(), results: new Map(state.run.results) }];
  return "";
}

export function removeScenario(state: PageState, index: number): void {
  state.scenarios = state.scenarios.filter((_, i) => i !== index);
}

export interface ScenarioActions {
  keep(name: string): void;
  open(values: Values): void;
  remove(index: number): void;
}

function scenarioTable(list: readonly Scenario[], units: Map<string, string>, act: ScenarioActions) {
  if (list.length === 0) {
    const empty = "No scenario yet: name the case as it is and keep it, to compare up to five.";
    return table({ class: "scenarios" }, { caption: empty, rows: [] });
  }
  const heads = list.map((s, i) => {
    const use = button("Open", { name: `open-scenario-${i + 1}`, "aria-label": `Open the scenario ${s.name}` }, () =>
      act.open(s.values),
    );
    const remove = button(
      "Remove",
      { name: `remove-scenario-${i + 1}`, "aria-label": `Remove the scenario ${s.name}` },
      () => act.remove(i),
    );
    return h("th", { scope: "col" }, h("div", { class: "scenario-name" }, s.name), use, " ", remove);
  });
  const rows = KEY_FIGURES.map(({ name, label }) =>
    row(
      {},
      `${label}, ${units.get(name) ?? ""}`,
      ...list.map((s) => {
        const text = s.results.get(name);
        const cell = h("td", { class: "num-cell" });
        if (text !== undefined) {
          cell.append(h("span", { class: "num", "data-result": name, "data-value": text }, plainText(text)));
        }
        return cell;
      }),
    ),
  );
  const inputs = row(
    { class: "inputs" },
    "Inputs changed from the file",
    ...list.map((s) => {
      const parts = Object.entries(s.values).map(([k, v]) => `${k} = ${v}`);
      return parts.length ? parts.join(", ") : "none";
    }),
  );
  return table(
    { class: "scenarios" },
    { caption: "Scenarios side by side", head: [["Key figure", ...heads]], rows: [...rows, inputs] },
  );
}

// The scenarios' panel, and its view: the table is built again only when
// the list changed.
export function buildScenarios(units: Map<string, string>, act: ScenarioActions) {
  let tableEl = scenarioTable([], units, act);
  const message = h("span", { class: "msg", "aria-live": "polite" });
  const nameInput = h("input", { name: "scenario-name", id: "scenario-name", type: "text", autocomplete: "off" });
  const keep = button("Keep as scenario", { name: "keep-scenario" }, () => {
    act.keep(nameInput.value.trim());
    nameInput.value = "";
  });
  const root = h(
    "section",
    { class: "panel scenarios-panel", "aria-label": "Scenarios" },
    h("h2", {}, "Scenarios"),
    h("div", { class: "row" }, h("label", { for: "scenario-name" }, "Name"), nameInput, keep, message),
    tableEl,
  );
  let shown: readonly Scenario[] | null = null;
  const show = (state: PageState) => {
    if (message.textContent !== state.scenarioMessage) message.textContent = state.scenarioMessage;
    if (state.scenarios === shown) return;
    shown = state.scenarios;
    const next = scenarioTable(state.scenarios, units, act);
    tableEl.replaceWith(next);
    tableEl = next;
  };
  return { root, show };
}
