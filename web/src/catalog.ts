// What the studio knows and the page holds a copy of, in this one module:
// the case tables' labels, the key figures and the report screens' rows and
// titles, the names of a run's results, the distributions a Monte Carlo
// takes, the studies' limits and the measured range of the reaction heat.
// Each copy is to be asked of /api/list once it tells it; until then this
// module is the only place that has to follow the studio.

// --- the case's tables, as the editors lay them out ------------------------

export const AIR_LABELS = ["Air flow rate", "Air temperature, DB", "Relative humidity"];
export const WASTE_LABELS: [string, string][] = [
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
export const CONDITION_LABELS: [string, string][] = [
  ["A", "Inside temp."],
  ["B", "CO2 content"],
  ["C", "Air bypass"],
  ["D", "H2O added"],
  ["E", "H2O temp."],
];
export const INPUT_KEYS = [
  ...AIR_LABELS.map((_, i) => `air.${i + 1}`),
  ...WASTE_LABELS.map(([k]) => `waste.${k}`),
  ...CONDITION_LABELS.flatMap(([r]) => [1, 2, 3].map((c) => `${r}${c}`)),
];

// The measured heat of composting per kg of O2 consumed, kJ: a heat.o2
// outside it is said beside its field.
export const HEAT_O2_LOW = 12500;
export const HEAT_O2_HIGH = 14800;

// The input that is a relative humidity, a fraction of at most 1: a
// larger value was most likely typed as a percentage.
export const RELATIVE_HUMIDITY_KEY = "air.3";
export const RELATIVE_HUMIDITY_MAX = 1;

// --- a run's results ---------------------------------------------------------

// The members of a compartment's "results" in the run's JSON, by the
// result names they go under.
export const COMPARTMENT_FIELDS: Record<string, string> = {
  CoolingLoad: "cooling_load",
  OrganicsDecomposed: "organics_oxidised",
  O2Consumed: "o2_consumed",
  Co2Produced: "co2_formed",
  WaterProduced: "water_formed",
  Nh3Produced: "nh3_formed",
  CarbonLost: "carbon_lost",
  HydrogenLost: "hydrogen_lost",
  OxygenLost: "oxygen_lost",
  NitrogenLost: "nitrogen_lost",
  AirEnthalpyIn: "air_enthalpy_in",
  AirEnthalpyOut: "air_enthalpy_out",
  SolidHeatChange: "solid_heat_change",
};

// The figures a run's JSON does not hold: a sweep of one run gives them.
export const DERIVED_RESULTS = [1, 2, 3]
  .flatMap((k) => [`moisture_OUT_${k}`, `exhaust_O2_pct_${k}`, `exhaust_CO2_pct_${k}`])
  .concat(["cooling_load_total", "water_evaporated_total"]);

// --- the key figures and the drawing of the vessel -------------------------

export const KEY_FIGURES: { name: string; label: string }[] = [
  ...[1, 2, 3].map((k) => ({ name: `cooling_load_${k}`, label: `Cooling load ${k}` })),
  { name: "cooling_load_total", label: "Cooling load, total" },
  ...[1, 2, 3].map((k) => ({ name: `moisture_OUT_${k}`, label: `Moisture out of ${k}` })),
  { name: "exhaust_O2_pct_1", label: "Exhaust O2" },
  { name: "exhaust_CO2_pct_1", label: "Exhaust CO2" },
];

// The key figures' columns: the result of compartment k, and of the vessel.
export const KEY_COLUMNS: { title: string; of: (k: number) => string; vessel: string }[] = [
  { title: "Net cooling load, kJ/day", of: (k) => `cooling_load_${k}`, vessel: "cooling_load_total" },
  { title: "Waste moisture out, % wet", of: (k) => `moisture_OUT_${k}`, vessel: "moisture_OUT_3" },
  { title: "O2 in gas out, % vol", of: (k) => `exhaust_O2_pct_${k}`, vessel: "exhaust_O2_pct_1" },
  { title: "CO2 in gas out, % vol", of: (k) => `exhaust_CO2_pct_${k}`, vessel: "exhaust_CO2_pct_1" },
];

// A line of the drawing: its label, the result it shows and its unit.
export type VesselLine = [label: string, result: string, unit: string];

export function compartmentLines(k: number): VesselLine[] {
  return [
    ["inside", `air_temperature_OUT_${k}`, "\u00b0C"],
    ["oxidised, kg/day", `organics_oxidised_${k}`, ""],
    ["cooling load, kJ/day", `cooling_load_${k}`, ""],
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
    ["", `air_flow_rate_${at}`, "kg/day"],
    ["", `air_temperature_${at}`, "\u00b0C"],
    ["H2O", `air_H2O_${at}`, "kg/day"],
    ["RH", `air_relative_humidity_${at}`, ""],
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
    ["", `solid_total_mass_${at}`, "kg/day"],
    ["", `solid_temperature_${at}`, "\u00b0C"],
    ["water", `solid_water_${at}`, "kg/day"],
  ];
  if (moisture) lines.push(["moisture", moisture, "% wet"]);
  return lines;
}

// --- the report screens -----------------------------------------------------

// A row of a screen: its label, its unit and the row of the result names.
export type ScreenRow = [label: string, unit: string, row: string];

export const AIR_SCREEN_ROWS: ScreenRow[] = [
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
export const SOLID_SCREEN_ROWS: ScreenRow[] = [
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
// The screens' columns: the air's from where it leaves.
export const AIR_SCREEN_COLUMNS = ["OUT", "IN", "SUPPLY"];
export const SOLID_SCREEN_COLUMNS = ["SUPPLY", "IN", "OUT"];
export const SCREEN_CONTENTS = "CONTENTs";
export const airScreenTitle = (k: number) => `AIR CONDITIONS IN COMPARTMENT ${k}`;
export const solidScreenTitle = (k: number) => `SOLID WASTE IN COMPARTMENT ${k}`;
export const coolingLoadLine = (k: number) => `*** NET COOLING LOAD in COMPARTMENT ${k} : `;
export const COOLING_LOAD_UNIT = " kJ/DAY ";

// --- the studies ----------------------------------------------------------

// The most inputs a solve finds at once, and a Monte Carlo varies.
export const MAX_SOLVES = 4;
export const MAX_VARIED = 8;

// The largest case file the page reads: the most the studio takes.
export const MAX_CASE_FILE_BYTES = 512 * 1024;

export type DistKind = "normal" | "uniform" | "triangular" | "lognormal";

// Each distribution's parameters, in the order its text takes them.
export const DIST_PARAMS: Record<DistKind, string[]> = {
  normal: ["mean", "sd"],
  uniform: ["low", "high"],
  triangular: ["low", "mode", "high"],
  lognormal: ["mu", "sigma"],
};

// How a sensitivity moves the temperatures.
export const SENSITIVITY_PCT_NOTE = " (temperatures by half of it, in K)";

// The statistics of a Monte Carlo's result, as its report names them.
export const MONTE_CARLO_STATS = ["mean", "sd", "p5", "p50", "p95", "min", "max", "runs"];
