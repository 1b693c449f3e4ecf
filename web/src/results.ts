// The results of a run, by the names of /api/list, each with its number's
// text as the API wrote it; and their changes from a baseline.

import { changeText } from "./numbers";

export type Results = Map<string, string>;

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
