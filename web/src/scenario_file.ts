// The baseline and the scenarios as a file of their own, to download and
// open again (JSON, versioned):
//
//   {"tambro_scenarios": 1,
//    "file": {"name": "DIGESTER.DEF", "inputs": {"air.1": "7000.0", ...}},
//    "baseline": {"values": {"B3": "2.0"}} or null,
//    "scenarios": [{"name": "Wet", "values": {"B3": "2.5", "pressure": "95"}}]}
//
// "file" holds every input of the case file the values were kept against;
// each set of values holds the inputs and settings that differ from it,
// as texts of numbers (a number is taken as it is written). And the values
// moved from one file to another, so that each case stays the same.

import { checkNumberText, sameStored } from "./numbers";
import { isRawObject, parseRawJson, RawJsonError, RawNumber, type RawValue } from "./raw_json";
import type { Values } from "./fragment";

export const SCENARIO_FILE_VERSION = 1;
// The most scenarios side by side, and the longest name of one.
export const MAX_SCENARIOS = 5;
export const MAX_NAME = 80;
// A file of five scenarios of every input is far below this.
export const MAX_SCENARIO_FILE_BYTES = 256 * 1024;

export interface NamedValues {
  name: string;
  values: Values;
}

export interface ScenarioSet {
  file: { name: string; inputs: Values };
  baseline: Values | null;
  scenarios: NamedValues[];
}

export type ReadScenarios = { ok: true; set: ScenarioSet } | { ok: false; message: string };

// The keys of `values` in `order`, the others left out.
function ordered(values: Values, order: readonly string[]): Values {
  const out: Values = {};
  for (const key of order) if (values[key] !== undefined) out[key] = values[key];
  return out;
}

export function scenarioFileText(set: ScenarioSet, keys: readonly string[]): string {
  const file = {
    tambro_scenarios: SCENARIO_FILE_VERSION,
    file: { name: set.file.name, inputs: ordered(set.file.inputs, keys) },
    baseline: set.baseline === null ? null : { values: ordered(set.baseline, keys) },
    scenarios: set.scenarios.map((s) => ({ name: s.name, values: ordered(s.values, keys) })),
  };
  return JSON.stringify(file, null, 2) + "\n";
}

class Refused extends Error {}
const refuse = (message: string): never => {
  throw new Refused(message);
};

function object(v: RawValue | undefined, at: string): Record<string, RawValue> {
  if (!isRawObject(v)) refuse(`${at} must be an object`);
  return v as Record<string, RawValue>;
}

function onlyMembers(o: Record<string, RawValue>, at: string, members: readonly string[]): void {
  for (const m of Object.keys(o)) {
    if (!members.includes(m)) refuse(`${at ? at + " has" : "it has"} an unknown member "${m}"`);
  }
  for (const m of members) if (!(m in o)) refuse(`${at ? at + " lacks" : "it lacks"} "${m}"`);
}

// The texts of an object of numbers, each key one of `known` (its case as
// listed), named once.
function values(v: RawValue | undefined, at: string, known: readonly string[]): Values {
  const byLower = new Map(known.map((k) => [k.toLowerCase(), k]));
  const out: Values = {};
  for (const [k, n] of Object.entries(object(v, at))) {
    const key = byLower.get(k.toLowerCase()) ?? refuse(`${at} names no input or setting "${k}"`);
    if (out[key] !== undefined) refuse(`${at} names ${key} twice`);
    const text = n instanceof RawNumber ? n.text : typeof n === "string" ? n : refuse(`${at}.${key} must be a number`);
    const checked = checkNumberText(text);
    if (!checked.ok) refuse(`${at}.${key}: ${checked.message}`);
    out[key] = text;
  }
  return out;
}

