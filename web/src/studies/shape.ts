// The studies' requests built from the controls, and their answers shaped
// for the charts. No DOM here.

import { MAX_SOLVES, type Distribution } from "../catalog";
import type { Values } from "../fragment";
import { checkNumberText } from "../numbers";
import { parseRawJson } from "../raw_json";
import { listOf, member, numberOf, numberText, textOf, type Raw } from "./raw";

export type { Catalog, Named } from "../catalog";

// The case as edited: the inputs and settings that differ from the file,
// their texts as typed (a "-0" keeps its sign).
export interface CaseValues {
  inputs: Values;
  settings: Values;
}

// A fault of the controls: the member of the request at fault (as the
// studio's errors name it: "from", "solve[1].hi"), and why.
export class ControlError extends Error {
  constructor(
    readonly member: string,
    message: string,
  ) {
    super(message);
  }
}

// A control's number text as the request carries it, checked as the
// studio checks it; its message when it is refused.
function need(member: string, text: string): string {
  const checked = checkNumberText(text);
  if (!checked.ok) throw new ControlError(member, checked.message);
  return text;
}

// The case's inputs and settings for a study, less the inputs it moves
// (keys are matched in any case, as the studio matches them).
export function caseBody(c: CaseValues, moved: string[]): Record<string, unknown> {
  const gone = new Set(moved.map((k) => k.toLowerCase()));
  const inputs: Values = {};
  for (const [k, v] of Object.entries(c.inputs)) if (!gone.has(k.toLowerCase())) inputs[k] = v;
  const body: Record<string, unknown> = {};
  if (Object.keys(inputs).length) body.inputs = inputs;
  if (Object.keys(c.settings).length) body.settings = { ...c.settings };
  return body;
}

function withOutputs(body: Record<string, unknown>, outputs: string[]) {
  if (outputs.length) body.outputs = [...outputs];
  return body;
}

export interface SweepControls {
  input: string;
  from: string;
  to: string;
  step: string;
  outputs: string[];
}

export function sweepRequest(s: SweepControls, c: CaseValues): Record<string, unknown> {
  if (!s.input) throw new ControlError("input", "choose the input to sweep");
  return withOutputs(
    {
      ...caseBody(c, [s.input]),
      input: s.input,
      from: need("from", s.from),
      to: need("to", s.to),
      step: need("step", s.step),
    },
    s.outputs,
  );
}

export interface SolveRow {
  input: string;
  lo: string;
  hi: string;
  result: string;
  value: string;
}

export function solveRequest(rows: SolveRow[], c: CaseValues): Record<string, unknown> {
  if (rows.length === 0) throw new ControlError("", "add an input to solve for");
  if (rows.length > MAX_SOLVES) throw new ControlError("", `at most ${MAX_SOLVES} inputs at a time`);
  const seen = new Set<string>();
  rows.forEach((r, i) => {
    const n = `solve ${i + 1}`;
    if (!r.input) throw new ControlError(`solve[${i}].input`, `${n}: choose an input`);
    if (!r.result) throw new ControlError(`targets[${i}].result`, `${n}: choose a result`);
    if (seen.has(r.input.toLowerCase()))
      throw new ControlError(`solve[${i}].input`, `${n}: ${r.input} is solved for twice`);
    seen.add(r.input.toLowerCase());
  });
  return {
    ...caseBody(
      c,
      rows.map((r) => r.input),
    ),
    solve: rows.map((r, i) => ({
      input: r.input,
      lo: need(`solve[${i}].lo`, r.lo),
      hi: need(`solve[${i}].hi`, r.hi),
    })),
    targets: rows.map((r, i) => ({
      result: r.result,
      value: need(`targets[${i}].value`, r.value),
    })),
  };
}

export interface SensitivityControls {
  pct: string;
  inputs: string[];
  outputs: string[];
}

// A sensitivity of the case as edited: each input it moves (those chosen,
// else every input) goes down and up from its value in the case, the
// edited ones included.
export function sensitivityRequest(s: SensitivityControls, c: CaseValues): Record<string, unknown> {
  const body: Record<string, unknown> = { ...caseBody(c, []), pct: need("pct", s.pct) };
  if (s.inputs.length) body.vary = [...s.inputs];
  return withOutputs(body, s.outputs);
}

