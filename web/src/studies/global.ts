// The global sensitivity panel: Sobol indices (first-order S1 and total ST
// of each input, with their bootstrap intervals) or Morris screening (mu*,
// mu and sigma of each input's elementary effects), over inputs drawn from
// distributions or over the default design of the case.

import { MAX_VARIED, type Distribution } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import { parseRawJson } from "../raw_json";
import type { PanelState } from "../state";
import { Canvases, chartBox, niceTicks, palette, plotImage, sizedCanvas, type Palette } from "./charts";
import type { StudyContext } from "./context";
import { varyRow, varySent, type VaryControls, type VaryInit } from "./montecarlo";
import { Panel } from "./panel";
import { shownNumber, unitShown, type Units } from "./quantities";
import { isObject, listOf, member, numberOf, numberText, textOf, type Raw } from "./raw";
import { RowList } from "./rows";
import { caseBody, engineering, monteCarloRequest, tickTexts, type CaseValues, type VaryRow } from "./shape";
import { chosenOf, field, resultsPicker, textInput } from "./ui";
import "./global.css";

export type Method = "sobol" | "morris";

// The largest base of a Sobol study and the most trajectories of a Morris
// screening the studio takes.
export const kMaxBase = 1 << 20;
export const kMaxTrajectories = 100_000;

// What each method's size is called in the request, and its default.
const kSize: Record<Method, { member: string; label: string; initial: string }> = {
  sobol: { member: "base", label: "Base N", initial: "1024" },
  morris: { member: "trajectories", label: "Trajectories R", initial: "20" },
};

export interface GlobalControls {
  method: Method;
  size: string; // the base N or the trajectories R, as typed
  seed: string;
  vary: VaryRow[]; // none: the default design of the case
  outputs: string[];
}

// The runs a study makes over k inputs: N (k + 2) for Sobol's base N, R (k + 1)
// for Morris's R trajectories; NaN for a size that is no whole number.
export function runsOf(method: Method, size: string, k: number): number {
  if (!/^[0-9]+$/.test(size.trim())) return NaN;
  const n = Number(size.trim());
  return method === "sobol" ? n * (k + 2) : n * (k + 1);
}

// The request of /api/sobol or /api/morris: the varied inputs as the Monte
// Carlo sends them (and refused as it refuses them), or none for the default
// design; the size and the seed as typed, for the studio to judge.
export function globalRequest(g: GlobalControls, c: CaseValues, distributions: readonly Distribution[]): Record<string, unknown> {
  let body: Record<string, unknown>;
  if (g.vary.length) {
    const { runs: _runs, ...rest } = monteCarloRequest({ runs: "", seed: g.seed, vary: g.vary, outputs: g.outputs }, c, distributions);
    body = rest;
  } else {
    body = { ...caseBody(c, []), seed: g.seed };
    if (g.outputs.length) body.outputs = [...g.outputs];
  }
  return { ...body, [kSize[g.method].member]: g.size };
}

// --- the answer -----------------------------------------------------------

// An index and its interval; NaN where the answer has none (null).
export interface Estimate {
  value: number;
  lo: number;
  hi: number;
  // The texts the studio wrote ("" for null), for the tables.
  texts: [string, string, string];
}

export interface SobolIndexRow {
  input: string;
  s1: Estimate;
  st: Estimate;
}

export interface SobolResultView {
  result: string;
  meanText: string;
  varianceText: string;
  rows: number;
  // The inputs ranked by ST, largest first, those without an ST last.
  ranked: SobolIndexRow[];
}

export interface Design {
  inputs: { key: string; dist: string }[];
  runs: number;
  stopped: number;
  stoppedBy: [string, number][];
  seed: string;
}

export interface SobolView extends Design {
  base: number;
  level: string;
  bootstrap: string;
  results: SobolResultView[];
}

export interface MorrisRowView {
  input: string;
  mu: number;
  muStar: number;
  sigma: number;
  effects: number;
  texts: { mu: string; mu_star: string; sigma: string; effects: string };
}

