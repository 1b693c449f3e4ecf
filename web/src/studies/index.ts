// The study panels: sweep, solve, optimisation, sensitivity, global
// sensitivity and Monte Carlo, one shown at a time behind a row of tabs.

import type { Catalog } from "../catalog";
import { button, h } from "../dom";
import type { Values } from "../fragment";
import type { RawValue } from "../raw_json";
import { newDisplayState, newPanelState, type DisplayState, type PanelState } from "../state";
import type { UnitSystem } from "../units";
import { caseLinesOf, type StudyContext } from "./context";
import { readRegistry, shownName, type NamedItem } from "./names";
import { shownText, unitShown } from "./quantities";
import { globalPanel } from "./global";
import { kShownEvent } from "./panel";
import { monteCarloPanel } from "./montecarlo";
import { optimizePanel } from "./optimize";
import { sensitivityPanel } from "./sensitivity";
import { solvePanel } from "./solve";
import "./studies.css";
import { sweepPanel } from "./sweep";

// What the panels take from the page that holds them.
export interface StudiesHost {
  // What /api/list gives: the inputs, results, distributions and limits.
  catalog: Catalog;
  // The case as edited: the inputs and settings that differ from the file,
  // their texts as /api/run takes them.
  currentCase(): { inputs: Values; settings: Values };
  // Puts values into the case (a solve's "use these values"), as texts.
  useValues(inputs: Values): void;
  // The panels' states, in the page's state: each panel puts its own in.
  states: Map<string, PanelState>;
  // /api/list as parsed, for what the catalog does not hold: each input's
  // group and range, each result's group and kind.
  list?: RawValue;
  // Every input's text in use in the case as edited.
  caseInputs?(): Values;
  // The case file's name, drawn on a saved chart.
  fileName?(): string;
  // The other cases a sweep may draw beside the case: the baseline and the
  // scenarios, each with its values that differ from the file (inputs and
  // settings).
  otherCases?(): { name: string; values: Values }[];
  // The units the page shows (SI without it): the panels show and take
  // their numbers in them; requests and downloads stay SI.
  display?(): DisplayState;
}

// Mounts the panels in `root`. The function returned brings them to the
// units the page shows: a view of the page, which does nothing until the
// units changed.
export function mountStudies(root: HTMLElement, host: StudiesHost): () => void {
  const catalog = host.catalog;
  const currentCase = () => host.currentCase();
  const settings = new Set(catalog.settings.map((st) => st.name));
  const registry = readRegistry(catalog, host.list);
  const si = newDisplayState();
  const units = () => host.display?.() ?? si;
  const unitsChanged: (() => void)[] = [];
  const figuresChanged: (() => void)[] = [];
  const unitOfInput = new Map(registry.inputs.map((i) => [i.name.toLowerCase(), i.unit]));
  // The names of the inputs and results in the choices under `within`,
  // with the units shown.
  const byName = new Map<string, NamedItem>([...registry.inputs, ...registry.results].map((i) => [i.name, i]));
  const named = (within: ParentNode) => {
    const u = units();
    for (const o of Array.from(within.querySelectorAll("option"))) {
      const item = byName.get(o.value);
      if (!item) continue;
      const text = shownName(item, unitShown(u, item.unit));
      if (o.textContent !== text) o.textContent = text;
    }
  };
  const context: StudyContext = {
    catalog,
    registry,
    currentCase,
    caseValue: (key) => {
      const text = host.caseInputs?.()[key] ?? currentCase().inputs[key];
      return text === undefined || text === "" ? NaN : Number(text);
    },
    units,
    onUnits: (changed) => unitsChanged.push(changed),
    onFigures: (changed) => figuresChanged.push(changed),
    named,
    caseLines: () => {
      const u = units();
      const unitOf = (key: string) => unitOfInput.get(key.toLowerCase()) ?? "";
      const shown = (key: string, text: string) => {
        const unit = unitShown(u, unitOf(key));
        return `${shownText(u, unitOf(key), "value", text)}${unit ? ` ${unit}` : ""}`;
      };
      const inUs = u.system === "US" ? "In US units; the downloads (CSV, JSON) are in SI." : "";
      return caseLinesOf(host.fileName?.() ?? "the case file", currentCase().inputs, shown, inUs);
    },
    others: () =>
      (host.otherCases?.() ?? []).map(({ name, values }) => {
        const inputs: Values = {};
        const set: Values = {};
        for (const [k, v] of Object.entries(values)) (settings.has(k) ? set : inputs)[k] = v;
        return { name, values: { inputs, settings: set } };
      }),
  };
  const stateOf = (id: string) => {
    const state = newPanelState();
    host.states.set(id, state);
    return state;
  };
  const panels: [string, HTMLElement][] = [
    ["Sweep", sweepPanel(context, stateOf("sweep"))],
    ["Solve", solvePanel(context, stateOf("solve"), (v) => host.useValues(v))],
    ["Optimise", optimizePanel(context, stateOf("optimize"), (v) => host.useValues(v))],
    ["Sensitivity", sensitivityPanel(context, stateOf("sensitivity"))],
    ["Global sensitivity", globalPanel(context, stateOf("global"))],
    ["Monte Carlo", monteCarloPanel(context, stateOf("monte-carlo"))],
  ];
  const tabs = h("div", { class: "st-tabs", role: "tablist", "aria-label": "Studies" });
  const buttons = panels.map(([label, panel], i) => {
    const b = button(label, { role: "tab", id: `${panel.id}-tab`, "aria-controls": panel.id }, () => select(i));
    panel.setAttribute("role", "tabpanel");
    panel.setAttribute("aria-labelledby", b.id);
    b.addEventListener("keydown", (e) => {
      const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      e.preventDefault();
      select((i + step + panels.length) % panels.length);
      buttons[(i + step + panels.length) % panels.length].focus();
    });
    return b;
  });
  const select = (n: number) => {
    panels.forEach(([, panel], i) => {
      const shown = i === n && panel.hidden;
      panel.hidden = i !== n;
      if (shown) panel.dispatchEvent(new Event(kShownEvent));
      buttons[i].setAttribute("aria-selected", String(i === n));
      buttons[i].tabIndex = i === n ? 0 : -1;
    });
  };
  tabs.append(...buttons);
  root.replaceChildren(
    h("h2", { class: "st-title" }, "Studies"),
    tabs,
    ...panels.map(([, p]) => p),
  );
  root.classList.add("st-studies");
  select(0);

  context.onUnits(() => named(root));
  let system: UnitSystem = "SI";
  let digits: number | null = null;
  return () => {
    const now = units();
    if (now.system !== system) {
      system = now.system;
      for (const changed of unitsChanged) changed();
    }
    const figures = now.digits ?? null;
    if (figures !== digits) {
      digits = figures;
      for (const changed of figuresChanged) changed();
    }
  };
}
