// What the page shows of the studio's registry, as /api/list gives it: the
// inputs with their labels, the model settings with their built-in values,
// the results, the report screens' layout, the distributions of a Monte
// Carlo and their parameters, the run limits and the measured range of the
// reaction heat, the US counterparts of its SI units. Read once at the start; nothing of it is copied here.
//
// Besides it, this module holds what is the page's own, which the studio
// does not know: which results are the key figures and where the drawing of
// the vessel shows each, how many rows a solve or a Monte Carlo panel
// offers, the largest case file it reads, and the two notes it adds to a
// field (a fraction typed as a percentage, a sensitivity's temperatures).

import { RawNumber, rawAt, type RawValue } from "./raw_json";
import { usable, type UnitConversion } from "./units";

export interface ListedInput {
  name: string; // the key, e.g. "air.1"
  unit: string;
  meaning: string;
  label: string; // its label in a table of the case, e.g. "Air flow rate"
}

export interface ListedSetting {
  name: string;
  unit: string;
  meaning: string;
  builtIn: string; // the built-in value's text, as the studio wrote it
}

export interface Named {
  name: string;
  unit: string;
  meaning: string;
}

export interface Distribution {
  name: string;
  usage: string; // e.g. "normal(MEAN,SD)"
  params: string[]; // e.g. ["mean", "sd"]
}

export interface Limits {
  sweepRuns: number;
  monteCarloRuns: number;
  // A sweep or Monte Carlo of more runs is a job, followed by its progress.
  runsAtOnce: number;
  jobsAtOnce: number;
}

export interface ReportScreen {
  title: string;
  columns: string[];
  // Each row's label as the screen shows it (its unit and blanks in it),
  // and the result of each column.
  rows: { label: string; results: string[] }[];
  coolingLoad: string; // "" on the air screens
}

export interface Catalog {
  inputs: ListedInput[];
  settings: ListedSetting[];
  results: Named[];
  distributions: Distribution[];
  limits: Limits | null;
  heatO2: { low: number; high: number; unit: string } | null;
  reports: ReportScreen[];
  // Each SI unit's US counterpart, by the SI unit's text.
  units: Map<string, UnitConversion>;
}

const text = (v: RawValue | undefined): string => (typeof v === "string" ? v : "");
const number = (v: RawValue | undefined): number | null => (v instanceof RawNumber ? v.value : null);
const list = (v: RawValue | undefined): RawValue[] => (Array.isArray(v) ? v : []);
const texts = (v: RawValue | undefined): string[] => list(v).filter((t): t is string => typeof t === "string");
const numberText = (v: RawValue | undefined): string => (v instanceof RawNumber ? v.text : "");

// The conversions of the units that have a US counterpart, each number as
// the studio wrote it (no offset: 0); a line that cannot convert is left
// out.
function unitsOf(raw: RawValue | undefined): Map<string, UnitConversion> {
  const out = new Map<string, UnitConversion>();
  for (const u of list(raw)) {
    const c = {
      si: text(rawAt(u, "si")),
      us: text(rawAt(u, "us")),
      scale: numberText(rawAt(u, "scale")),
      offset: rawAt(u, "offset") === undefined ? "0" : numberText(rawAt(u, "offset")),
    };
    if (c.si !== "" && c.us !== "" && usable(c)) out.set(c.si, c);
  }
  return out;
}

// The list as the page uses it; a part it cannot read is left out.
export function readCatalog(raw: RawValue): Catalog {
  const named = (items: RawValue | undefined, key: string) =>
    list(items)
      .filter((item) => text(rawAt(item, key)) !== "")
      .map((item) => ({ name: text(rawAt(item, key)), unit: text(rawAt(item, "unit")), meaning: text(rawAt(item, "meaning")) }));
  const inputs = list(rawAt(raw, "inputs"));
  const settings = list(rawAt(raw, "settings"));
  const limit = (name: string) => number(rawAt(raw, "limits", name));
  const [sweepRuns, monteCarloRuns, runsAtOnce, jobsAtOnce] = ["sweep_runs", "monte_carlo_runs", "runs_at_once", "jobs_at_once"].map(limit);
  const [low, high] = ["low", "high"].map((k) => number(rawAt(raw, "heat_o2_measured", k)));
  return {
    inputs: named(inputs, "key").map((input, i) => ({ ...input, label: text(rawAt(inputs[i], "label")) })),
    settings: named(settings, "name").map((s) => {
      const item = settings.find((st) => text(rawAt(st, "name")) === s.name);
      const builtIn = rawAt(item ?? null, "built_in");
      return { ...s, builtIn: builtIn instanceof RawNumber ? builtIn.text : "" };
    }),
    results: named(rawAt(raw, "results"), "name"),
    distributions: list(rawAt(raw, "distributions"))
      .map((d) => ({ name: text(rawAt(d, "name")), usage: text(rawAt(d, "usage")), params: texts(rawAt(d, "params")) }))
      .filter((d) => d.name !== "" && d.params.length > 0),
    limits:
      sweepRuns !== null && monteCarloRuns !== null && runsAtOnce !== null && jobsAtOnce !== null
        ? { sweepRuns, monteCarloRuns, runsAtOnce, jobsAtOnce }
        : null,
    heatO2: low !== null && high !== null ? { low, high, unit: text(rawAt(raw, "heat_o2_measured", "unit")) } : null,
    reports: list(rawAt(raw, "reports")).map((r) => ({
      title: text(rawAt(r, "title")),
      columns: texts(rawAt(r, "columns")),
      rows: list(rawAt(r, "rows")).map((row) => ({ label: text(rawAt(row, "label")), results: texts(rawAt(row, "results")) })),
      coolingLoad: text(rawAt(r, "cooling_load")),
    })),
    units: unitsOf(rawAt(raw, "units")),
  };
}