export interface MorrisView extends Design {
  trajectories: number;
  levels: string;
  // Per result its inputs ranked by mu*, largest first.
  results: { result: string; ranked: MorrisRowView[] }[];
}

const num = (v: Raw | undefined) => numberOf(v) ?? NaN;

function designOf(m: Raw | undefined): Design {
  const by = member(m, "stopped_by");
  return {
    inputs: listOf(member(m, "inputs")).map((i) => ({ key: textOf(member(i, "key")), dist: textOf(member(i, "dist")) })),
    runs: num(member(m, "runs")),
    stopped: num(member(m, "stopped")),
    stoppedBy: Object.entries(isObject(by) ? by : {}).map(([why, n]) => [why, numberOf(n) ?? 0]),
    seed: numberText(member(m, "seed")),
  };
}

// The places ordered by `value`, largest first, those without one (NaN)
// last; ties keep their order.
function ranked<T>(items: T[], value: (t: T) => number): T[] {
  return items
    .map((t, i) => ({ t, i, v: value(t) }))
    .sort((a, b) => {
      if (Number.isNaN(a.v) || Number.isNaN(b.v)) return Number(Number.isNaN(a.v)) - Number(Number.isNaN(b.v)) || a.i - b.i;
      return b.v - a.v || a.i - b.i;
    })
    .map((x) => x.t);
}

function estimateOf(o: Raw | undefined, name: string): Estimate {
  const interval = listOf(member(o, `${name}_interval`));
  return {
    value: num(member(o, name)),
    lo: num(interval[0]),
    hi: num(interval[1]),
    texts: [numberText(member(o, name)), numberText(interval[0]), numberText(interval[1])],
  };
}

function readAnswer(text: string, top: string): Raw | undefined {
  const raw = parseRawJson(text);
  const m = member(raw, top);
  if (!isObject(m)) throw new Error(`the studio's answer has no "${top}"`);
  return m;
}

// A Sobol answer (tambro-report's JSON) read for the panel.
export function readSobol(text: string): SobolView {
  const s = readAnswer(text, "sobol");
  const design = designOf(s);
  const results = member(s, "results");
  return {
    ...design,
    base: num(member(s, "base")),
    level: numberText(member(s, "level")),
    bootstrap: numberText(member(s, "bootstrap")),
    results: Object.entries(isObject(results) ? results : {}).map(([result, r]) => {
      const indices = member(r, "indices");
      const rows = design.inputs.map(({ key }) => ({
        input: key,
        s1: estimateOf(member(indices, key), "S1"),
        st: estimateOf(member(indices, key), "ST"),
      }));
      return {
        result,
        meanText: numberText(member(r, "mean")),
        varianceText: numberText(member(r, "variance")),
        rows: num(member(r, "rows")),
        ranked: ranked(rows, (x) => x.st.value),
      };
    }),
  };
}

// A Morris answer (tambro-report's JSON) read for the panel.
export function readMorris(text: string): MorrisView {
  const m = readAnswer(text, "morris");
  const design = designOf(m);
  const results = member(m, "results");
  return {
    ...design,
    trajectories: num(member(m, "trajectories")),
    levels: numberText(member(m, "levels")),
    results: Object.entries(isObject(results) ? results : {}).map(([result, r]) => ({
      result,
      ranked: ranked(
        design.inputs.map(({ key }) => {
          const e = member(r, key);
          const t = (k: string) => numberText(member(e, k));
          return {
            input: key,
            mu: num(member(e, "mu")),
            muStar: num(member(e, "mu_star")),
            sigma: num(member(e, "sigma")),
            effects: num(member(e, "effects")),
            texts: { mu: t("mu"), mu_star: t("mu_star"), sigma: t("sigma"), effects: t("effects") },
          };
        }),
        (x) => x.muStar,
      ),
    })),
  };
}

// An input whose whole ST interval lies below this explains less than 1 %
// of the variance: the order of two such inputs is no finding to settle.
const kNegligible = 0.01;

// The ranking of a result that is not settled: the inputs next in rank whose
// ST intervals overlap, and the widest of their intervals; null when every
// step of the ranking is settled.
export interface Unsettled {
  pairs: [string, string][];
  widest: string;
}

