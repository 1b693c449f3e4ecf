// The results of a run: the key figures, the vessel, and the six report
// tables laid out as the report screens. Each number goes into a slot of
// ResultSlots, by its result name; the view shows the state's results in
// them, with their changes from the baseline.

import {
  AIR_STREAMS,
  airStreamLines,
  compartmentLines,
  KEY_COLUMNS,
  WASTE_STREAMS,
  wasteStreamLines,
  type ReportScreen,
  type VesselLine,
} from "./catalog";
import { h, row, s, table } from "./dom";
import { changesFrom } from "./results";
import type { ResultSlots } from "./result_slots";
import { runDetails } from "./case_runs";
import type { DisplayState, PageState } from "./state";
import { conversionOf, shownResult, toUs, unitLabel } from "./units";

// The unit of a result, as /api/list gives it.
export type UnitOf = (name: string) => string;

function valueCell(slots: ResultSlots, name: string): HTMLTableCellElement {
  const value = h("span", { class: "num" });
  const change = h("span", { class: "chg" });
  slots.add(name, value, change);
  return h("td", { class: "num-cell" }, value, change);
}

// The empty cell above the rows' headings: a plain cell, for a heading
// that names nothing is no heading.
const corner = () => h("td", { class: "corner" });

export function buildKeyFigures(slots: ResultSlots, unitOf: UnitOf): HTMLElement {
  const rows = [1, 2, 3].map((k) =>
    row({}, `Compartment ${k}`, ...KEY_COLUMNS.map((col) => valueCell(slots, col.of(k)))),
  );
  const vessel = row({ class: "total" }, "Vessel", ...KEY_COLUMNS.map((col) => valueCell(slots, col.vessel)));
  const note =
    "Vessel: the waste leaves from compartment 3; the air leaves, as the exhaust, from compartment 1.";
  return table(
    { class: "figures", id: "key-figures" },
    {
      caption: "Key figures",
      head: [
        [
          corner(),
          ...KEY_COLUMNS.map((col) =>
            h("th", { scope: "col" }, `${col.title}, `, unitLabel("span", unitOf(col.of(1)))),
          ),
        ],
      ],
      rows: [...rows, vessel],
      foot: [h("tr", {}, h("td", { colspan: "5", class: "note" }, note))],
    },
  );
}

// A few lines of text in the drawing, each "label value unit change", the
// change short so that neighbours keep apart.
function labelBlock(
  slots: ResultSlots,
  unitOf: UnitOf,
  x: number,
  y: number,
  title: string,
  lines: VesselLine[],
  cls: string,
) {
  const anchor = x < 20 ? "start" : x > WIDTH - 20 ? "end" : "middle";
  const text = s("text", { x, y, class: cls, "text-anchor": anchor });
  text.append(s("tspan", { x, dy: 0, class: "title" }, title));
  for (const [label, name, bare] of lines) {
    const line = s("tspan", { x, dy: 15 }, label ? label + " " : "");
    const value = s("tspan", { class: "num" });
    const change = s("tspan", { class: "chg" });
    slots.add(name, value, change, true);
    const unit = bare ? "" : unitOf(name);
    if (unit) line.append(value, " ", s("tspan", { "data-si-unit": unit }, unit), " ", change);
    else line.append(value, " ", change);
    text.append(line);
  }
  return text;
}

// The drawing is made to be shown at about its own size: 900 units wide,
// the streams' labels in the gaps between the compartments.
const BOX_X = [150, 375, 600];
const BOX_W = 150;
const BOX_Y = 88;
const BOX_H = 140;
const AIR_Y = 104;
const WASTE_Y = 214;
const WIDTH = 900;
const HEIGHT = 318;

// An arrow head on a stream at x, pointing left (the air) or right (the waste).
function head(x: number, y: number, cls: string, left: boolean) {
  const d = left ? `M${x},${y} l9,-5 l0,10 z` : `M${x},${y} l-9,-5 l0,10 z`;
  return s("path", { d, class: `head-${cls}` });
}

