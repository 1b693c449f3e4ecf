// One run of the case as edited, with everything the page shows of it: its
// results, the figures its JSON does not hold, and the closure check. The
// page calls only runCase; how many calls of the studio it takes is kept
// here (today three, sent at once: the run, a sweep of that one run for the
// derived figures, and the run's check).

import { callApi, errorMessage, type ApiAnswer } from "./api";
import { DERIVED_RESULTS } from "./catalog";
import type { Values } from "./fragment";
import { caseMemberOf } from "./message_members";
import { parseRawJson, rawAt, type RawValue } from "./raw_json";
import { resultsOfRun, resultsOfSweep, type Results } from "./results";

export interface CaseRequest {
  inputs: Values;
  settings: Values;
}

export type RunOutcome =
  | { kind: "ok"; results: Results; check: string }
  // The run stopped: its message, and the inputs it names with why.
  | { kind: "stopped"; message: string; hints: Map<string, string> }
  // The studio refused the request (400): the member at fault, "" for none.
  | { kind: "refused"; message: string; member: string }
  | { kind: "failed"; message: string }
  | { kind: "unreachable" };

export interface CaseKeys {
  inputKeys: readonly string[];
  settingKeys: readonly string[];
}

export function parsedAnswer(answer: ApiAnswer): RawValue | undefined {
  try {
    return parseRawJson(answer.text);
  } catch {
    return undefined;
  }
}

function hintsOf(raw: RawValue | undefined): Map<string, string> {
  const hints = new Map<string, string>();
  const list = rawAt(raw ?? null, "hints");
  if (!Array.isArray(list)) return hints;
  for (const hint of list) {
    const input = rawAt(hint, "input");
    const why = rawAt(hint, "why");
    if (typeof input === "string") hints.set(input, typeof why === "string" ? why : "");
  }
  return hints;
}

export async function runCase(request: CaseRequest, keys: CaseKeys, signal?: AbortSignal): Promise<RunOutcome> {
  const { "air.1": air1, ...others } = request.inputs;
  const sweep = {
    inputs: others,
    settings: request.settings,
    input: "air.1",
    from: air1,
    to: air1,
    step: 1,
    outputs: DERIVED_RESULTS,
  };
  let run: ApiAnswer, derived: ApiAnswer | null, check: ApiAnswer | null;
  try {
    [run, derived, check] = await Promise.all([
      callApi("POST", "/api/run", request, signal),
      callApi("POST", "/api/sweep", sweep, signal).catch(() => null),
      callApi("POST", "/api/run?format=check", request, signal).catch(() => null),
    ]);
  } catch {
    return { kind: "unreachable" };
  }
  if (run.status === 400) {
    const message = errorMessage(run);
    return { kind: "refused", message, member: caseMemberOf(message, keys.inputKeys, keys.settingKeys) };
  }
  if (run.status !== 200) return { kind: "failed", message: errorMessage(run) };
  const raw = parsedAnswer(run);
  const stopped = rawAt(raw ?? null, "stopped");
  if (typeof stopped === "string") return { kind: "stopped", message: stopped, hints: hintsOf(raw) };
  const results = resultsOfRun(raw ?? null);
  if (derived && derived.status === 200) {
    for (const [k, v] of resultsOfSweep(parsedAnswer(derived) ?? null)) results.set(k, v);
  }
  const checkText = check?.status === 200 && check.contentType.startsWith("text/plain") ? check.text : "";
  return { kind: "ok", results, check: checkText };
}

// The studio's message for one text of one field, which the page refused
// already: its refusal (400), or null when it took it or cannot be asked.
export async function refusalOf(part: "inputs" | "settings", key: string, text: string): Promise<string | null> {
  try {
    const answer = await callApi("POST", "/api/run", { [part]: { [key]: text } });
    return answer.status === 400 ? errorMessage(answer) : null;
  } catch {
    return null;
  }
}
