// The results of a run: the key figures, the vessel, and the six report
// tables laid out as the report screens. Each number goes into a slot of
// ResultSlots, by its result name.

import { h, headedTable, s } from "./dom";
import type { ResultSlots } from "./result_slots";

function valueCell(slots: ResultSlots, name: string): HTMLTableCellElement {
  const value = h("span", { class: "num" });
  const change = h("span", { class: "chg" });
  slots.add(name, value, change);
  return h("td", { class: "num-cell" }, value, change);
}

export const KEY_FIGURES: { name: string; label: string }[] = [
  ...[1, 2, 3].map((k) => ({ name: `cooling_load_${k}`, label: `Cooling load ${k}` })),
  { name: "cooling_load_total", label: "Cooling load, total" },
  ...[1, 2, 3].map((k) => ({ name: `moisture_OUT_${k}`, label: `Moisture out of ${k}` })),
  { name: "exhaust_O2_pct_1", label: "Exhaust O2" },
  { name: "exhaust_CO2_pct_1", label: "Exhaust CO2" },
];

export function buildKeyFigures(slots: ResultSlots): HTMLElement {
  const rows = [1, 2, 3].map((k) =>
    h(
      "tr",
      {},
      h("th", { scope: "row" }, `Compartment ${k}`),
      valueCell(slots, `cooling_load_${k}`),
      valueCell(slots, `moisture_OUT_${k}`),
      valueCell(slots, `exhaust_O2_pct_${k}`),
      valueCell(slots, `exhaust_CO2_pct_${k}`),
    ),
  );
  const vessel = h(
    "tr",
    { class: "total" },
    h("th", { scope: "row" }, "Vessel"),
    valueCell(slots, "cooling_load_total"),
    valueCell(slots, "moisture_OUT_3"),
    valueCell(slots, "exhaust_O2_pct_1"),
    valueCell(slots, "exhaust_CO2_pct_1"),
  );
  return h(
    "table",
    { class: "figures", id: "key-figures" },
    h("caption", {}, "Key figures"),
    h(
      "thead",
      {},
      h(
        "tr",
        {},
        h("th", { scope: "col" }, ""),
        h("th", { scope: "col" }, "Net cooling load, kJ/day"),
        h("th", { scope: "col" }, "Waste moisture out, % wet"),
        h("th", { scope: "col" }, "O2 in gas out, % vol"),
        h("th", { scope: "col" }, "CO2 in gas out, % vol"),
      ),
    ),
    h("tbody", {}, ...rows, vessel),
    h(
      "tfoot",
      {},
      h(
        "tr",
        {},
        h(
          "td",
          { colspan: "5", class: "note" },
          "Vessel: the waste leaves from compartment 3; the air leaves, as the exhaust, " +
            "from compartment 1.",
        ),
      ),
    ),
  );
}