// A scenario file's text, checked whole: a file with any fault is refused,
// with where it lies, and nothing of it is taken.
export function readScenarioFile(
  text: string,
  inputKeys: readonly string[],
  settingKeys: readonly string[],
): ReadScenarios {
  try {
    let raw: RawValue;
    try {
      raw = parseRawJson(text);
    } catch (e) {
      return { ok: false, message: e instanceof RawJsonError ? e.message : "not JSON" };
    }
    if (!isRawObject(raw)) refuse("not a scenario file: it is not a JSON object");
    const top = raw as Record<string, RawValue>;
    if (!("tambro_scenarios" in top)) refuse('not a scenario file: it has no "tambro_scenarios"');
    const version = top.tambro_scenarios;
    if (!(version instanceof RawNumber) || !Number.isInteger(version.value) || version.value < 1) {
      refuse('"tambro_scenarios" must be the version of the file, 1');
    }
    if ((version as RawNumber).value !== SCENARIO_FILE_VERSION) {
      refuse(`a scenario file of version ${(version as RawNumber).text}: this page reads version ${SCENARIO_FILE_VERSION}`);
    }
    onlyMembers(top, "", ["tambro_scenarios", "file", "baseline", "scenarios"]);
    const file = object(top.file, "file");
    onlyMembers(file, "file", ["name", "inputs"]);
    if (typeof file.name !== "string") refuse("file.name must be a text");
    const inputs = values(file.inputs, "file.inputs", inputKeys);
    const missing = inputKeys.filter((k) => inputs[k] === undefined);
    if (missing.length) refuse(`file.inputs lacks ${missing.join(", ")}`);
    const known = [...inputKeys, ...settingKeys];
    let baseline: Values | null = null;
    if (top.baseline !== null) {
      const b = object(top.baseline, "baseline");
      onlyMembers(b, "baseline", ["values"]);
      baseline = values(b.values, "baseline.values", known);
    }
    if (!Array.isArray(top.scenarios)) refuse("scenarios must be a list");
    const list = top.scenarios as RawValue[];
    if (list.length > MAX_SCENARIOS) refuse(`${list.length} scenarios: ${MAX_SCENARIOS} at most`);
    const scenarios = list.map((item, i): NamedValues => {
      const at = `scenarios[${i}]`;
      const s = object(item, at);
      onlyMembers(s, at, ["name", "values"]);
      const name = typeof s.name === "string" ? s.name.trim() : refuse(`${at}.name must be a text`);
      if (name === "") refuse(`${at}.name is empty`);
      if (name.length > MAX_NAME) refuse(`${at}.name is over ${MAX_NAME} characters`);
      return { name, values: values(s.values, `${at}.values`, known) };
    });
    const names = scenarios.map((s) => s.name);
    const twice = names.find((n, i) => names.indexOf(n) !== i);
    if (twice !== undefined) refuse(`two scenarios are named "${twice}"`);
    return { ok: true, set: { file: { name: file.name as string, inputs }, baseline, scenarios } };
  } catch (e) {
    if (e instanceof Refused) return { ok: false, message: e.message };
    throw e;
  }
}

// Whether `key` holds the same value in both (inputs as single-precision
// numbers, settings as texts: "" is the built-in value).
function same(key: string, a: string | undefined, b: string | undefined, settingKeys: readonly string[]): boolean {
  if (settingKeys.includes(key)) return (a ?? "") === (b ?? "");
  return a !== undefined && b !== undefined && sameStored(Number(a), Number(b));
}

// `values` kept against the file `from`, moved onto the file `to`: the
// keys whose value in the case they make differs from `to`'s.
export function rebase(
  values: Values,
  from: Values,
  to: Values,
  inputKeys: readonly string[],
  settingKeys: readonly string[],
): Values {
  const out: Values = {};
  for (const key of inputKeys) {
    const v = values[key] ?? from[key];
    if (v !== undefined && !same(key, v, to[key], settingKeys)) out[key] = v;
  }
  for (const key of settingKeys) if (values[key] !== undefined && values[key] !== "") out[key] = values[key];
  return out;
}
