// The studies' requests built from the controls, and their answers shaped
// for the charts. No DOM here.

import { MAX_SOLVES, type Distribution } from "../catalog";
import type { Values } from "../fragment";
import { checkNumberText } from "../numbers";
import { parseRawJson } from "../raw_json";
import { isObject, listOf, member, numberOf, numberText, textOf, type Raw } from "./raw";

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

export interface SweepSeries {
  name: string;
  unit: string;
  // The case it is of, when a sweep draws others beside the case ("" for
  // the case as edited).
  of: string;
  y: (number | null)[];
  texts: string[];
}

export interface SweepChart {
  input: string;
  x: number[];
  // One series per result (and per case drawn): null where its run stopped.
  series: SweepSeries[];
  // The y axes: one per unit, in the order the results first use them.
  units: string[];
  errors: string[];
  // The runs that went through with a result that cannot be.
  impossible: boolean[];
}

// The runs of a sweep marked as giving a result that cannot be: a flag for
// each run (or the runs' indices).
function impossibleOf(marked: Raw | undefined, runs: number): boolean[] {
  const marks = listOf(marked);
  const flags = new Array<boolean>(runs).fill(false);
  marks.forEach((m, i) => {
    if (m === true && i < runs) flags[i] = true;
    const at = numberOf(m);
    if (at !== null && Number.isInteger(at) && at >= 0 && at < runs) flags[at] = true;
  });
  return flags;
}

// A sweep's chart from its JSON, the runs whose results cannot be marked by
// `marks` (the chart answer's "impossible", beside the sweep).
export function sweepChart(answer: Raw, unitOf: (name: string) => string, of = "", marks?: Raw): SweepChart {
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
    return { name, unit, of, y, texts: x.map((_, i) => (y[i] === null ? "" : numberText(column[i]))) };
  });
  return { input: textOf(member(answer, "input")), x, series, units, errors, impossible: impossibleOf(marks, x.length) };
}