// Three compartments side by side: the waste from 1 to 3 along the bottom,
// the air from 3 to 1 along the top.
export function buildVessel(slots: ResultSlots, unitOf: UnitOf): SVGElement {
  const svg = s("svg", {
    viewBox: `0 0 ${WIDTH} ${HEIGHT}`,
    class: "vessel",
    role: "img",
    "aria-label":
      "The vessel: three compartments, the waste moving from 1 to 3, the air from 3 to 1",
  });
  // The streams run behind the compartments; a head shows the way in each gap.
  svg.append(s("line", { x1: 4, y1: AIR_Y, x2: WIDTH - 4, y2: AIR_Y, class: "air" }));
  svg.append(s("line", { x1: 4, y1: WASTE_Y, x2: WIDTH - 4, y2: WASTE_Y, class: "waste" }));
  const gapsAt = [
    BOX_X[0] / 2,
    (BOX_X[0] + BOX_W + BOX_X[1]) / 2,
    (BOX_X[1] + BOX_W + BOX_X[2]) / 2,
    (BOX_X[2] + BOX_W + WIDTH) / 2,
  ];
  for (const x of gapsAt) {
    svg.append(head(x - 4, AIR_Y, "air", true));
    svg.append(head(x + 4, WASTE_Y, "waste", false));
  }
  BOX_X.forEach((x, i) => {
    const k = i + 1;
    svg.append(s("rect", { x, y: BOX_Y, width: BOX_W, height: BOX_H, rx: 5, class: "box" }));
    const cx = x + BOX_W / 2;
    const text = s("text", { x: cx, y: BOX_Y + 38, class: "inbox", "text-anchor": "middle" });
    text.append(s("tspan", { x: cx, dy: 0, class: "title" }, `Compartment ${k}`));
    // The first line whole, each other as its label over its value.
    for (const [i, [label, name]] of compartmentLines(k).entries()) {
      const value = s("tspan", { class: "num" });
      const change = s("tspan", { class: "chg" });
      slots.add(name, value, change, true);
      const unit = unitOf(name);
      const unitEl = () => s("tspan", { "data-si-unit": unit }, unit);
      if (i === 0) {
        text.append(s("tspan", { x: cx, dy: 16 }, `${label} `, value, " ", unit && unitEl(), " ", change));
      } else {
        text.append(s("tspan", { x: cx, dy: 16, class: "what" }, label, unit && ", ", unit && unitEl()));
        text.append(s("tspan", { x: cx, dy: 14 }, value, " ", change));
      }
    }
    svg.append(text);
  });
  const labelsAt = [4, gapsAt[1], gapsAt[2], WIDTH - 4];
  AIR_STREAMS.forEach(([title, at], i) => {
    svg.append(labelBlock(slots, unitOf, labelsAt[i], 15, title, airStreamLines(at), "stream air-text"));
  });
  WASTE_STREAMS.forEach(([title, at, moisture], i) => {
    svg.append(labelBlock(slots, unitOf, labelsAt[i], 252, title, wasteStreamLines(at, moisture), "stream waste-text"));
  });
  return svg;
}

// Where `unit` stands in `label` as a word (after a blank or a comma, before
// a blank or the end), its last place; -1 for none.
function unitAt(label: string, unit: string): number {
  const at = unit ? label.lastIndexOf(unit) : -1;
  const after = label[at + unit.length];
  return at >= 1 && /[ ,]/.test(label[at - 1]) && (after === undefined || after === " ") ? at : -1;
}

// A row's label as the screen shows it, with its unit as a label that
// follows the units shown: the unit of its results, or else another SI
// unit it names (a screen's masses are per day, its label says "kg").
function screenLabel(label: string, units: readonly string[]) {
  const unit = units.find((u) => unitAt(label, u) >= 0);
  if (unit === undefined) return h("span", { class: "screen-label" }, label);
  const at = unitAt(label, unit);
  return h(
    "span",
    { class: "screen-label" },
    label.slice(0, at),
    unitLabel("span", unit),
    label.slice(at + unit.length),
  );
}