// The unit of a result, "" for none listed.
export function unitOf(catalog: Catalog, name: string): string {
  return catalog.results.find((r) => r.name === name)?.unit ?? "";
}

// --- the key figures and the drawing of the vessel -------------------------

// The key figures' columns: the result of compartment k, and of the vessel
// (the waste leaves it from compartment 3, the air from compartment 1).
export const KEY_COLUMNS: { title: string; of: (k: number) => string; vessel: string }[] = [
  { title: "Net cooling load", of: (k) => `cooling_load_${k}`, vessel: "cooling_load_total" },
  { title: "Waste moisture out, wet basis", of: (k) => `moisture_OUT_${k}`, vessel: "moisture_OUT_3" },
  { title: "O2 in gas out", of: (k) => `exhaust_O2_pct_${k}`, vessel: "exhaust_O2_pct_1" },
  { title: "CO2 in gas out", of: (k) => `exhaust_CO2_pct_${k}`, vessel: "exhaust_CO2_pct_1" },
];

// The key figures of a scenario, each with its label.
export const KEY_FIGURES: { name: string; label: string }[] = [
  ...[1, 2, 3].map((k) => ({ name: `cooling_load_${k}`, label: `Cooling load ${k}` })),
  { name: "cooling_load_total", label: "Cooling load, total" },
  ...[1, 2, 3].map((k) => ({ name: `moisture_OUT_${k}`, label: `Moisture out of ${k}` })),
  { name: "exhaust_O2_pct_1", label: "Exhaust O2" },
  { name: "exhaust_CO2_pct_1", label: "Exhaust CO2" },
];

// A line of the drawing: its label and the result it shows, with its unit
// unless `bare` (a fraction says no more than its label).
export type VesselLine = [label: string, result: string, bare?: boolean];

export function compartmentLines(k: number): VesselLine[] {
  return [
    ["inside", `air_temperature_OUT_${k}`],
    ["oxidised", `organics_oxidised_${k}`],
    ["cooling load", `cooling_load_${k}`],
  ];
}

// The air's streams from the exhaust to the air in, each at the column of
// the air table it is.
export const AIR_STREAMS: [string, string][] = [
  ["Exhaust, out of 1", "OUT_1"],
  ["Air 2 \u2192 1", "OUT_2"],
  ["Air 3 \u2192 2", "OUT_3"],
  ["Air in, to 3", "SUPPLY_3"],
];

export function airStreamLines(at: string): VesselLine[] {
  return [
    ["", `air_flow_rate_${at}`],
    ["", `air_temperature_${at}`],
    ["H2O", `air_H2O_${at}`],
    ["RH", `air_relative_humidity_${at}`, true],
  ];
}

// The waste's streams from the waste in to the waste out, with the
// moisture each carries out.
export const WASTE_STREAMS: [string, string, string][] = [
  ["Waste in, to 1", "SUPPLY_1", ""],
  ["Waste 1 \u2192 2", "OUT_1", "moisture_OUT_1"],
  ["Waste 2 \u2192 3", "OUT_2", "moisture_OUT_2"],
  ["Waste out, of 3", "OUT_3", "moisture_OUT_3"],
];

export function wasteStreamLines(at: string, moisture: string): VesselLine[] {
  const lines: VesselLine[] = [
    ["", `solid_total_mass_${at}`],
    ["", `solid_temperature_${at}`],
    ["water", `solid_water_${at}`],
  ];
  if (moisture) lines.push(["moisture", moisture]);
  return lines;
}

// --- the page's own notes and bounds -----------------------------------------

// An input in this unit above 1 was most likely typed as a percentage.
export const FRACTION_UNIT = "fraction";

// How a sensitivity moves the temperatures, which its percent does not say.
export const SENSITIVITY_PCT_NOTE = " (temperatures by half of it, in K)";

// The most inputs a solve panel finds at once, and a Monte Carlo panel varies.
export const MAX_SOLVES = 4;
export const MAX_VARIED = 8;

// The largest case file the page reads.
export const MAX_CASE_FILE_BYTES = 512 * 1024;