export function unsettled(r: SobolResultView): Unsettled | null {
  const pairs: [string, string][] = [];
  let widest = "";
  let width = -1;
  const widen = (x: SobolIndexRow) => {
    if (x.st.hi - x.st.lo > width) {
      width = x.st.hi - x.st.lo;
      widest = x.input;
    }
  };
  for (let k = 0; k + 1 < r.ranked.length; ++k) {
    const a = r.ranked[k];
    const b = r.ranked[k + 1];
    // false for an interval without ends
    if (!(a.st.lo <= b.st.hi && b.st.lo <= a.st.hi)) continue;
    if (a.st.hi < kNegligible && b.st.hi < kNegligible) continue;
    pairs.push([a.input, b.input]);
    widen(a);
    widen(b);
  }
  return pairs.length ? { pairs, widest } : null;
}

// What the panel says of a ranking not settled: an interval narrows as
// 1/sqrt(N), so 4 N halves the widest.
export function unsettledNote(u: Unsettled, base: number): string {
  const pairs = u.pairs.map(([a, b]) => `${a} and ${b}`).join(", ");
  const four = 4 * base;
  const more =
    four <= kMaxBase
      ? `a base N of ${four} (4 times the base)`
      : `4 times the base, ${four}, beyond the largest base, ${kMaxBase}`;
  return `The ST intervals overlap for ${pairs}: their order is not settled. The widest of them (${u.widest}'s) narrows to half with ${more}.`;
}

// --- the charts -----------------------------------------------------------

const kFont = "12px system-ui, sans-serif";

// A canvas for the screen's pixels, on paper, in the charts' font.
function sized(canvas: HTMLCanvasElement, width: number, height: number, paper: string): CanvasRenderingContext2D {
  const ctx = sizedCanvas(canvas, width, height, paper);
  ctx.font = kFont;
  ctx.textBaseline = "middle";
  return ctx;
}

function fit(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let t = text;
  while (t.length > 1 && ctx.measureText(`${t}\u2026`).width > width) t = t.slice(0, -1);
  return `${t}\u2026`;
}

