// Up to five named scenarios side by side, beside the baseline's column:
// each its changed inputs, the key figures of its run as the API gave them,
// and each figure's difference from the baseline. The baseline and the
// scenarios go into a file of their own and come back from it, or from a
// link, and are then run again for their results.

import "./scenarios.css";
import { clearBaseline, keepBaseline, resultsMissing } from "./case_runs";
import { KEY_FIGURES } from "./catalog";
import { button, h, row, table } from "./dom";
import type { Values } from "./fragment";
import { changeText, sameResult } from "./numbers";
import type { Results } from "./results";
import { runCase, type CaseRequest } from "./run_case";
import { MAX_SCENARIOS, rebase, type NamedValues } from "./scenario_file";
import type { PageState, Scenario } from "./state";
import { conversionOf, shownResult, shownUnit, shownValue, toUs, type UnitConversion } from "./units";

export { MAX_SCENARIOS };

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

// The baseline with its values, so that it can be run again.
export function keepBaselineAndValues(state: PageState): void {
  const before = state.baseline;
  keepBaseline(state);
  if (state.baseline !== before) state.baselineValues = state.case.changed();
}

export function clearBaselineAndValues(state: PageState): void {
  clearBaseline(state);
  state.baselineValues = null;
}

// What a run of `values` (kept against the file) sends: every input, the
// file's where `values` has none, and the settings it names.
export function requestOf(state: PageState, values: Values): CaseRequest {
  const c = state.case;
  const inputs: Values = {};
  for (const key of c.inputKeys) inputs[key] = values[key] ?? c.file[key];
  const settings: Values = {};
  for (const key of c.settingKeys) if (values[key] !== undefined && values[key] !== "") settings[key] = values[key];
  return { inputs, settings };
}

// The file's values changed from `from` (a reload, a save): the baseline's
// and each scenario's values move onto it, so that each keeps its case.
export function rebaseScenarios(state: PageState, from: Values): void {
  const c = state.case;
  const move = (values: Values) => rebase(values, from, c.file, c.inputKeys, c.settingKeys);
  if (state.baselineValues) state.baselineValues = move(state.baselineValues);
  if (state.scenarios.length) state.scenarios = state.scenarios.map((s) => ({ ...s, values: move(s.values) }));
}

// Puts a baseline and scenarios in place of the page's (from a link or a
// file), without results until their runs answer: runScenarios.
export function putScenarios(state: PageState, baseline: Values | null, scenarios: readonly NamedValues[]): void {
  state.baselineValues = baseline;
  state.baseline = null;
  state.scenarios = scenarios.slice(0, MAX_SCENARIOS).map((s) => ({ name: s.name, values: s.values, results: new Map() }));
}

// Runs the baseline, when it has values but no results, and each scenario
// without results; each answer is shown as it comes.
export async function runScenarios(state: PageState, render: () => void): Promise<void> {
  const run = async (values: Values): Promise<{ results: Results } | { message: string }> => {
    const outcome = await runCase(requestOf(state, values));
    if (outcome.kind === "ok") return { results: outcome.results };
    if (outcome.kind === "unreachable") return { message: "tambro-studio cannot be reached" };
    return { message: outcome.message };
  };
  const jobs: Promise<void>[] = [];
  const baselineValues = state.baselineValues;
  if (baselineValues && state.baseline === null) {
    jobs.push(
      run(baselineValues).then((got) => {
        if (state.baselineValues !== baselineValues) return;
        if ("results" in got) state.baseline = got.results;
        else state.scenarioMessage = `the baseline did not run: ${got.message}`;
        render();
      }),
    );
  }
  for (const s of state.scenarios) {
    if (s.results.size > 0 || s.message) continue;
    jobs.push(
      run(s.values).then((got) => {
        if (!state.scenarios.includes(s)) return;
        const done: Scenario = "results" in got ? { ...s, results: got.results } : { ...s, message: got.message };
        state.scenarios = state.scenarios.map((x) => (x === s ? done : x));
        render();
      }),
    );
  }
  await Promise.all(jobs);
}

// The difference of a result from the baseline's, with its unit: "" when
// none, as when the two are the same float or one float step apart (the
// stored value's resolution: the texts' rounding to float does the rest).
// With a conversion, in its US unit.
export function differenceText(value: string, base: string, siUnit: string, c?: UnitConversion): string {
  const a = Math.fround(Number(value));
  const b = Math.fround(Number(base));
  if (!Number.isFinite(a) || !Number.isFinite(b)) return "";
  if (sameResult(value, base)) return "";
  const text = c ? changeText(toUs(a, c), toUs(b, c)) : changeText(a, b);
  const unit = c ? c.us : siUnit;
  if (!unit || !text) return text;
  const cut = text.indexOf(" (");
  return cut < 0 ? `${text} ${unit}` : `${text.slice(0, cut)} ${unit}${text.slice(cut)}`;
}

export interface ScenarioActions {
  keep(name: string): void;
  open(values: Values): void;
  remove(index: number): void;
  download(): void;
  openFile(file: File): void;
}

