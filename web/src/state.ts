// The page's state, all of it in one object: the case as edited and its
// undo steps, the runs and their results, the baseline, the scenarios, the
// file and the notice under the toolbar, the study panels. The modules
// change it; each view brings its part of the DOM up to date from it, and
// nothing is read back from the DOM.

import { CaseState } from "./case_state";
import type { Values } from "./fragment";
import { UndoStack } from "./history";
import type { Results } from "./results";
import type { UnitConversion, UnitSystem } from "./units";

// What the last run of the case came to: "error" when it gave no run at
// all (the studio refused it or cannot be reached).
// "impossible" when it went through with inputs or results that cannot be.
export type RunOutcomeKind = "none" | "ok" | "impossible" | "stopped" | "error";

// An input the run found outside what can be: its text and why.
export interface ImpossibleInput {
  value: string;
  why: string;
}

export interface RunState {
  busy: boolean;
  outcome: RunOutcomeKind;
  // The status line's text: the run's message, or that it is done.
  message: string;
  // The results shown: the last run that went through.
  results: Results;
  // The results shown are not those of the case in the fields.
  stale: boolean;
  // The closure check's text, "" for none.
  check: string;
  // The results of the run shown that cannot be, with why.
  impossible: Map<string, string>;
  // The inputs of the run shown that cannot be, and the inputs to look at
  // for what cannot be, with why.
  impossibleInputs: Map<string, ImpossibleInput>;
  lookAt: Map<string, string>;
  // The run's warning on the reaction heat, "" for none.
  heatWarning: string;
  // The inputs a stopped run names, each with why.
  hints: Map<string, string>;
  // How long the last run took, from the edit to its answer.
  ms: number | null;
}

// A button of the notice: its name, its label and what it does.
export interface Offer {
  name: string;
  label: string;
  act: () => void;
}

// The line under the toolbar: a plain message, a done one, a conflict with
// the file on disk, or the values a save rounds, with buttons to go on.
export interface Notice {
  kind: "plain" | "ok" | "conflict" | "rounding" | "confirm";
  text: string;
  rounded?: number;
  // A file changed on disk: each input whose value there is not the
  // page's, with both; a reload asked for: how many edits it drops.
  items?: { key: string; text: string }[];
  lost?: number;
  offers: Offer[];
}

// A scenario: the inputs and settings in use that differ from the file
// (the rest is the file as last read), and the results of its run; a
// scenario opened from a link or a file has none until its run answers,
// or the message of its run that did not go through.
export interface Scenario {
  name: string;
  values: Values;
  results: Results;
  message?: string;
}

// The file on disk as the page last found it, while its version is not
// the one the page read.
export interface DiskFile {
  version: string;
  inputs: Values;
}

// A save refused because the file changed on disk: for each input whose
// value there is not the page's, the file's value now, the page's, the
// file's when the page last read it, and which of the two to save.
export interface MergeRow {
  key: string;
  file: string;
  page: string;
  original: string;
  keep: "file" | "page";
}

export interface Merge {
  version: string; // of the file whose values the rows show
  rows: MergeRow[];
}

// A study panel: its request running, its last answer and its forms kept
// for the downloads, the error and the control it blames, its status.
export interface PanelState {
  running: boolean;
  cancelling: boolean;
  // The request of the last answer, and the answer in each form the studio
  // gave it ("json", "csv"; a text, or the bytes of a large download).
  request: unknown;
  forms: Map<string, string | Blob>;
  // An answer is shown; greyed while another is asked for.
  shown: boolean;
  stale: boolean;
  error: { member: string; message: string } | null;
  status: string;
  progress: { done: number; total: number } | null;
}

// How numbers are shown: the units (the case and the runs keep SI), the
// significant figures of the results, the studio's conversions by SI unit,
// each result's unit and meaning; and the texts typed in fields in the
// units shown, each with the case's text it stands for.
export interface DisplayState {
  system: UnitSystem;
  digits: number | null;
  conversions: Map<string, UnitConversion>;
  results: Map<string, { unit: string; meaning: string }>;
  fieldShown: Map<string, { shown: string; text: string }>;
}

export function newDisplayState(): DisplayState {
  return { system: "SI", digits: null, conversions: new Map(), results: new Map(), fieldShown: new Map() };
}

export interface PageState {
  fileName: string;
  version: string;
  case: CaseState;
  history: UndoStack<Values>;
  // The field being typed in: its keystrokes are one undo step.
  editing: string | null;
  // The settings in the order they were last changed: heat.o2 and
  // heat.organics exclude each other, and the later one is the one refused.
  settingOrder: string[];
  // The unit of each input and setting, and the unit of the measured heat
  // per kg of O2 (the setting whose unit it is has the run's heat warning).
  units: Map<string, string>;
  heatUnit: string;
  display: DisplayState;
  run: RunState;
  baseline: Results | null;
  // The inputs and settings of the baseline that differ from the file, as
  // a scenario's values: a baseline can be run again (a sweep of it).
  baselineValues: Values | null;
  // Replaced, never changed in place, so that a view sees a change.
  scenarios: readonly Scenario[];
  scenarioMessage: string;
  notice: Notice | null;
  saving: boolean;
  // The file's version on disk when it is not `version`, and a save's
  // conflict with it being settled.
  disk: DiskFile | null;
  merge: Merge | null;
  studies: Map<string, PanelState>;
}

export function newPanelState(): PanelState {
  return {
    running: false,
    cancelling: false,
    request: null,
    forms: new Map(),
    shown: false,
    stale: false,
    error: null,
    status: "",
    progress: null,
  };
}

export function newPageState(
  c: CaseState,
  fileName: string,
  version: string,
  units: Map<string, string> = new Map(),
  heatUnit = "",
): PageState {
  const keys = [...c.inputKeys, ...c.settingKeys];
  return {
    fileName,
    version,
    case: c,
    history: new UndoStack<Values>({ ...c.typed }, (a, b) => keys.every((k) => a[k] === b[k])),
    editing: null,
    settingOrder: [...c.settingKeys],
    units,
    heatUnit,
    display: newDisplayState(),
    run: {
      busy: false,
      outcome: "none",
      message: "",
      results: new Map(),
      stale: false,
      check: "",
      impossible: new Map(),
      impossibleInputs: new Map(),
      lookAt: new Map(),
      heatWarning: "",
      hints: new Map(),
      ms: null,
    },
    baseline: null,
    baselineValues: null,
    scenarios: [],
    scenarioMessage: "",
    notice: null,
    saving: false,
    disk: null,
    merge: null,
    studies: new Map(),
  };
}

// The views of the page, each brought up to date from the state by
// render(), after every change.
export class Page {
  private readonly views: ((state: PageState) => void)[] = [];

  constructor(readonly state: PageState) {}

  addView(view: (state: PageState) => void): void {
    this.views.push(view);
  }

  render(): void {
    for (const view of this.views) view(this.state);
  }
}