// Bars of S1 and ST for each input in rank, each with its interval as a
// whisker, on a scale of the share of the variance (0 to 1, wider where an
// interval reaches beyond).
export function drawIndices(canvas: HTMLCanvasElement, title: string, rows: SobolIndexRow[], width: number, colours: Palette): void {
  const rowH = 30;
  const top = 44;
  const axisH = 40;
  const labelW = Math.min(150, Math.max(80, width * 0.2));
  const right = width - 16;
  const height = top + rowH * Math.max(1, rows.length) + axisH;
  const ctx = sized(canvas, width, height, colours.paper);
  const ends = rows.flatMap((r) => [r.s1.lo, r.s1.hi, r.st.lo, r.st.hi, r.s1.value, r.st.value]).filter(Number.isFinite);
  const lo = Math.min(0, ...ends);
  const hi = Math.max(1, ...ends);
  const ticks = niceTicks(lo, hi, 5);
  const from = Math.min(lo, ticks[0]);
  const to = Math.max(hi, ticks[ticks.length - 1]);
  const x = (v: number) => labelW + ((v - from) / (to - from)) * (right - labelW);
  ctx.fillStyle = colours.ink;
  ctx.textAlign = "left";
  ctx.fillText(fit(ctx, title, width - 8), 4, 12);
  const keys: [string, string][] = [
    ["S1 (first order)", colours.series[0]],
    ["ST (total)", colours.series[1]],
  ];
  let kx = 4;
  for (const [label, colour] of keys) {
    ctx.fillStyle = colour;
    ctx.fillRect(kx, 26, 10, 10);
    ctx.fillStyle = colours.ink;
    ctx.fillText(label, kx + 14, 31);
    kx += 24 + ctx.measureText(label).width;
  }
  ctx.fillText("whiskers: the intervals", kx, 31);
  const bottom = top + rowH * Math.max(1, rows.length);
  ctx.strokeStyle = colours.grid;
  for (const t of ticks) {
    ctx.beginPath();
    ctx.moveTo(Math.round(x(t)) + 0.5, top - 4);
    ctx.lineTo(Math.round(x(t)) + 0.5, bottom);
    ctx.stroke();
  }
  rows.forEach((r, i) => {
    const y = top + i * rowH;
    ctx.fillStyle = colours.ink;
    ctx.textAlign = "left";
    ctx.fillText(fit(ctx, r.input, labelW - 8), 4, y + rowH / 2);
    [r.s1, r.st].forEach((e, k) => {
      const by = y + 4 + k * 12;
      if (!Number.isFinite(e.value)) {
        ctx.fillStyle = colours.bad;
        ctx.fillText("none", x(0) + 3, by + 5);
        return;
      }
      ctx.fillStyle = colours.series[k];
      const x0 = x(Math.min(0, e.value));
      ctx.fillRect(x0, by, Math.max(1, Math.abs(x(e.value) - x(0))), 10);
      if (Number.isFinite(e.lo) && Number.isFinite(e.hi)) {
        ctx.strokeStyle = colours.ink;
        ctx.beginPath();
        const [a, b] = [x(e.lo), x(e.hi)];
        ctx.moveTo(a, by + 5);
        ctx.lineTo(b, by + 5);
        ctx.moveTo(a, by + 1);
        ctx.lineTo(a, by + 9);
        ctx.moveTo(b, by + 1);
        ctx.lineTo(b, by + 9);
        ctx.stroke();
      }
    });
  });
  ctx.strokeStyle = colours.ink;
  ctx.beginPath();
  ctx.moveTo(labelW, bottom + 0.5);
  ctx.lineTo(right, bottom + 0.5);
  ctx.stroke();
  ctx.fillStyle = colours.ink;
  ctx.textAlign = "center";
  const texts = tickTexts(ticks);
  ticks.forEach((t, i) => {
    const at = Math.round(x(t)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(at, bottom);
    ctx.lineTo(at, bottom + 4);
    ctx.stroke();
    ctx.fillText(texts[i], at, bottom + 12);
  });
  ctx.fillText("share of the variance", (labelW + right) / 2, bottom + 28);
}

// mu* against sigma of each input, each point labelled with its key: an
// input far right matters, one high up acts with others or not linearly.
export function drawScreening(
  canvas: HTMLCanvasElement,
  title: string,
  points: { input: string; x: number; y: number }[],
  unit: string,
  width: number,
  colours: Palette,
): void {
  const height = Math.round(Math.min(420, Math.max(280, width * 0.55)));
  const pad = { left: 64, right: 24, top: 44, bottom: 44 };
  const ctx = sized(canvas, width, height, colours.paper);
  const drawn = points.filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y));
  // Each axis from 0 to a little past the largest value.
  const axis = (most: number, n: number) => {
    const end = Math.max(most * 1.06, 1e-300);
    return { ticks: niceTicks(0, end, n), end };
  };
  const { ticks: xt, end: xMax } = axis(Math.max(0, ...drawn.map((p) => p.x)), 5);
  const { ticks: yt, end: yMax } = axis(Math.max(0, ...drawn.map((p) => p.y)), 4);
  const plotW = width - pad.left - pad.right;
  const plotH = height - pad.top - pad.bottom;
  const px = (v: number) => pad.left + (v / xMax) * plotW;
  const py = (v: number) => pad.top + plotH * (1 - v / yMax);
  ctx.fillStyle = colours.ink;
  ctx.textAlign = "left";
  ctx.fillText(fit(ctx, title, width - 8), 4, 12);
  ctx.strokeStyle = colours.grid;
  for (const t of xt) {
    ctx.beginPath();
    ctx.moveTo(Math.round(px(t)) + 0.5, pad.top);
    ctx.lineTo(Math.round(px(t)) + 0.5, pad.top + plotH);
    ctx.stroke();
  }
  for (const t of yt) {
    ctx.beginPath();
    ctx.moveTo(pad.left, Math.round(py(t)) + 0.5);
    ctx.lineTo(pad.left + plotW, Math.round(py(t)) + 0.5);
    ctx.stroke();
  }
  ctx.fillStyle = colours.ink;
  ctx.textAlign = "center";
  tickTexts(xt).forEach((text, i) => ctx.fillText(text, px(xt[i]), pad.top + plotH + 12));
  ctx.fillText(`mu* (${unit})`, pad.left + plotW / 2, height - 10);
  ctx.textAlign = "right";
  // (0 is said once, on the x axis.)
  tickTexts(yt).forEach((text, i) => yt[i] !== 0 && ctx.fillText(text, pad.left - 4, py(yt[i])));
  ctx.save();
  ctx.translate(12, pad.top + plotH / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = "center";
  ctx.fillText(`sigma (${unit})`, 0, 0);
  ctx.restore();
  // The points, then their labels in rank: each beside its point where it
  // covers no label or point drawn before; one that finds no room is left
  // to the table, which the chart says.
  const boxes: { x: number; y: number; w: number; h: number }[] = drawn.map((p) => ({ x: px(p.x) - 4, y: py(p.y) - 4, w: 8, h: 8 }));
  ctx.fillStyle = colours.series[0];
  for (const p of drawn) {
    ctx.beginPath();
    ctx.arc(px(p.x), py(p.y), 4, 0, 2 * Math.PI);
    ctx.fill();
  }
  const free = (b: { x: number; y: number; w: number; h: number }) =>
    b.x >= pad.left && b.x + b.w <= width - 2 && b.y >= pad.top - 8 && b.y + b.h <= pad.top + plotH + 2 &&
    !boxes.some((o) => b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h);
  let unlabelled = 0;
  ctx.fillStyle = colours.ink;
  ctx.textAlign = "left";
  for (const p of drawn) {
    const cx = px(p.x);
    const cy = py(p.y);
    const w = ctx.measureText(p.input).width;
    const spots = [
      { x: cx + 6, y: cy - 7, w, h: 14 },
      { x: cx - 6 - w, y: cy - 7, w, h: 14 },
      { x: cx - w / 2, y: cy - 20, w, h: 14 },
      { x: cx - w / 2, y: cy + 6, w, h: 14 },
    ];
    const spot = spots.find(free);
    if (!spot) {
      unlabelled += 1;
      continue;
    }
    boxes.push(spot);
    ctx.fillText(p.input, spot.x, spot.y + 7);
  }
  if (unlabelled) {
    ctx.fillText(`${unlabelled} input${unlabelled === 1 ? "" : "s"} near others not labelled: see the table`, pad.left, 28);
  }
}

