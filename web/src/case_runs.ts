// The case and its runs: an edit, an undo or redo, values put in at once
// (a link, a scenario, a file, a solve), each then run; what a run's answer
// makes of the state; the baseline. The changes of the state are plain
// functions, the calls of the studio are in Runner.

import { KEY_COLUMNS } from "./catalog";
import type { Values } from "./fragment";
import { grouped, plainText } from "./numbers";
import { runCase, type CaseRequest, type RunOutcome } from "./run_case";
import type { PageState } from "./state";
import { caseTextOf, shownResult, shownUnit, shownValue } from "./units";

const snapshot = (state: PageState): Values => ({ ...state.case.typed });

// A keystroke in the field of `key`: while the same field is typed in, its
// keystrokes are one undo step.
export function edit(state: PageState, key: string, text: string): void {
  state.case.type(key, text);
  if (state.case.isSetting(key)) state.settingOrder = [...state.settingOrder.filter((k) => k !== key), key];
  if (state.editing === key) state.history.replace(snapshot(state));
  else state.history.push(snapshot(state));
  state.editing = key;
}

// A field's text typed in the units shown: its case's text is the SI value
// it stands for, without the blanks around it.
export function typeField(state: PageState, key: string, typed: string): void {
  edit(state, key, caseTextOf(state, key, typed));
}

export function leaveField(state: PageState, key: string): void {
  if (state.editing === key) state.editing = null;
}

// Puts values into the fields as one undo step; a setting among them
// counts as the last changed.
export function useValues(state: PageState, values: Values): void {
  state.editing = null;
  for (const key of [...state.case.inputKeys, ...state.case.settingKeys]) {
    if (values[key] !== undefined) state.case.type(key, values[key]);
  }
  state.history.push(snapshot(state));
}

// An undo or a redo; false when there is none.
export function step(state: PageState, which: "undo" | "redo"): boolean {
  state.editing = null;
  const s = which === "undo" ? state.history.undo() : state.history.redo();
  if (!s) return false;
  for (const [key, text] of Object.entries(s)) state.case.type(key, text);
  return true;
}

// The file's values for the inputs, or for the settings (built in).
export function fileValues(state: PageState, part: "inputs" | "settings"): Values {
  const keys = part === "inputs" ? state.case.inputKeys : state.case.settingKeys;
  return Object.fromEntries(keys.map((k) => [k, state.case.file[k]]));
}

// What a run of the case as edited sends: every input in use, and the
// settings typed in the order they were changed.
export function runRequest(state: PageState): CaseRequest {
  return { inputs: state.case.allInputs(), settings: state.case.changed(state.settingOrder) };
}

// The field of a member of a run's request ("inputs.B3", "settings.heat.o2"),
// the key as the request spelt it, in any case.
export function keyOfMember(state: PageState, member: string): string | undefined {
  const m = /^(inputs|settings)\.(.+)$/.exec(member);
  if (!m) return undefined;
  const keys = m[1] === "inputs" ? state.case.inputKeys : state.case.settingKeys;
  const named = m[2].toLowerCase();
  return keys.find((k) => k.toLowerCase() === named);
}

export function runStarted(state: PageState): void {
  state.run.busy = true;
}

// Takes a run's answer into the state. "again" when the studio refused a
// field's text: that field shows why, and its text in use before is to run
// instead.
export function runAnswered(
  state: PageState,
  request: CaseRequest,
  outcome: RunOutcome,
  ms: number,
): "again" | "done" {
  const run = state.run;
  run.busy = false;
  const failed = (message: string) => {
    run.outcome = "error";
    run.message = message;
    run.stale = true;
  };
  switch (outcome.kind) {
    case "unreachable":
      failed("tambro-studio cannot be reached: it may have stopped");
      return "done";
    case "refused": {
      const key = keyOfMember(state, outcome.member);
      const text = key === undefined ? undefined : (request.inputs[key] ?? request.settings[key]);
      if (key !== undefined && text !== undefined && !state.case.refused.get(key)?.has(text)) {
        state.case.refuse(key, text, outcome.message);
        return "again";
      }
      failed(outcome.message);
      return "done";
    }
    case "failed":
      failed(outcome.message);
      return "done";
    case "stopped":
      state.case.took(request.inputs, request.settings);
      run.outcome = "stopped";
      run.message = outcome.message;
      run.hints = outcome.hints;
      run.stale = true;
      run.impossibleInputs = new Map();
      run.lookAt = new Map();
      run.check = "";
      run.heatWarning = "";
      run.ms = ms;
      return "done";
    case "ok": {
      state.case.took(request.inputs, request.settings);
      const check = outcome.check;
      run.outcome = check.impossible.size > 0 || check.impossibleInputs.size > 0 ? "impossible" : "ok";
      run.hints = new Map();
      run.results = outcome.results;
      run.stale = false;
      run.check = check.text;
      run.impossible = check.impossible;
      run.impossibleInputs = check.impossibleInputs;
      run.lookAt = check.lookAt;
      run.heatWarning = check.warning;
      run.ms = ms;
      run.message = doneMessage(state);
      return "done";
    }
  }
}

// How many of a list are named in the status line; the rest are counted.
const NAMED_IN_STATUS = 3;

const count = (n: number, what: string) => `${n} ${what}${n === 1 ? "" : "s"}`;

