// The results of a run, by the names of /api/list, each with its number's
// text as the API wrote it.

import { RawNumber, isRawObject, rawAt, type RawValue } from "./raw_json";
import { COMPARTMENT_FIELDS } from "./catalog";
import { changeText } from "./numbers";

export type Results = Map<string, string>;

// Every number of a run's "compartments": the cells of the air and the
// solid table ("air_flow_rate_OUT_1") and each compartment's results.
export function resultsOfRun(run: RawValue): Results {
  const out: Results = new Map();
  const compartments = rawAt(run, "compartments");
  if (!isRawObject(compartments)) return out;
  for (const [k, compartment] of Object.entries(compartments)) {
    for (const table of ["air", "solid"]) {
      const rows = rawAt(compartment, table);
      if (!isRawObject(rows)) continue;
      for (const [row, columns] of Object.entries(rows)) {
        if (!isRawObject(columns)) continue;
        for (const [column, v] of Object.entries(columns)) {
          if (v instanceof RawNumber) out.set(`${table}_${row}_${column}_${k}`, v.text);
        }
      }
    }
    const results = rawAt(compartment, "results");
    if (!isRawObject(results)) continue;
    for (const [member, v] of Object.entries(results)) {
      const name = COMPARTMENT_FIELDS[member];
      if (name && v instanceof RawNumber) out.set(`${name}_${k}`, v.text);
    }
  }
  return out;
}

// The results of a sweep's JSON answer at its first run; none when it
// stopped there (its column holds null).
export function resultsOfSweep(sweep: RawValue): Results {
  const out: Results = new Map();
  const names = rawAt(sweep, "results");
  if (!Array.isArray(names)) return out;
  names.forEach((name, r) => {
    const v = rawAt(sweep, "y", r, 0);
    if (typeof name === "string" && v instanceof RawNumber) out.set(name, v.text);
  });
  return out;
}

// The change of each result from a baseline, for the results both hold and
// that moved.
export function changesFrom(now: Results, baseline: Results): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, text] of now) {
    const base = baseline.get(name);
    if (base === undefined) continue;
    const change = changeText(Number(text), Number(base));
    if (change) out.set(name, change);
  }
  return out;
}
