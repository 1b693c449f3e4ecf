// One run of the case as edited, with everything the page shows of it, in
// one call of the studio (/api/run?format=full): every result by its name,
// the closure check, the results that cannot be and the warning on the
// reaction heat, the inputs that cannot be and those to look at; or where
// the run stopped, or which member it refused.

import { callApi, errorOf, type ApiAnswer } from "./api";
import type { Values } from "./fragment";
import { isRawObject, parseRawJson, RawNumber, rawAt, type RawValue } from "./raw_json";
import type { Results } from "./results";
import type { ImpossibleInput } from "./state";

export interface CaseRequest {
  inputs: Values;
  settings: Values;
}

export interface RunCheck {
  // What ?format=check gives: the closure of each compartment, the
  // reaction heat, the results that cannot be, the warning on the heat.
  text: string;
  // Each result that cannot be, with why.
  impossible: Map<string, string>;
  // Each input that cannot be, with its text and why; each input to look
  // at for what cannot be, with why.
  impossibleInputs: Map<string, ImpossibleInput>;
  lookAt: Map<string, string>;
  // The warning on the reaction heat, "" for none.
  warning: string;
}

export type RunOutcome =
  | { kind: "ok"; results: Results; check: RunCheck }
  // The run stopped: its message, and the inputs it names with why.
  | { kind: "stopped"; message: string; hints: Map<string, string> }
  // The studio refused the request (400): the member at fault, "" for none.
  | { kind: "refused"; message: string; member: string }
  | { kind: "failed"; message: string }
  | { kind: "unreachable" };

export function parsedAnswer(answer: ApiAnswer): RawValue | undefined {
  try {
    return parseRawJson(answer.text);
  } catch {
    return undefined;
  }
}

// The members {KEY: why} of a list of {"input" or "result": KEY, "why": ...}.
function whyOf(list: RawValue | undefined, key: string): Map<string, string> {
  const out = new Map<string, string>();
  if (!Array.isArray(list)) return out;
  for (const item of list) {
    const name = rawAt(item, key);
    const why = rawAt(item, "why");
    if (typeof name === "string") out.set(name, typeof why === "string" ? why : "");
  }
  return out;
}

// The results of a full run's answer, each number's text as the studio
// wrote it; a result without a number (null) is left out.
export function resultsOfFull(raw: RawValue): Results {
  const out: Results = new Map();
  const results = rawAt(raw, "results");
  if (!isRawObject(results)) return out;
  for (const [name, v] of Object.entries(results)) if (v instanceof RawNumber) out.set(name, v.text);
  return out;
}

// The inputs of a list of {"input": KEY, "value": TEXT, "why": ...}; the
// value as the studio wrote it, a number's text or a text.
function inputsOf(list: RawValue | undefined): Map<string, ImpossibleInput> {
  const out = new Map<string, ImpossibleInput>();
  for (const [key, why] of whyOf(list, "input")) {
    const item = Array.isArray(list) ? list.find((i) => rawAt(i, "input") === key) : undefined;
    const v = rawAt(item ?? null, "value");
    out.set(key, { value: v instanceof RawNumber ? v.text : typeof v === "string" ? v : "", why });
  }
  return out;
}

export function checkOfFull(raw: RawValue): RunCheck {
  const text = (v: RawValue | undefined) => (typeof v === "string" ? v : "");
  return {
    text: text(rawAt(raw, "check", "text")),
    impossible: whyOf(rawAt(raw, "check", "impossible"), "result"),
    impossibleInputs: inputsOf(rawAt(raw, "check", "impossible_inputs")),
    lookAt: whyOf(rawAt(raw, "check", "look_at"), "input"),
    warning: text(rawAt(raw, "check", "warning")),
  };
}

// What the page makes of the studio's answer to a run.
export function outcomeOf(answer: ApiAnswer): RunOutcome {
  if (answer.status === 400) return { kind: "refused", ...errorOf(answer) };
  if (answer.status !== 200) return { kind: "failed", message: errorOf(answer).message };
  const raw = parsedAnswer(answer);
  if (raw === undefined) return { kind: "failed", message: "the studio's answer is not JSON" };
  const stopped = rawAt(raw, "stopped");
  if (typeof stopped === "string") return { kind: "stopped", message: stopped, hints: whyOf(rawAt(raw, "hints"), "input") };
  return { kind: "ok", results: resultsOfFull(raw), check: checkOfFull(raw) };
}

export async function runCase(request: CaseRequest, signal?: AbortSignal): Promise<RunOutcome> {
  let answer: ApiAnswer;
  try {
    answer = await callApi("POST", "/api/run?format=full", request, signal);
  } catch {
    return { kind: "unreachable" };
  }
  return outcomeOf(answer);
}