export interface VaryRow {
  input: string;
  kind: string; // a distribution's name, e.g. "uniform"
  params: string[]; // its parameters' texts, in the order it takes them
}

export interface MonteCarloControls {
  runs: string;
  seed: string;
  vary: VaryRow[];
  outputs: string[];
}

// A Monte Carlo's request: each varied input's distribution by its name
// and parameters ({"dist": "uniform", "params": ["53", "63"]}); the runs
// and the seed as typed, for the studio to judge.
export function monteCarloRequest(
  m: MonteCarloControls,
  c: CaseValues,
  distributions: readonly Distribution[],
): Record<string, unknown> {
  const seen = new Set<string>();
  const vary = m.vary.map((v, i) => {
    if (!v.input) throw new ControlError(`vary[${i}].input`, `input ${i + 1}: choose an input`);
    if (seen.has(v.input.toLowerCase())) throw new ControlError(`vary[${i}].input`, `${v.input} is varied twice`);
    seen.add(v.input.toLowerCase());
    const d = distributions.find((d) => d.name === v.kind);
    if (!d) throw new ControlError(`vary[${i}].dist`, `choose a distribution`);
    if (v.params.length !== d.params.length) {
      throw new ControlError(`vary[${i}].params`, `${d.name} takes ${d.params.length} values: ${d.params.join(", ")}`);
    }
    return { input: v.input, dist: d.name, params: v.params.map((p, k) => need(`vary[${i}].params[${k}]`, p)) };
  });
  return withOutputs(
    {
      ...caseBody(
        c,
        m.vary.map((v) => v.input),
      ),
      runs: m.runs,
      seed: m.seed,
      vary,
    },
    m.outputs,
  );
}

// --- a sweep's chart ------------------------------------------------------

export interface SweepChart {
  input: string;
  x: number[];
  // One series per result: null where its run stopped.
  series: { name: string; unit: string; y: (number | null)[]; texts: string[] }[];
  // The y axes: one per unit, in the order the results first use them.
  units: string[];
  errors: string[];
}

export function sweepChart(answer: Raw, unitOf: (name: string) => string): SweepChart {
  const x = listOf(member(answer, "x")).map((v) => numberOf(v) ?? NaN);
  const errors = listOf(member(answer, "errors")).map(textOf);
  const ys = listOf(member(answer, "y"));
  const units: string[] = [];
  const series = listOf(member(answer, "results")).map((n, r) => {
    const name = textOf(n);
    const unit = unitOf(name);
    if (!units.includes(unit)) units.push(unit);
    const column = listOf(ys[r]);
    const y = x.map((_, i) => (errors[i] ? null : numberOf(column[i])));
    return { name, unit, y, texts: x.map((_, i) => (y[i] === null ? "" : numberText(column[i]))) };
  });
  return { input: textOf(member(answer, "input")), x, series, units, errors };
}

// --- a sensitivity's tornado ------------------------------------------------

export interface TornadoBar {
  input: string;
  down: number; // the change with the input moved down
  up: number; // and moved up
  downText: string;
  upText: string;
  error: string;
}

export interface Tornado {
  result: string;
  unit: string;
  baseText: string;
  bars: TornadoBar[];
}

// The largest change first; ties keep the studio's order. A row whose run
// stopped has no bar and goes last.
export function tornadoOf(result: Raw): Tornado {
  const bars = listOf(member(result, "rows")).map((row): TornadoBar => {
    const low = member(row, "low_change");
    const high = member(row, "high_change");
    const down = numberOf(low);
    const up = numberOf(high);
    const bad = down === null || up === null || !Number.isFinite(down) || !Number.isFinite(up);
    return {
      input: textOf(member(row, "input")),
      down: bad ? NaN : (down as number),
      up: bad ? NaN : (up as number),
      downText: numberText(low),
      upText: numberText(high),
      error: textOf(member(row, "error")) || (bad ? "a run stopped" : ""),
    };
  });
  const size = (b: TornadoBar) => (b.error ? -1 : Math.max(Math.abs(b.down), Math.abs(b.up)));
  const ranked = bars.map((b, i) => ({ b, i })).sort((p, q) => size(q.b) - size(p.b) || p.i - q.i);
  return {
    result: textOf(member(result, "result")),
    unit: textOf(member(result, "unit")),
    baseText: numberText(member(result, "base")),
    bars: ranked.map((p) => p.b),
  };
}

