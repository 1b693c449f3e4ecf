// What every study panel is given: the registry named in words, the case
// as edited (its changed values for a request, each input's value for a
// proposal), the lines that name the case on a saved chart, and the other
// cases a sweep may draw beside it (the baseline and the scenarios).

import type { Catalog } from "../catalog";
import type { Values } from "../fragment";
import type { Registry } from "./names";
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
  // The case file's name and its changed inputs, as a saved chart says them.
  caseLines(): string[];
  others(): OtherCase[];
}

// The lines naming a case on a saved chart: its file and what differs.
export function caseLinesOf(file: string, changed: Values): string[] {
  const edits = Object.entries(changed).map(([k, v]) => `${k} = ${v}`);
  return [`Case: ${file}${edits.length ? `, changed: ${edits.join(", ")}` : ", as in the file"}`];
}