// A scenario's figure as the results show it, in the units and figures
// chosen, and its difference from the baseline's.
function valueCell(state: PageState, name: string, text: string | undefined, base: string | undefined, unit: string) {
  const cell = h("td", { class: "num-cell" });
  if (text === undefined) return cell;
  cell.append(h("span", { class: "num", "data-result": name, "data-value": text }, shownResult(state.display, unit, text)));
  if (base !== undefined) {
    const d = differenceText(text, base, unit, conversionOf(state.display, unit));
    cell.append(h("span", { class: "chg", "data-change": d || "none" }, d || "no change"));
  }
  return cell;
}

// The inputs a scenario changed; in US units, each converted with its unit.
const inputsText = (state: PageState, values: Values) => {
  const parts = Object.entries(values).map(([k, v]) => {
    const c = conversionOf(state.display, state.units.get(k) ?? "");
    return c ? `${k} = ${shownValue(state, k, v)} ${c.us}` : `${k} = ${v}`;
  });
  return parts.length ? parts.join(", ") : "none";
};

function scenarioTable(state: PageState, units: Map<string, string>, act: ScenarioActions) {
  const list = state.scenarios;
  // A baseline opened from a link or a file shows its column before its
  // run answers.
  const baseline = state.baseline ?? (state.baselineValues !== null ? new Map<string, string>() : null);
  if (list.length === 0 && baseline === null) {
    const empty = "No scenario yet: name the case as it is and keep it, to compare up to five.";
    return table({ class: "scenarios" }, { caption: empty, rows: [] });
  }
  const heads: HTMLTableCellElement[] = list.map((s, i) => {
    const use = button("Open", { name: `open-scenario-${i + 1}`, "aria-label": `Open the scenario ${s.name}` }, () =>
      act.open(s.values),
    );
    const remove = button(
      "Remove",
      { name: `remove-scenario-${i + 1}`, "aria-label": `Remove the scenario ${s.name}` },
      () => act.remove(i),
    );
    const status = s.message ? h("div", { class: "scenario-stopped" }, s.message) : null;
    return h("th", { scope: "col" }, h("div", { class: "scenario-name" }, s.name), use, " ", remove, status);
  });
  if (baseline) {
    const values = state.baselineValues ?? {};
    const use = button("Open", { name: "open-baseline", "aria-label": "Open the baseline" }, () => act.open(values));
    heads.unshift(h("th", { scope: "col", class: "baseline" }, h("div", { class: "scenario-name" }, "Baseline"), use));
  }
  const rows = KEY_FIGURES.map(({ name, label }) => {
    const unit = units.get(name) ?? "";
    const base = baseline?.get(name);
    const cells = list.map((s) => valueCell(state, name, s.results.get(name), base, unit));
    if (baseline) {
      cells.unshift(valueCell(state, name, base, undefined, unit));
      cells[0].classList.add("baseline");
    }
    return row({}, `${label}, ${shownUnit(state.display, unit)}`, ...cells);
  });
  const inputs = row(
    { class: "inputs" },
    "Inputs changed from the file",
    ...(baseline ? [inputsText(state, state.baselineValues ?? {})] : []),
    ...list.map((s) => inputsText(state, s.values)),
  );
  const caption = baseline ? "Scenarios beside the baseline, with each difference from it" : "Scenarios side by side";
  return table({ class: "scenarios" }, { caption, head: [["Key figure", ...heads]], rows: [...rows, inputs] });
}

// The scenarios' panel, and its view: the table is built again only when
// the list, the baseline, the units or the figures changed.
export function buildScenarios(units: Map<string, string>, act: ScenarioActions) {
  const message = h("span", { class: "msg", "aria-live": "polite" });
  const nameInput = h("input", { name: "scenario-name", id: "scenario-name", type: "text", autocomplete: "off" });
  const keep = button("Keep as scenario", { name: "keep-scenario" }, () => {
    act.keep(nameInput.value.trim());
    nameInput.value = "";
  });
  const download = button("Download scenarios", { name: "download-scenarios" }, act.download);
  const openInput = h("input", {
    type: "file",
    name: "open-scenarios",
    id: "open-scenarios",
    accept: ".json,application/json",
    class: "sr",
  });
  openInput.addEventListener("change", () => {
    const file = openInput.files?.[0];
    openInput.value = "";
    if (file) act.openFile(file);
  });
  const openLabel = h("label", { for: "open-scenarios", class: "button" }, "Open scenarios\u2026");
  let tableEl = table({ class: "scenarios" }, { rows: [] });
  const root = h(
    "section",
    { class: "panel scenarios-panel", "aria-label": "Scenarios" },
    h("h2", {}, "Scenarios"),
    h(
      "div",
      { class: "row" },
      h("label", { for: "scenario-name" }, "Name"),
      nameInput,
      keep,
      download,
      openInput,
      openLabel,
      message,
    ),
    tableEl,
  );
  let shown: unknown[] = [];
  const show = (state: PageState) => {
    if (message.textContent !== state.scenarioMessage) message.textContent = state.scenarioMessage;
    download.disabled = state.scenarios.length === 0 && state.baselineValues === null;
    const now = [state.scenarios, state.baseline, state.baselineValues, state.display.system, state.display.digits];
    if (now.every((v, i) => v === shown[i])) return;
    shown = now;
    const next = scenarioTable(state, units, act);
    tableEl.replaceWith(next);
    tableEl = next;
  };
  return { root, show };
}
