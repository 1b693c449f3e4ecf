// The case and its runs: an edit, an undo or redo, values put in at once
// (a link, a scenario, a file, a solve), each then run; what a run's answer
// makes of the state; the baseline. The changes of the state are plain
// functions, the calls of the studio are in Runner.

import type { Values } from "./fragment";
import { fieldMessage } from "./message_members";
import { refusalOf, runCase, type CaseRequest, type RunOutcome } from "./run_case";
import type { PageState } from "./state";

const snapshot = (state: PageState): Values => ({ ...state.case.typed });

// A keystroke in the field of `key`: while the same field is typed in, its
// keystrokes are one undo step.
export function edit(state: PageState, key: string, text: string): void {
  state.case.typed[key] = text;
  if (state.case.isSetting(key)) state.settingOrder = [...state.settingOrder.filter((k) => k !== key), key];
  if (state.editing === key) state.history.replace(snapshot(state));
  else state.history.push(snapshot(state));
  state.editing = key;
}

export function leaveField(state: PageState, key: string): void {
  if (state.editing === key) state.editing = null;
}

// Puts values into the fields as one undo step; a setting among them
// counts as the last changed.
export function useValues(state: PageState, values: Values): void {
  state.editing = null;
  for (const key of [...state.case.inputKeys, ...state.case.settingKeys]) {
    if (values[key] !== undefined) state.case.typed[key] = values[key];
  }
  state.history.push(snapshot(state));
}

// An undo or a redo; false when there is none.
export function step(state: PageState, which: "undo" | "redo"): boolean {
  state.editing = null;
  const s = which === "undo" ? state.history.undo() : state.history.redo();
  if (!s) return false;
  state.case.typed = { ...s };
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

// The key of a member that names a field ("inputs.B3", "settings.heat.o2").
export function keyOfMember(state: PageState, member: string): string | undefined {
  const m = /^(inputs|settings)\.(.+)$/.exec(member);
  if (!m) return undefined;
  const keys = m[1] === "inputs" ? state.case.inputKeys : state.case.settingKeys;
  return keys.find((k) => k === m[2]);
}

export function runStarted(state: PageState): void {
  state.run.busy = true;
}

// Takes a run's answer into the state. "again" when the studio refused a
// field's text that the page let through: that field shows why, and its
// last good value is to run instead.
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
      if (key !== undefined && text !== undefined && state.case.refused.get(key)?.text !== text) {
        state.case.refused.set(key, { text, message: fieldMessage(key, text, outcome.message) });
        return "again";
      }
      failed(outcome.message);
      return "done";
    }
    case "failed":
      failed(outcome.message);
      return "done";
    case "stopped":
      state.case.accepted();
      run.outcome = "stopped";
      run.message = outcome.message;
      run.hints = outcome.hints;
      run.stale = true;
      run.check = "";
      run.ms = ms;
      return "done";
    case "ok":
      state.case.accepted();
      run.outcome = "ok";
      run.message = "the run is done";
      run.hints = new Map();
      run.results = outcome.results;
      run.stale = false;
      run.check = outcome.check;
      run.ms = ms;
      return "done";
  }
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

// The fields whose text the page refused, whose own message the studio
// has not been asked for.
export function refusalsToAsk(state: PageState): string[] {
  const c = state.case;
  return [...c.inputKeys, ...c.settingKeys].filter((key) => {
    const text = c.typed[key];
    return c.problem(key) !== "" && c.refused.get(key)?.text !== text && state.asked.get(key) !== text;
  });
}

// The runs of the case: each change runs the case anew, and the answer of
// a run that a later one overtook is dropped.
export class Runner {
  private seq = 0;
  private running: AbortController | null = null;

  constructor(
    private readonly state: PageState,
    private readonly render: () => void,
  ) {}

  async rerun(): Promise<void> {
    const seq = ++this.seq;
    this.running?.abort();
    const controller = new AbortController();
    this.running = controller;
    const startedAt = performance.now();
    runStarted(this.state);
    this.render();
    const request = runRequest(this.state);
    const outcome = await runCase(request, this.state.case, controller.signal);
    if (seq !== this.seq) return;
    const next = runAnswered(this.state, request, outcome, Math.round(performance.now() - startedAt));
    this.render();
    if (next === "again") await this.rerun();
  }

  // Asks the studio for its message for each text the page refused.
  askRefusals(): void {
    for (const key of refusalsToAsk(this.state)) {
      const text = this.state.case.typed[key];
      this.state.asked.set(key, text);
      const part = this.state.case.isSetting(key) ? "settings" : "inputs";
      void refusalOf(part, key, text).then((message) => {
        if (message === null || this.state.case.typed[key] !== text) return;
        this.state.case.refused.set(key, { text, message: fieldMessage(key, text, message) });
        this.render();
      });
    }
  }
}
