// The results of a run, by the names of /api/list, each with its number's
// text as the API wrote it; and their changes from a baseline.

import { changeText, sameResult } from "./numbers";

export type Results = Map<string, string>;

// The change of each result from a baseline, for the results both hold and
// that moved by more than their texts' resolution; each value as `shown`
// makes it (in the units shown).
export function changesFrom(
  now: Results,
  baseline: Results,
  shown: (name: string, value: number) => number = (_name, value) => value,
): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, text] of now) {
    const base = baseline.get(name);
    if (base === undefined || sameResult(text, base)) continue;
    const change = changeText(shown(name, Number(text)), shown(name, Number(base)));
    if (change) out.set(name, change);
  }
  return out;
}
