// What the panels propose and judge before and after a study runs: a
// solve's bracket from the input's range and where its preview crosses the
// target, a varied input's parameters from its value in the case, the
// inputs a tornado leaves out, and a sweep's count of runs. No DOM here.

import type { Range } from "./names";

// A number's text without the noise of binary fractions: 52.2, not
// 52.199999999999996.
export function cleanText(v: number): string {
  if (v === 0) return "0";
  return String(Number(v.toPrecision(7)));
}

// A round end for a bracket: down (or up) to a step of a tenth of the
// bracket's size in its leading digit.
function rounded(v: number, size: number, up: boolean): number {
  if (!(size > 0)) return v;
  const step = 10 ** Math.floor(Math.log10(size)) / 10;
  const r = (up ? Math.ceil(v / step - 1e-9) : Math.floor(v / step + 1e-9)) * step;
  return Number(r.toPrecision(12));
}

// The bracket a solve proposes for an input of value `value` in the case:
// its range where bounded, and where unbounded (or far) a span around the
// value of twice its size (10 at least), rounded.
export function proposeBracket(range: Range, value: number): { lo: number; hi: number } {
  const min = range.min ?? -Infinity;
  const max = range.max ?? Infinity;
  const v = Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : Number.isFinite(min) ? min : 0;
  const span = Math.max(2 * Math.abs(v), 10);
  let lo = Math.max(min, v - span);
  let hi = Math.min(max, v + span);
  if (!(hi > lo)) [lo, hi] = [v - span, v + span];
  const size = hi - lo;
  lo = Math.max(min, rounded(lo, size, false));
  hi = Math.min(max, rounded(hi, size, true));
  return { lo, hi };
}

// The bracket an optimisation proposes for an input of value `value` in
// the case: around it by half its size either way (5 for a value of 0),
// within its range, rounded out; the case's value always inside it.
export function proposeAround(range: Range, value: number): { lo: number; hi: number } {
  const min = range.min ?? -Infinity;
  const max = range.max ?? Infinity;
  const v = Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : Number.isFinite(min) ? min : 0;
  const half = v === 0 ? 5 : Math.abs(v) / 2;
  let lo = Math.max(min, v - half);
  let hi = Math.min(max, v + half);
  if (!(hi > lo)) [lo, hi] = [v - half, v + half];
  const size = hi - lo;
  return { lo: Math.max(min, rounded(lo, size, false)), hi: Math.min(max, rounded(hi, size, true)) };
}

// A solve's preview: the target's crossings along a small sweep of the
// input (linear between runs that went through), and the result's least
// and greatest value found.
export interface Preview {
  roots: number[];
  low: number;
  high: number;
  ran: number; // runs that went through
}

export function previewOf(x: number[], y: (number | null)[], target: number): Preview {
  const roots: number[] = [];
  let low = Infinity;
  let high = -Infinity;
  let ran = 0;
  let last: [number, number] | null = null;
  x.forEach((xi, i) => {
    const yi = y[i];
    if (yi === null || yi === undefined || !Number.isFinite(yi)) {
      last = null;
      return;
    }
    ran++;
    low = Math.min(low, yi);
    high = Math.max(high, yi);
    const d = yi - target;
    if (d === 0) roots.push(xi);
    else if (last && last[1] !== 0 && Math.sign(last[1]) !== Math.sign(d)) {
      roots.push(last[0] + ((xi - last[0]) * -last[1]) / (d - last[1]));
    }
    last = [xi, d];
  });
  return { roots, low, high, ran };
}

// Why a preview shows no root: no value of the input in its bracket gives
// the target; "" when one does.
export function noRootReason(p: Preview, input: string, lo: string, hi: string, target: string, show: (v: number) => string): string {
  if (p.roots.length > 0) return "";
  if (p.ran === 0) return `no run of ${input} in ${lo} to ${hi} went through`;
  return `no value of ${input} in ${lo} to ${hi} gives ${target}: the result runs from ${show(p.low)} to ${show(p.high)}`;
}

// The parameters of a distribution (by the names /api/list gives them) of
// an input whose value in the case is `value`, kept in its range: a
// normal's mean at the value and its sd a tenth of it (1 for a zero); a
// uniform 10 % either side; a triangular so, its mode at the value; a
// lognormal's mu ln(value) and sigma 0.1, for a positive value only.
export function distributionDefaults(params: readonly string[], value: number, range: Range = {}): string[] {
  if (!Number.isFinite(value)) return params.map(() => "");
  const tenth = Math.abs(value) / 10 || 1;
  let lo = value - tenth;
  let hi = value + tenth;
  if (range.min !== undefined && lo < range.min) lo = Math.min(range.min, value);
  if (range.max !== undefined && hi > range.max) hi = Math.max(range.max, value);
  const of: Record<string, string> = {
    mean: cleanText(value),
    sd: cleanText(tenth),
    lo: cleanText(lo),
    mode: cleanText(value),
    hi: cleanText(hi),
    mu: value > 0 ? cleanText(Math.log(value)) : "",
    sigma: value > 0 ? "0.1" : "",
  };
  return params.map((p) => of[p] ?? "");
}

// The least change of a result, as a part of it, that a tornado draws.
export const kDrawnChange = 0.001;

// Whether a tornado's bar moves its result by at least kDrawnChange of its
// base (of the largest change, for a base of zero); a bar whose run
// stopped is always drawn.
export function movesIt(bar: { down: number; up: number; error: string }, base: number, largest: number): boolean {
  if (bar.error) return true;
  const size = Math.max(Math.abs(bar.down), Math.abs(bar.up));
  const of = Math.abs(base) > 0 ? Math.abs(base) : largest;
  return of > 0 && size >= kDrawnChange * of;
}

// The runs of a sweep from `from` to `to` by `step`, as many as the studio
// makes (both ends in); NaN when the texts make none.
export function sweepRuns(from: number, to: number, step: number): number {
  if (![from, to, step].every(Number.isFinite) || step === 0 || (to - from) / step < 0) return NaN;
  return Math.floor((to - from) / step + 1e-9) + 1;
}