// The sweeps of other cases drawn beside the case's: their series joined to
// its chart, each named by its case; a run is marked where the case's run
// is. The sweeps are of the same runs of the same input.
export function overlaid(chart: SweepChart, others: { of: string; chart: SweepChart }[]): SweepChart {
  const series = [...chart.series];
  for (const { of, chart: other } of others) {
    if (other.x.length !== chart.x.length) continue;
    series.push(...other.series.map((s) => ({ ...s, of })));
  }
  return { ...chart, series };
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
  // The result in words, as its chart is titled ("" for its name).
  title: string;
  unit: string;
  base: number;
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
    title: "",
    unit: textOf(member(result, "unit")),
    base: numberOf(member(result, "base")) ?? NaN,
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

// The prefix of a power of ten a multiple of three, in engineering notation.
const kPrefixes: Record<number, string> = { [-12]: "p", [-9]: "n", [-6]: "\u00b5", [-3]: "m", 3: "k", 6: "M", 9: "G", 12: "T" };

// The power of ten (a multiple of 3) that values of this size are written
// in: none from 0.001 up to 10000, where plain digits read best.
function engineeringPower(size: number): number {
  if (!(size > 0) || !Number.isFinite(size) || (size >= 1e-3 && size < 1e4)) return 0;
  return Math.max(-12, Math.min(12, Math.floor(Math.log10(size) / 3) * 3));
}

// A value in the power given, with so many decimals; trailing zeros cut
// when `trim` (an axis keeps them, so that its ticks line up).
function scaledText(v: number, power: number, decimals: number, trim: boolean): string {
  if (v === 0) return "0";
  let t = (v / 10 ** power).toFixed(decimals);
  if (trim && t.includes(".")) t = t.replace(/0+$/, "").replace(/\.$/, "");
  if (/^-0(\.0*)?$/.test(t)) t = "0";
  return power === 0 ? t : `${t} ${kPrefixes[power]}`;
}

// A value in engineering notation with `digits` significant digits:
// 3.2e6 is "3.2 M", 20000 "20 k", 0.25 "0.25".
export function engineering(v: number, digits = 3): string {
  if (!Number.isFinite(v)) return String(v);
  const power = engineeringPower(Math.abs(v));
  const rounded = Number((v / 10 ** power).toPrecision(digits));
  const lead = rounded === 0 ? 0 : Math.floor(Math.log10(Math.abs(rounded)));
  return scaledText(rounded * 10 ** power, power, Math.max(0, digits - 1 - lead), true);
}

// Texts of an axis's values in engineering notation, all with the prefix
// of the largest, with as many decimals as keep them apart and true to a
// tenth of their spacing.
export function tickTexts(values: number[]): string[] {
  const finite = values.filter(Number.isFinite);
  const power = engineeringPower(Math.max(0, ...finite.map(Math.abs)));
  const scaled = finite.map((v) => v / 10 ** power).sort((a, b) => a - b);
  const gaps = scaled.slice(1).map((v, i) => v - scaled[i]).filter((g) => g > 0);
  const spacing = gaps.length ? Math.min(...gaps) : Math.abs(scaled[0] ?? 0);
  for (let decimals = 0; ; decimals++) {
    const texts = values.map((v) => scaledText(v, power, decimals, false));
    const close = scaled.every((x) => Math.abs(Number(x.toFixed(decimals)) - x) <= spacing / 10);
    if (decimals >= 9 || (close && new Set(texts).size === texts.length)) return texts;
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
// Each value is as `shown` writes the text of a result's value.
export function impossibleWarning(
  cannotBe: Raw[],
  shown: (result: string, text: string) => string = (_result, text) => text,
): string {
  if (cannotBe.length === 0) return "";
  const named = cannotBe.slice(0, kNamedImpossible).map((r) => {
    const result = textOf(member(r, "result"));
    return `${result} = ${shown(result, numberText(member(r, "value")))} (${textOf(member(r, "why"))})`;
  });
  const more = cannotBe.length > kNamedImpossible ? ` and ${cannotBe.length - kNamedImpossible} more` : "";
  const count = cannotBe.length === 1 ? "1 result that cannot be" : `${cannotBe.length} results that cannot be`;
  return `The targets are met, but the answer gives ${count}: ${named.join(", ")}${more}. It is no answer to build on: widen or move the brackets, or change the targets.`;
}

// An input of an answer outside its range: its key, its value's text, why.
export interface OutsideInput {
  input: string;
  value: string;
  why: string;
}

// The inputs a solve found outside their range: the answer's own list
// ("impossible_inputs"), or where it has none, those of its inputs that
// `outside` finds (why, or "" for a value that can be).
export function impossibleInputs(solve: Raw, outside: (key: string, value: number) => string): OutsideInput[] {
  const listed = member(solve, "impossible_inputs");
  if (Array.isArray(listed)) {
    return listed.map((o) => {
      const v = member(o, "value");
      return { input: textOf(member(o, "input")), value: typeof v === "string" ? v : numberText(v), why: textOf(member(o, "why")) };
    });
  }
  const found = member(solve, "inputs");
  const list: OutsideInput[] = [];
  if (!isObject(found)) return list;
  for (const [key, v] of Object.entries(found)) {
    const value = numberOf(v);
    const why = value === null ? "" : outside(key, value);
    if (why) list.push({ input: key, value: numberText(v), why });
  }
  return list;
}

// A line of what an answer says of runs that cannot be: its text, whether
// it is bad news, and the attributes that name its figures.
export interface CannotBeLine {
  text: string;
  bad: boolean;
  attrs: Record<string, string>;
}

function rangeText(range: { min?: number; max?: number }, unit: string): string {
  const { min, max } = range;
  const span =
    min !== undefined && max !== undefined
      ? `${min} to ${max}`
      : min !== undefined
        ? `${min} and up`
        : max !== undefined
          ? `up to ${max}`
          : "";
  return span && unit ? `${span} ${unit}` : span;
}

// What a Monte Carlo's answer says of runs that cannot be: how many went
// through with a result that cannot be ("impossible_runs"), and each input
// whose draws left its range ("out_of_range"), with that range.
export function cannotBeLines(
  report: Raw,
  inputOf: (key: string) => { range: { min?: number; max?: number }; unit: string } | undefined,
): CannotBeLine[] {
  const lines: CannotBeLine[] = [];
  const runs = numberOf(member(report, "runs")) ?? 0;
  const impossible = numberOf(member(report, "impossible_runs"));
  if (impossible !== null) {
    lines.push({
      text:
        impossible > 0
          ? `${impossible} of ${runs} runs went through with results that cannot be: the statistics count them.`
          : "No run gave a result that cannot be.",
      bad: impossible > 0,
      attrs: { "data-impossible-runs": String(impossible) },
    });
  }
  for (const o of listOf(member(report, "out_of_range"))) {
    const key = textOf(member(o, "input"));
    const draws = numberOf(member(o, "draws")) ?? 0;
    if (draws <= 0) continue;
    const item = inputOf(key);
    const range = item ? rangeText(item.range, item.unit) : "";
    lines.push({
      text: `${draws} of ${runs} draws of ${key} left its range${range ? ` (${range})` : ""}: such a case cannot be.`,
      bad: true,
      attrs: { "data-out-of-range": key, "data-draws": String(draws) },
    });
  }
  return lines;
}