// A report screen as a table: its title, its columns, each row's label as
// the screen shows it, and a solid screen's net cooling load under it.
function screen(
  slots: ResultSlots,
  screen: ReportScreen,
  meaningOf: (name: string) => string,
  unitOf: UnitOf,
  siUnits: readonly string[],
) {
  const body = screen.rows.map((r) => {
    const label = screenLabel(r.label, [unitOf(r.results[0] ?? ""), ...siUnits]);
    return row({}, label, ...r.results.map((name) => valueCell(slots, name)));
  });
  let foot: HTMLTableRowElement[] | undefined;
  if (screen.coolingLoad) {
    const load = h("span", { class: "num" });
    const change = h("span", { class: "chg" });
    slots.add(screen.coolingLoad, load, change);
    const label = [`${meaningOf(screen.coolingLoad)}, `, unitLabel("span", unitOf(screen.coolingLoad)), ": "];
    foot = [h("tr", {}, h("td", { colspan: String(screen.columns.length + 1) }, ...label, load, " ", change))];
  }
  return table(
    { class: "screen" },
    { caption: h("span", { class: "screen-title" }, screen.title), head: [[corner(), ...screen.columns]], rows: body, foot },
  );
}

// The six report screens in the order a run shows them; `siUnits`, the
// units a row's label may name besides its results' own.
export function buildReport(
  slots: ResultSlots,
  screens: readonly ReportScreen[],
  meaningOf: (name: string) => string,
  unitOf: UnitOf,
  siUnits: readonly string[] = [],
): HTMLElement {
  return h("div", { class: "screens" }, ...screens.map((sc) => screen(slots, sc, meaningOf, unitOf, siUnits)));
}

// The results' part of the page: every slot, the closure check, the list
// of what cannot be, and the marks of results that are stale or have a
// baseline.
export interface ResultsView {
  slots: ResultSlots;
  section: HTMLElement;
  check: HTMLElement;
  impossible?: HTMLElement;
}

// A result's value in the units shown, for its change from a baseline.
function shownValueOf(display: DisplayState) {
  return (name: string, value: number) => {
    const c = conversionOf(display, display.results.get(name)?.unit ?? "");
    return c ? toUs(value, c) : value;
  };
}

// Shows the state's results; the slots are written again only when the
// results, the baseline, the units or the figures changed.
export function resultsViewOf(view: ResultsView): (state: PageState) => void {
  let shown: unknown[] = [];
  let details = "";
  return (state) => {
    const { results } = state.run;
    const { display } = state;
    const now = [results, state.baseline, state.run.impossible, display.system, display.digits];
    if (now.some((v, i) => v !== shown[i])) {
      const changes = state.baseline ? changesFrom(results, state.baseline, shownValueOf(display)) : new Map<string, string>();
      const unit = (name: string) => display.results.get(name)?.unit ?? "";
      view.slots.show(results, changes, state.run.impossible, (name, text) => shownResult(display, unit(name), text));
      shown = now;
    }
    view.section.classList.toggle("stale", state.run.stale);
    view.section.classList.toggle("with-baseline", state.baseline !== null);
    if (view.check.textContent !== state.run.check) view.check.textContent = state.run.check;
    const lines = runDetails(state);
    if (view.impossible && lines.join("\n") !== details) {
      details = lines.join("\n");
      view.impossible.replaceChildren(...lines.map((line) => h("li", {}, line)));
      view.impossible.hidden = lines.length === 0;
    }
  };
}

// The status line's title: every line of what cannot be in the run shown,
// which the line itself names only the first of; a stopped run's message
// whole, also on hover beside its slot, where a long one scrolls.
export function statusDetailsView(status: HTMLElement): (state: PageState) => void {
  return (state) => {
    const { outcome, message } = state.run;
    const title = outcome === "stopped" || outcome === "error" ? message : runDetails(state).join("\n");
    if ((status.getAttribute("title") ?? "") !== title) {
      if (title) status.setAttribute("title", title);
      else status.removeAttribute("title");
    }
  };
}