// --- a Monte Carlo's histograms --------------------------------------------

export interface Histogram {
  from: number;
  to: number;
  counts: number[];
}

export interface Mark {
  label: string;
  value: number;
  text: string;
  // Where it falls along the histogram, 0 at "from" to 1 at "to".
  at: number;
}

export function histogramOf(v: Raw | undefined): Histogram | null {
  const from = numberOf(member(v, "from"));
  const to = numberOf(member(v, "to"));
  const counts = listOf(member(v, "counts")).map((c) => numberOf(c) ?? 0);
  if (from === null || to === null || counts.length === 0) return null;
  return { from, to, counts };
}

// The P5, P50 and P95 of a result's statistics, placed on its histogram.
export function percentileMarks(h: Histogram, stats: Raw | undefined): Mark[] {
  const span = h.to - h.from;
  const marks: Mark[] = [];
  for (const [key, label] of [
    ["p5", "P5"],
    ["p50", "P50"],
    ["p95", "P95"],
  ]) {
    const raw = member(stats, key);
    const value = numberOf(raw);
    if (value === null) continue;
    const at = span > 0 ? Math.min(1, Math.max(0, (value - h.from) / span)) : 0;
    marks.push({ label, value, text: numberText(raw), at });
  }
  return marks;
}

// Short texts of axis values, with as many digits as keep them apart.
export function tickTexts(values: number[]): string[] {
  for (let digits = 3; ; digits++) {
    const texts = values.map((v) => {
      if (v === 0) return "0";
      const a = Math.abs(v);
      if (a >= 1e6 || a < 1e-3) return v.toExponential(digits - 1).replace("e+", "e");
      return String(Number(v.toPrecision(digits)));
    });
    if (digits >= 9 || new Set(texts).size === texts.length) return texts;
  }
}

// A study's answer for a chart ({..., "csv": TEXT, "report": R}): its
// members, and R's bytes as they stand in it, so that the download of its
// JSON is tambro-report's.
export interface ChartAnswer {
  raw: Raw;
  report: Raw;
  json: string; // R's bytes
  csv: string;
}

// The last answer read: a panel reads it for its forms and for its chart.
let lastRead: { text: string; answer: ChartAnswer } | null = null;

export function readChartAnswer(text: string): ChartAnswer {
  if (lastRead?.text === text) return lastRead.answer;
  const spans = new Map<string, [number, number]>();
  const raw = parseRawJson(text, spans);
  const at = spans.get("report");
  const csv = member(raw, "csv");
  if (!at || typeof csv !== "string") throw new Error("the studio's answer has no report and CSV");
  const answer = { raw, report: member(raw, "report") ?? null, json: text.slice(at[0], at[1]), csv };
  lastRead = { text, answer };
  return answer;
}

// The most results that cannot be named one by one in the warning.
const kNamedImpossible = 5;

// What the page says of an answer whose run gives results that cannot be
// (the solve's "impossible": [{"result", "value", "why"}]); "" for none.
export function impossibleWarning(cannotBe: Raw[]): string {
  if (cannotBe.length === 0) return "";
  const named = cannotBe
    .slice(0, kNamedImpossible)
    .map((r) => `${textOf(member(r, "result"))} = ${numberText(member(r, "value"))} (${textOf(member(r, "why"))})`);
  const more = cannotBe.length > kNamedImpossible ? ` and ${cannotBe.length - kNamedImpossible} more` : "";
  const count = cannotBe.length === 1 ? "1 result that cannot be" : `${cannotBe.length} results that cannot be`;
  return `The targets are met, but the answer gives ${count}: ${named.join(", ")}${more}. It is no answer to build on: widen or move the brackets, or change the targets.`;
}
