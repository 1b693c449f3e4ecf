// What every study panel is given: the registry named in words, the case
// as edited (its changed values for a request, each input's value for a
// proposal), the units the page shows and word of their change, the lines
// that name the case on a saved chart, and the other cases a sweep may
// draw beside it (the baseline and the scenarios).

import type { Catalog } from "../catalog";
import type { Values } from "../fragment";
import type { Registry } from "./names";
import type { Units } from "./quantities";
import type { CaseValues } from "./shape";

export interface OtherCase {
  name: string;
  values: CaseValues;
}

export interface StudyContext {
  catalog: Catalog;
  registry: Registry;
  currentCase(): CaseValues;
  // An input's value in the case as edited; NaN when not known.
  caseValue(key: string): number;
  // The units shown now; `onUnits` runs each function given it once they
  // changed.
  units(): Units;
  onUnits(changed: () => void): void;
  // Runs each function given it once the significant figures shown changed.
  onFigures(changed: () => void): void;
  // Names the inputs and results of the choices under `root` with the
  // units shown (a row added).
  named(root: ParentNode): void;
  // The case file's name and its changed inputs, as a saved chart says them.
  caseLines(): string[];
  others(): OtherCase[];
}

// The lines naming a case on a saved chart: its file and what differs,
// each value as `shown` writes it (with its unit), and the units of the
// chart when they are not SI's.
export function caseLinesOf(
  file: string,
  changed: Values,
  shown: (key: string, text: string) => string = (_k, text) => text,
  units = "",
): string[] {
  const edits = Object.entries(changed).map(([k, v]) => `${k} = ${shown(k, v)}`);
  const lines = [`Case: ${file}${edits.length ? `, changed: ${edits.join(", ")}` : ", as in the file"}`];
  if (units) lines.push(units);
  return lines;
}