// A result that cannot be as the status names it: its meaning in words,
// its value (three figures) and unit as shown.
function resultInWords(state: PageState, name: string): string {
  const d = state.display;
  const info = d.results.get(name);
  const text = state.run.results.get(name);
  const unit = info ? shownUnit(d, info.unit) : "";
  const value = text === undefined ? "" : shownResult({ ...d, digits: 3 }, info?.unit ?? "", text);
  return [info?.meaning || name, value, unit].filter(Boolean).join(" ");
}

function inputInWords(state: PageState, key: string, value: string): string {
  const unit = shownUnit(state.display, state.units.get(key) ?? "");
  return [key, grouped(plainText(shownValue(state, key, value))), unit].filter(Boolean).join(" ");
}

// The first few of a list and "..." after them.
const firstFew = (items: string[]) =>
  items.slice(0, NAMED_IN_STATUS).join(", ") + (items.length > NAMED_IN_STATUS ? ", ..." : "");

// The status line of a run that went through: done, and, in one line, what
// of it cannot be (the first few results and inputs, the inputs to look
// at); the whole of it is in runDetails.
export function doneMessage(state: PageState): string {
  const run = state.run;
  if (run.outcome !== "impossible") return "the run is done";
  const parts: string[] = [];
  // The key figures first: the gas and the moisture out, the loads.
  const key = new Set(KEY_COLUMNS.flatMap((col) => [1, 2, 3].map(col.of).concat(col.vessel)));
  const results = [...run.impossible.keys()].sort((a, b) => Number(key.has(b)) - Number(key.has(a)));
  if (results.length) parts.push(`${count(results.length, "result")} cannot be: ${firstFew(results.map((r) => resultInWords(state, r)))}`);
  const inputs = [...run.impossibleInputs];
  if (inputs.length) {
    parts.push(`${count(inputs.length, "input")} cannot be: ${firstFew(inputs.map(([k, i]) => inputInWords(state, k, i.value)))}`);
  }
  // The inputs that cannot be are named already.
  const look = [...run.lookAt.keys()].filter((k) => !run.impossibleInputs.has(k));
  if (look.length) parts.push(`look at ${look.join(", ")}`);
  return `done: ${parts.join("; ")}`;
}

// Every line of what cannot be in the run shown: each input, each result,
// each input to look at, with why.
export function runDetails(state: PageState): string[] {
  const run = state.run;
  if (run.outcome !== "impossible") return [];
  return [
    ...[...run.impossibleInputs].map(([k, i]) => `input ${inputInWords(state, k, i.value)} cannot be: ${i.why}`),
    ...[...run.impossible].map(([r, why]) => `${resultInWords(state, r)} cannot be: ${why}`),
    ...[...run.lookAt].map(([k, why]) => `look at ${k}${why ? ": " + why : ""}`),
  ];
}

// The units or the figures shown changed: the status line says the run's
// values in them.
export function displayChanged(state: PageState): void {
  if (state.run.outcome === "impossible" || state.run.outcome === "ok") state.run.message = doneMessage(state);
}

// Why a baseline or a scenario cannot be kept now, "" when it can.
export function resultsMissing(state: PageState, what: string): string {
  return state.run.stale || state.run.results.size === 0
    ? `the last run did not finish: ${what} needs results`
    : "";
}

export function keepBaseline(state: PageState): void {
  const missing = resultsMissing(state, "a baseline");
  if (missing) {
    state.notice = { kind: "plain", text: missing, offers: [] };
    return;
  }
  state.baseline = new Map(state.run.results);
}

export function clearBaseline(state: PageState): void {
  state.baseline = null;
}

// The runs of the case: each change runs the case anew, in one call; a
// change that leaves the request as it is (a text the page refuses, whose
// text in use before stays) sends nothing; and the answer of a run that a
// later one overtook is dropped.
export class Runner {
  private seq = 0;
  private running: { controller: AbortController; key: string } | null = null;
  // The request of the results shown, as JSON; null when the last run gave
  // none (the studio refused it or cannot be reached).
  private shown: string | null = null;

  constructor(
    private readonly state: PageState,
    private readonly render: () => void,
  ) {}

  async rerun(): Promise<void> {
    // A text the studio refuses is not sent again: a few rounds at most.
    for (let round = 0; round < 8; round++) {
      const request = runRequest(this.state);
      const key = JSON.stringify(request);
      if (key === this.running?.key) return;
      if (key === this.shown) {
        // Back to the case shown, e.g. by an undo: no run needed.
        this.stop();
        return this.render();
      }
      this.running?.controller.abort();
      const seq = ++this.seq;
      const controller = new AbortController();
      this.running = { controller, key };
      const startedAt = performance.now();
      // The request goes out before the page shows that it runs.
      const answer = runCase(request, controller.signal);
      runStarted(this.state);
      this.render();
      const outcome = await answer;
      if (seq !== this.seq) return;
      this.running = null;
      const next = runAnswered(this.state, request, outcome, Math.round(performance.now() - startedAt));
      if (next === "done") this.shown = this.state.run.outcome === "error" ? null : key;
      this.render();
      if (next === "done") return;
    }
  }

  // Drops the run under way.
  private stop(): void {
    if (!this.running) return;
    this.running.controller.abort();
    this.running = null;
    this.seq++;
    this.state.run.busy = false;
  }
}