// --- the panel ------------------------------------------------------------

// A result's mean and variance in the units shown (a variance in the square
// of the unit of a difference), and the rows of the base that went through.
function momentsText(r: SobolResultView, base: number, unit: string, units: Units): string {
  const mean = Number(r.meanText);
  const variance = Number(r.varianceText);
  const scale = shownNumber(units, unit, "difference", 1);
  const shown = unitShown(units, unit);
  const meanText = r.meanText === "" ? "none" : `${engineering(shownNumber(units, unit, "value", mean), 6)} ${shown}`;
  const varianceText = r.varianceText === "" ? "none" : `${engineering(variance * scale * scale, 6)} (${unitShown(units, unit, "difference")})\u00b2`;
  return `mean ${meanText}, variance ${varianceText}, ${r.rows} of ${base} rows`;
}

// A cell of a number: its SI text in data-value, shown as `shown`.
function numberCell(result: string, input: string, fieldName: string, si: string, shown: string): HTMLTableCellElement {
  return h("td", { class: "st-num", "data-result": result, "data-input": input, "data-field": fieldName, "data-value": si, title: si }, shown);
}

// An index short, to four digits (a share has no prefix).
const short = (text: string, v: number) => (text === "" ? "none" : Number.isFinite(v) ? String(Number(v.toPrecision(4))) : text);
const intervalText = (e: Estimate) => (e.texts[1] === "" ? "none" : `[${short(e.texts[1], e.lo)}, ${short(e.texts[2], e.hi)}]`);