// A few lines of text in the drawing, each "label value unit change", the
// change short so that neighbours keep apart.
function labelBlock(
  slots: ResultSlots,
  x: number,
  y: number,
  title: string,
  lines: [string, string, string][],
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
    const lines: [string, string, string][] = [
      ["inside", `air_temperature_OUT_${k}`, "\u00b0C"],
      ["oxidised, kg/day", `organics_oxidised_${k}`, ""],
      ["cooling load, kJ/day", `cooling_load_${k}`, ""],
    ];
    for (const [label, name, unit] of lines) {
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
  const airStreams: [string, string][] = [
    ["Exhaust, out of 1", "OUT_1"],
    ["Air 2 \u2192 1", "OUT_2"],
    ["Air 3 \u2192 2", "OUT_3"],
    ["Air in, to 3", "SUPPLY_3"],
  ];
  const labelsAt = [4, gapsAt[1], gapsAt[2], WIDTH - 4];
  airStreams.forEach(([title, at], i) => {
    svg.append(
      labelBlock(
        slots,
        labelsAt[i],
        15,
        title,
        [
          ["", `air_flow_rate_${at}`, "kg/day"],
          ["", `air_temperature_${at}`, "\u00b0C"],
          ["H2O", `air_H2O_${at}`, "kg/day"],
          ["RH", `air_relative_humidity_${at}`, ""],
        ],
        "stream air-text",
      ),
    );
  });
  const wasteStreams: [string, string, string][] = [
    ["Waste in, to 1", "SUPPLY_1", ""],
    ["Waste 1 \u2192 2", "OUT_1", "moisture_OUT_1"],
    ["Waste 2 \u2192 3", "OUT_2", "moisture_OUT_2"],
    ["Waste out, of 3", "OUT_3", "moisture_OUT_3"],
  ];
  wasteStreams.forEach(([title, at, moisture], i) => {
    const lines: [string, string, string][] = [
      ["", `solid_total_mass_${at}`, "kg/day"],
      ["", `solid_temperature_${at}`, "\u00b0C"],
      ["water", `solid_water_${at}`, "kg/day"],
    ];
    if (moisture) lines.push(["moisture", moisture, "% wet"]);
    svg.append(labelBlock(slots, labelsAt[i], 252, title, lines, "stream waste-text"));
  });
  return svg;
}

const AIR_ROWS: [string, string, string][] = [
  ["1. FLOW RATE,", "kg/day", "flow_rate"],
  ["2. TEMP.", "C", "temperature"],
  ["3. RH,", "decimal", "relative_humidity"],
  ["4. O2,", "kg/day", "O2"],
  ["5. N2,", "kg/day", "N2"],
  ["6. A,", "kg/day", "Ar"],
  ["7. CO2,", "kg/day", "CO2"],
  ["8. H2,", "kg/day", "H2"],
  ["9. H2O", "kg/day", "H2O"],
];
// The report screens' columns: the air's from where it leaves.
const AIR_COLUMNS = ["OUT", "IN", "SUPPLY"];
const SOLID_COLUMNS = ["SUPPLY", "IN", "OUT"];
const SOLID_ROWS: [string, string, string][] = [
  ["1. batch weight,", "kg", "total_mass"],
  ["2. Temperature,", "degree C", "temperature"],
  ["3. Water,", "kg", "water"],
  ["4. Carbon,", "kg", "carbon"],
  ["5. Hydrogen,", "kg", "hydrogen"],
  ["6. Oxygen,", "kg", "oxygen"],
  ["7. Nitrogen,", "kg", "nitrogen"],
  ["8. Chlorine,", "kg", "chlorine"],
  ["9. Sulfor,", "kg", "sulfur"],
  ["A. Ferrous metal,", "kg", "ferrous_metal"],
  ["B. Non-ferrous metal,", "kg", "non_ferrous_metal"],
  ["C. Glass & Ceramics,", "kg", "glass_ceramics"],
  ["D. Ash,", "kg", "ash"],
  ["E. NH3,", "kg", "NH3"],
  ["F. Specific Heat,", "kJ/kg/C", "specific_heat"],
];

function screen(
  slots: ResultSlots,
  title: string,
  table: string,
  k: number,
  rows: [string, string, string][],
  columns: string[],
  foot: HTMLElement | null,
): HTMLElement {
  const body = rows.map(([label, unit, row]) =>
    h(
      "tr",
      {},
      h("th", { scope: "row" }, label),
      h("td", { class: "unit" }, unit),
      ...columns.map((col) => valueCell(slots, `${table}_${row}_${col}_${k}`)),
    ),
  );
  return headedTable("screen", title, ["CONTENTs", "", ...columns], body, foot);
}

export function buildReport(slots: ResultSlots): HTMLElement {
  const root = h("div", { class: "screens" });
  for (const k of [3, 2, 1]) {
    root.append(
      screen(slots, `AIR CONDITIONS IN COMPARTMENT ${k}`, "air", k, AIR_ROWS, AIR_COLUMNS, null),
    );
  }
  for (const k of [1, 2, 3]) {
    const load = h("span", { class: "num" });
    const change = h("span", { class: "chg" });
    slots.add(`cooling_load_${k}`, load, change);
    const foot = h(
      "tfoot",
      {},
      h(
        "tr",
        {},
        h(
          "td",
          { colspan: "5" },
          `*** NET COOLING LOAD in COMPARTMENT ${k} : `,
          load,
          " kJ/DAY ",
          change,
        ),
      ),
    );
    root.append(
      screen(slots, `SOLID WASTE IN COMPARTMENT ${k}`, "solid", k, SOLID_ROWS, SOLID_COLUMNS, foot),
    );
  }
  return root;
}
