// The results of a run: the key figures, the vessel, and the six report
// tables laid out as the report screens. Each number goes into a slot of
// ResultSlots, by its result name; the view shows the state's results in
// them, with their changes from the baseline.

import {
  AIR_SCREEN_COLUMNS,
  AIR_SCREEN_ROWS,
  AIR_STREAMS,
  airScreenTitle,
  airStreamLines,
  compartmentLines,
  COOLING_LOAD_UNIT,
  coolingLoadLine,
  KEY_COLUMNS,
  SCREEN_CONTENTS,
  SOLID_SCREEN_COLUMNS,
  SOLID_SCREEN_ROWS,
  solidScreenTitle,
  WASTE_STREAMS,
  wasteStreamLines,
  type ScreenRow,
  type VesselLine,
} from "./catalog";
import { h, row, s, table } from "./dom";
import { changesFrom, type Results } from "./results";
import type { ResultSlots } from "./result_slots";
import type { PageState } from "./state";

function valueCell(slots: ResultSlots, name: string): HTMLTableCellElement {
  const value = h("span", { class: "num" });
  const change = h("span", { class: "chg" });
  slots.add(name, value, change);
  return h("td", { class: "num-cell" }, value, change);
}

export function buildKeyFigures(slots: ResultSlots): HTMLElement {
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
      head: [["", ...KEY_COLUMNS.map((col) => col.title)]],
      rows: [...rows, vessel],
      foot: [h("tr", {}, h("td", { colspan: "5", class: "note" }, note))],
    },
  );
}

// A few lines of text in the drawing, each "label value unit change", the
// change short so that neighbours keep apart.
function labelBlock(
  slots: ResultSlots,
  x: number,
  y: number,
  title: string,
  lines: VesselLine[],
  cls: string,
) {
  const anchor = x < 20 ? "start" : x > WIDTH - 20 ? "end" : "middle";
  const text = s("text", { x, y, class: cls, "text-anchor": anchor });
  text.append(s("tspan", { x, dy: 0, class: "title" }, title));
  for (const [label, name, unit] of lines) {
    const line = s("tspan", { x, dy: 15 }, label ? label + " " : "");
    const value = s("tspan", { class: "num" });
    const change = s("tspan", { class: "chg" });
    slots.add(name, value, change, true);
    line.append(value, unit ? ` ${unit} ` : " ", change);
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
export function buildVessel(slots: ResultSlots): SVGElement {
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
    for (const [label, name, unit] of compartmentLines(k)) {
      const value = s("tspan", { class: "num" });
      const change = s("tspan", { class: "chg" });
      slots.add(name, value, change, true);
      if (unit) {
        text.append(s("tspan", { x: cx, dy: 16 }, `${label} `, value, ` ${unit} `, change));
      } else {
        text.append(s("tspan", { x: cx, dy: 16, class: "what" }, label));
        text.append(s("tspan", { x: cx, dy: 14 }, value, " ", change));
      }
    }
    svg.append(text);
  });
  const labelsAt = [4, gapsAt[1], gapsAt[2], WIDTH - 4];
  AIR_STREAMS.forEach(([title, at], i) => {
    svg.append(labelBlock(slots, labelsAt[i], 15, title, airStreamLines(at), "stream air-text"));
  });
  WASTE_STREAMS.forEach(([title, at, moisture], i) => {
    svg.append(labelBlock(slots, labelsAt[i], 252, title, wasteStreamLines(at, moisture), "stream waste-text"));
  });
  return svg;
}

function screen(
  slots: ResultSlots,
  title: string,
  kind: string,
  k: number,
  rows: ScreenRow[],
  columns: string[],
  foot: HTMLTableRowElement[] | undefined,
): HTMLElement {
  const body = rows.map(([label, unit, name]) =>
    row(
      {},
      label,
      h("td", { class: "unit" }, unit),
      ...columns.map((col) => valueCell(slots, `${kind}_${name}_${col}_${k}`)),
    ),
  );
  return table({ class: "screen" }, { caption: title, head: [[SCREEN_CONTENTS, "", ...columns]], rows: body, foot });
}

export function buildReport(slots: ResultSlots): HTMLElement {
  const root = h("div", { class: "screens" });
  for (const k of [3, 2, 1]) {
    root.append(screen(slots, airScreenTitle(k), "air", k, AIR_SCREEN_ROWS, AIR_SCREEN_COLUMNS, undefined));
  }
  for (const k of [1, 2, 3]) {
    const load = h("span", { class: "num" });
    const change = h("span", { class: "chg" });
    slots.add(`cooling_load_${k}`, load, change);
    const foot = [h("tr", {}, h("td", { colspan: "5" }, coolingLoadLine(k), load, COOLING_LOAD_UNIT, change))];
    root.append(screen(slots, solidScreenTitle(k), "solid", k, SOLID_SCREEN_ROWS, SOLID_SCREEN_COLUMNS, foot));
  }
  return root;
}

// The results' part of the page: every slot, the closure check, and the
// marks of results that are stale or have a baseline.
export interface ResultsView {
  slots: ResultSlots;
  section: HTMLElement;
  check: HTMLElement;
}

// Shows the state's results; the slots are written again only when the
// results or the baseline changed.
export function resultsViewOf(view: ResultsView): (state: PageState) => void {
  let shown: Results | null = null;
  let against: Results | null = null;
  return (state) => {
    const { results } = state.run;
    if (results !== shown || state.baseline !== against) {
      view.slots.show(results, state.baseline ? changesFrom(results, state.baseline) : new Map());
      shown = results;
      against = state.baseline;
    }
    view.section.classList.toggle("stale", state.run.stale);
    view.section.classList.toggle("with-baseline", state.baseline !== null);
    if (view.check.textContent !== state.run.check) view.check.textContent = state.run.check;
  };
}