export function globalPanel(context: StudyContext, state: PanelState): HTMLElement {
  const { catalog, registry } = context;
  const panel = new Panel(
    {
      id: "study-global",
      title: "Global sensitivity",
      path: "/api/sobol",
      file: "tambro-sobol",
      format: "json",
      formsOf: (text) => ({ json: text }),
    },
    state,
  );
  const method = h("select", { name: "gs-method" });
  method.append(
    h("option", { value: "sobol" }, "Sobol indices (variance shares)"),
    h("option", { value: "morris" }, "Morris screening (elementary effects)"),
  );
  const methodField = field("Method", method);
  const size = field("Base N", textInput("gs-size", kSize.sobol.initial, "7em"));
  const seed = field("Seed", textInput("gs-seed", "1", "6em"));
  const outputs = resultsPicker("gs-outputs", registry.results, ["cooling_load_1", "cooling_load_total"]);
  const runsNote = h("p", { class: "st-note gs-runs", "aria-live": "polite" });
  const designNote = h("p", { class: "st-note gs-design" });
  panel.control("base", size);
  panel.control("trajectories", size);
  panel.control("seed", seed);
  panel.control("outputs", outputs);
  const rows = new RowList<VaryControls, VaryInit>(
    { max: MAX_VARIED, cls: "st-vary-row", legend: (i) => `Varied input ${i + 1}`, make: (init) => varyRow(context, init) },
    "Add an input",
    { input: "", kind: catalog.distributions[0]?.name ?? "", params: [] },
  );
  panel.rows(rows);
  const chosen = (): Method => (method.value === "morris" ? "morris" : "sobol");
  // The inputs of the default design: those of the case that are not 0.
  const designInputs = () => registry.inputs.filter((i) => {
    const v = context.caseValue(i.name);
    return Number.isFinite(v) && v !== 0;
  }).length;
  const limits = catalog.limits;
  const sayRuns = () => {
    const m = chosen();
    const k = rows.rows.length || designInputs();
    const n = runsOf(m, size.control.value, k);
    const formula = m === "sobol" ? `N (k + 2) with k = ${k}` : `R (k + 1) with k = ${k}`;
    const job = limits && n > limits.runsAtOnce ? `: over ${limits.runsAtOnce.toLocaleString("en-US")}, a job` : "";
    runsNote.textContent = Number.isFinite(n) ? `${n.toLocaleString("en-US")} runs (${formula})${job}` : `runs: ${formula}`;
    designNote.textContent = rows.rows.length
      ? ""
      : "No input added: every input of the case that is not 0 is varied, uniform within 10 % either side of its value (temperatures within 5 K either side), each within the values it can take.";
  };
  method.addEventListener("change", () => {
    const m = chosen();
    const other = m === "sobol" ? kSize.morris : kSize.sobol;
    const label = size.wrap.querySelector("label");
    if (label) label.textContent = kSize[m].label;
    if (size.control.value === other.initial) size.control.value = kSize[m].initial;
    sayRuns();
  });
  size.control.addEventListener("input", sayRuns);
  // Adding or removing an input (a click in the form) changes k.
  panel.form.addEventListener("click", () => queueMicrotask(sayRuns));
  panel.form.append(
    h("div", { class: "st-row" }, methodField.wrap, size.wrap, seed.wrap),
    runsNote,
    h("p", { class: "st-note" }, "Inputs drawn from distributions:"),
    rows.list,
    designNote,
    rows.add,
    outputs.wrap,
  );
  sayRuns();

  const summary = h("div", { class: "gs-summary" });
  const charts = h("div", { class: "gs-charts" });
  const canvases = new Canvases();
  panel.output.append(summary, charts);
  const resultOf = (name: string) => registry.results.find((r) => r.name === name);
  const titleOf = (name: string) => {
    const item = resultOf(name);
    return item ? `${item.words} (${name})` : name;
  };
  // A chart across a narrow panel, its table below; in a wide one, the
  // table beside it.
  const widthOf = () => {
    const across = charts.clientWidth || 760;
    charts.classList.toggle("gs-wide", across >= 900);
    return across < 900 ? Math.max(300, across - 8) : Math.min(640, Math.round(across * 0.44));
  };
  const saveButton = (canvas: HTMLCanvasElement, title: string, file: string, width: number) =>
    button("Save as PNG", { class: "st-button" }, () =>
      savePng(plotImage(canvas, canvas.clientWidth || width, title, context.caseLines(), [], palette()), file),
    );

  const designLines = (d: Design, head: string) => {
    const stopped = d.stoppedBy.map(([why, n]) => h("li", { class: "st-bad" }, `${n} runs stopped: ${why}`));
    summary.replaceChildren(
      h("p", { class: "gs-head", "data-runs": String(d.runs), "data-stopped": String(d.stopped) }, `${head}; ${d.runs.toLocaleString("en-US")} runs, ${d.stopped.toLocaleString("en-US")} stopped; seed ${d.seed}.`),
      h(
        "details",
        { class: "gs-drawn" },
        h("summary", {}, `The ${d.inputs.length} inputs and their distributions (in SI)`),
        h("p", { class: "st-note gs-inputs" }, `Inputs: ${d.inputs.map((i) => `${i.key} ~ ${i.dist}`).join("; ")}`),
      ),
      h("ul", { class: "st-notes" }, ...stopped),
    );
  };

  const showSobol = (s: SobolView) => {
    designLines(s, `Sobol indices from a base of ${s.base}, ${s.inputs.length} inputs; intervals at ${Number(s.level) * 100} % from ${s.bootstrap} bootstrap resamples`);
    const colours = palette();
    const width = widthOf();
    canvases.keep(s.results.map((r) => r.result));
    charts.replaceChildren(
      ...s.results.map((r) => {
        const title = `S1 and ST of ${titleOf(r.result)}`;
        const canvas = canvases.of(r.result, title);
        const finite = r.ranked.some((x) => Number.isFinite(x.st.value));
        const u = finite ? unsettled(r) : null;
        const order = r.ranked.filter((x) => Number.isFinite(x.st.value)).map((x) => x.input);
        canvas.setAttribute(
          "aria-label",
          finite ? `${title}, inputs by ST: ${order.join(", ")}; the table beside it gives the numbers` : `${title}: no indices`,
        );
        drawIndices(canvas, title, r.ranked, width, colours);
        // Each row holds the interval's ends as the studio wrote them.
        const tableRows = r.ranked.map((x, k) =>
          row(
            { "data-input": x.input, "data-st-lo": x.st.texts[1], "data-st-hi": x.st.texts[2], "data-s1-lo": x.s1.texts[1], "data-s1-hi": x.s1.texts[2] },
            x.input,
            String(k + 1),
            numberCell(r.result, x.input, "ST", x.st.texts[0], short(x.st.texts[0], x.st.value)),
            h("td", { class: "st-num" }, intervalText(x.st)),
            numberCell(r.result, x.input, "S1", x.s1.texts[0], short(x.s1.texts[0], x.s1.value)),
            h("td", { class: "st-num" }, intervalText(x.s1)),
          ),
        );
        const none = r.rows === 0 ? "no row of the base went through: no indices" : finite ? "" : "no indices: the result does not vary over the rows";
        return h(
          "div",
          { class: "gs-result", "data-chart": r.result, "data-unsettled": String(u !== null) },
          h("h4", {}, titleOf(r.result)),
          h("p", { class: "st-note gs-moments" }, momentsText(r, s.base, resultOf(r.result)?.unit ?? "", context.units())),
          none ? h("p", { class: "st-note st-bad" }, none) : "",
          h(
            "div",
            { class: "gs-pair" },
            h("div", {}, chartBox(canvas, `${title}, each with its interval`), saveButton(canvas, title, `tambro-sobol-${r.result}.png`, width)),
            h(
              "div",
              { class: "st-stats gs-table", tabindex: "0", role: "region", "aria-label": `the indices of ${r.result}` },
              table(
                { class: "st-table" },
                {
                  caption: `Inputs of ${r.result} ranked by ST`,
                  head: [["input", "rank", "ST", "ST interval", "S1", "S1 interval"]],
                  rows: tableRows,
                },
              ),
            ),
          ),
          u ? h("p", { class: "st-note gs-unsettled", role: "note" }, unsettledNote(u, s.base)) : "",
        );
      }),
    );
  };

  const showMorris = (m: MorrisView) => {
    designLines(m, `Morris screening of ${m.trajectories} trajectories on ${m.levels} levels, ${m.inputs.length} inputs`);
    const colours = palette();
    const width = widthOf();
    const units = context.units();
    canvases.keep(m.results.map((r) => r.result));
    charts.replaceChildren(
      ...m.results.map((r) => {
        const unit = resultOf(r.result)?.unit ?? "";
        const shownUnit = unitShown(units, unit, "difference");
        const inUnits = (v: number) => shownNumber(units, unit, "difference", v);
        const title = `mu* and sigma of ${titleOf(r.result)}, in ${shownUnit}`;
        const canvas = canvases.of(r.result, title);
        canvas.setAttribute("aria-label", `${title}, inputs by mu*: ${r.ranked.map((x) => x.input).join(", ")}; the table beside it gives the numbers`);
        drawScreening(canvas, title, r.ranked.map((x) => ({ input: x.input, x: inUnits(x.muStar), y: inUnits(x.sigma) })), shownUnit, width, colours);
        const shown = (text: string, v: number) => (text === "" ? "none" : Number.isFinite(v) ? engineering(inUnits(v), 4) : text);
        const tableRows = r.ranked.map((x, k) =>
          row(
            { "data-input": x.input },
            x.input,
            String(k + 1),
            numberCell(r.result, x.input, "mu_star", x.texts.mu_star, shown(x.texts.mu_star, x.muStar)),
            numberCell(r.result, x.input, "mu", x.texts.mu, shown(x.texts.mu, x.mu)),
            numberCell(r.result, x.input, "sigma", x.texts.sigma, shown(x.texts.sigma, x.sigma)),
            numberCell(r.result, x.input, "effects", x.texts.effects, x.texts.effects),
          ),
        );
        return h(
          "div",
          { class: "gs-result", "data-chart": r.result },
          h("h4", {}, titleOf(r.result)),
          h(
            "div",
            { class: "gs-pair" },
            h("div", {}, chartBox(canvas, title), saveButton(canvas, title, `tambro-morris-${r.result}.png`, width)),
            h(
              "div",
              { class: "st-stats gs-table", tabindex: "0", role: "region", "aria-label": `the screening of ${r.result}` },
              table(
                { class: "st-table" },
                {
                  caption: `Inputs of ${r.result} ranked by mu* (${shownUnit})`,
                  head: [["input", "rank", "mu*", "mu", "sigma", "effects"]],
                  rows: tableRows,
                },
              ),
            ),
          ),
        );
      }),
    );
  };

  // The method of the answer shown: the downloads ask its route again.
  let shownPath = "";
  const show = (text: string) => {
    if (panel.setup.path === "/api/morris") showMorris(readMorris(text));
    else showSobol(readSobol(text));
    shownPath = panel.setup.path;
  };
  panel.runButton("Run global sensitivity", () => {
    const m = chosen();
    void panel
      .run(() => {
        const body = globalRequest(
          {
            method: m,
            size: size.control.value,
            seed: seed.control.value,
            vary: varySent(rows.rows),
            outputs: chosenOf(outputs.control),
          },
          context.currentCase(),
          catalog.distributions,
        );
        panel.setup.path = `/api/${m}`;
        panel.setup.file = `tambro-${m}`;
        return body;
      }, show)
      .then(() => {
        // A run that failed leaves the answer before it, and its route.
        if (shownPath && panel.setup.path !== shownPath) {
          panel.setup.path = shownPath;
          panel.setup.file = `tambro-${shownPath.slice("/api/".length)}`;
        }
      });
  });
  context.onUnits(() => {
    for (const r of rows.rows) r.unitsChanged();
    panel.redraw();
  });
  return panel.root;
}
