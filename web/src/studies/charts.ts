// The studies' charts: a sweep's lines (uPlot), a sensitivity's tornado and
// a Monte Carlo's histogram (canvas, drawn here). Each is made once and
// drawn again with new data; the colours are the page's style's.

import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { h } from "../dom";
import { grouped, plainText } from "../numbers";
import { engineering, tickTexts, type Histogram, type Mark, type SweepChart, type SweepSeries, type Tornado } from "./shape";

const kFont = "12px system-ui, sans-serif";

// The colours of the charts, from the style's variables.
export interface Palette {
  series: string[];
  ink: string;
  grid: string;
  paper: string;
  bad: string;
  bars: string;
  mark: string;
}

export function palette(): Palette {
  const style = getComputedStyle(document.documentElement);
  const v = (name: string) => style.getPropertyValue(name).trim();
  return {
    series: [1, 2, 3, 4, 5, 6, 7, 8].map((i) => v(`--series-${i}`)),
    ink: v("--chart-ink"),
    grid: v("--chart-grid"),
    paper: v("--panel"),
    bad: v("--error"),
    bars: v("--chart-bars"),
    mark: v("--chart-mark"),
  };
}

// A canvas sized for the screen's pixels, drawn in CSS pixels on paper.
export function sizedCanvas(canvas: HTMLCanvasElement, width: number, height: number, paper: string) {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("this browser draws no canvas");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = paper;
  ctx.fillRect(0, 0, width, height);
  return ctx;
}

const kSweepHeight = 340;

// The dashes of the cases a sweep draws: the case as edited solid, the
// other cases each its own.
const kDashes: number[][] = [[], [9, 4], [2, 3], [12, 3, 2, 3], [5, 5], [1, 6]];

// What a sweep's chart names: the x axis (the input in words, key and
// unit), each line, each y axis, and the chart as a whole.
export interface SweepLabels {
  x: string;
  series: (s: SweepSeries) => string;
  axis: (unit: string, series: SweepSeries[]) => string;
  title: string;
}

// The sweep's chart: one line per result, one y axis per unit, a stopped
// run a gap in each line, a run whose results cannot be ringed; the legend
// shows the values at the cursor as the studio wrote them, and those of the
// last run that went through until the cursor is on the chart. One uPlot for the panel, given each answer's
// data; made anew only when the answer's lines or axes are others. Its
// ResizeObserver goes with it.
export class SweepPlot {
  private plot: uPlot | null = null;
  private resize: ResizeObserver | null = null;
  private shape = "";
  private chart: SweepChart | null = null;
  private xTexts: string[] = [];
  private names: string[] = [];
  private labels: SweepLabels | null = null;

  constructor(private readonly host: HTMLElement) {}

  show(chart: SweepChart, xTexts: string[], labels: SweepLabels): void {
    this.chart = chart;
    this.xTexts = xTexts;
    this.labels = labels;
    this.names = chart.series.map(labels.series);
    const data: uPlot.AlignedData = [chart.x, ...chart.series.map((s) => s.y)];
    const shape = JSON.stringify([labels.x, this.names, chart.units.map((u) => labels.axis(u, chart.series))]);
    if (this.plot && shape === this.shape) {
      this.plot.setData(data);
      return;
    }
    this.destroy();
    this.shape = shape;
    this.plot = this.make(chart, data, labels);
    const plot = this.plot;
    this.resize = new ResizeObserver(() => {
      const w = Math.max(320, this.host.clientWidth);
      if (w && Math.abs(w - plot.width) > 4) plot.setSize({ width: w, height: kSweepHeight });
    });
    this.resize.observe(this.host);
  }

  destroy(): void {
    this.resize?.disconnect();
    this.resize = null;
    this.plot?.destroy();
    this.plot = null;
    this.host.replaceChildren();
  }

  // The chart as one image: its title and the case above, the plot on
  // paper, the lines named below it in their colours; null before the
  // first answer.
  image(caseLines: string[]): HTMLCanvasElement | null {
    if (!this.plot || !this.chart) return null;
    const colours = palette();
    const chart = this.chart;
    const keys = chart.series.map((_s, i) => ({
      name: this.names[i],
      colour: colours.series[resultIndex(chart, i) % colours.series.length],
      dash: kDashes[caseIndex(chart, i) % kDashes.length],
    }));
    return plotImage(this.plot.ctx.canvas, this.plot.width, this.labels?.title ?? "", caseLines, keys, colours);
  }

  private make(chart: SweepChart, data: uPlot.AlignedData, labels: SweepLabels): uPlot {
    const colours = palette();
    const width = Math.max(320, this.host.clientWidth || 760);
    // The legend and the points read the data shown now, not the first.
    const now = () => this.chart ?? chart;
    // The run whose values the legend shows with no cursor: the last that
    // went through (else the last).
    const idle = (idx: number | null) => {
      if (idx !== null) return idx;
      const c = now();
      for (let i = c.x.length - 1; i >= 0; i--) if (!c.errors[i]) return i;
      return c.x.length - 1;
    };
    const series: uPlot.Series[] = [
      {
        label: labels.x,
        value: (_u, _v, _s, idx) => this.xTexts[idle(idx)] ?? "",
      },
      ...chart.series.map((s, i) => ({
        label: this.names[i],
        scale: s.unit,
        stroke: colours.series[resultIndex(chart, i) % colours.series.length],
        dash: kDashes[caseIndex(chart, i) % kDashes.length],
        width: 2,
        spanGaps: false,
        points: { show: () => now().x.length <= 60 },
        value: (_u: uPlot, _v: number | null, _s: number, idx: number | null) => {
          const at = idle(idx);
          const c = now();
          const text = c.series[i]?.texts[at];
          return c.errors[at] ? "stopped" : text ? grouped(plainText(text)) : "";
        },
      })),
    ];
    // Each axis's tick texts, kept on the host too (data-ticks-x, -y1, ...),
    // since the chart draws them as pixels.
    const ticks = (axis: string) => (_u: uPlot, vals: number[]) => {
      const texts = tickTexts(vals);
      this.host.setAttribute(`data-ticks-${axis}`, texts.join("|"));
      return texts;
    };
    const axes: uPlot.Axis[] = [
      {
        label: labels.x,
        font: kFont,
        labelFont: kFont,
        stroke: colours.ink,
        values: ticks("x"),
      },
      ...chart.units.map((unit, i) => ({
        scale: unit,
        label: labels.axis(unit, chart.series.filter((s) => s.unit === unit)),
        side: i % 2 === 0 ? 3 : 1,
        grid: { show: i === 0 },
        size: 64,
        font: kFont,
        labelFont: kFont,
        stroke: colours.ink,
        values: ticks(`y${i + 1}`),
      })),
    ];
    const scales: uPlot.Scales = { x: { time: false } };
    for (const unit of chart.units) scales[unit] = { auto: true };
    // A ring on each point of a run whose results cannot be.
    const ring = (u: uPlot) => {
      const c = now();
      const ctx = u.ctx;
      const r = 6 * (window.devicePixelRatio || 1);
      ctx.save();
      ctx.strokeStyle = colours.bad;
      ctx.lineWidth = 2 * (window.devicePixelRatio || 1);
      c.impossible.forEach((bad, at) => {
        if (!bad) return;
        for (const s of c.series) {
          const y = s.y[at];
          if (y === null) continue;
          ctx.beginPath();
          ctx.arc(u.valToPos(c.x[at], "x", true), u.valToPos(y, s.unit, true), r, 0, 2 * Math.PI);
          ctx.stroke();
        }
      });
      ctx.restore();
    };
    const options = {
      width,
      height: kSweepHeight,
      series,
      axes,
      scales,
      legend: { live: true },
      hooks: { draw: [ring] },
    };
    return new uPlot(options, data, this.host);
  }
}

// A series' result among the case's (its colour) and its case (its dash).
function resultIndex(chart: SweepChart, i: number): number {
  const s = chart.series[i];
  return chart.series.filter((t) => t.of === s.of).indexOf(s);
}

function caseIndex(chart: SweepChart, i: number): number {
  const cases = [...new Set(chart.series.map((s) => s.of))];
  return cases.indexOf(chart.series[i].of);
}

// Round ticks from lo to hi, about `n` of them, steps of 1, 2 or 5 times a
// power of ten.
export function niceTicks(lo: number, hi: number, n = 5): number[] {
  const span = hi - lo;
  if (!(span > 0) || !Number.isFinite(span)) return [lo];
  const raw = span / n;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((st) => st >= raw) ?? 10 * power;
  const ticks: number[] = [];
  for (let v = Math.ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) ticks.push(Number(v.toPrecision(12)));
  return ticks;
}

// A text cut to fit `width` pixels, with an ellipsis.
function fitted(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let t = text;
  while (t.length > 1 && ctx.measureText(`${t}\u2026`).width > width) t = t.slice(0, -1);
  return `${t}\u2026`;
}

// A tornado: a bar for each input drawn, the change of the result with the
// input moved down and up, the largest first, each input by its name and
// key; a scale of the change below, with its unit.
export function drawTornado(
  canvas: HTMLCanvasElement,
  t: Tornado,
  width: number,
  colours: Palette,
  nameOf: (key: string) => string = (k) => k,
): void {
  const ink = colours.ink;
  const series = colours.series;
  const rowH = 26;
  const top = 40;
  const labelW = Math.min(260, Math.max(120, width * 0.3));
  const valueW = 76;
  const axisH = 40;
  const height = top + rowH * Math.max(1, t.bars.length) + axisH;
  const ctx = sizedCanvas(canvas, width, height, colours.paper);
  ctx.font = kFont;
  ctx.fillStyle = ink;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(fitted(ctx, `${t.title || t.result} (${t.unit}), base ${plainText(t.baseText)}`, width - 8), 4, 12);
  ctx.fillStyle = series[0];
  ctx.fillRect(4, 25, 10, 10);
  ctx.fillStyle = ink;
  ctx.fillText("input down", 18, 30);
  ctx.fillStyle = series[1];
  ctx.fillRect(100, 25, 10, 10);
  ctx.fillStyle = ink;
  ctx.fillText("input up", 114, 30);
  const sizes = t.bars.filter((b) => !b.error).flatMap((b) => [Math.abs(b.down), Math.abs(b.up)]);
  const largest = Math.max(0, ...sizes);
  const ticks = niceTicks(-largest, largest, 4);
  const span = Math.max(1e-300, largest, ...ticks.map(Math.abs));
  const left = labelW + valueW;
  const right = width - valueW;
  const mid = (left + right) / 2;
  const scale = (right - left) / 2 / span;
  const bottom = top + rowH * Math.max(1, t.bars.length);
  ctx.strokeStyle = colours.grid;
  ctx.beginPath();
  ctx.moveTo(mid + 0.5, top - 4);
  ctx.lineTo(mid + 0.5, bottom);
  ctx.stroke();
  t.bars.forEach((b, i) => {
    const y = top + i * rowH;
    ctx.fillStyle = ink;
    ctx.textAlign = "left";
    ctx.fillText(fitted(ctx, nameOf(b.input), labelW - 8), 4, y + rowH / 2);
    if (b.error) {
      ctx.fillStyle = colours.bad;
      ctx.fillText(fitted(ctx, `stopped: ${b.error}`, right - left), left, y + rowH / 2);
      return;
    }
    const bars: [number, string][] = [
      [b.down, series[0]],
      [b.up, series[1]],
    ];
    bars.forEach(([v, color], k) => {
      const x = mid + Math.min(0, v) * scale;
      const w = Math.max(1, Math.abs(v) * scale);
      ctx.fillStyle = color;
      ctx.fillRect(x, y + 3 + k * 10, w, 9);
      ctx.fillStyle = ink;
      ctx.textAlign = v < 0 ? "right" : "left";
      const tx = v < 0 ? x - 3 : x + w + 3;
      ctx.fillText(engineering(v), tx, y + 8 + k * 10);
    });
  });
  // The scale: the change of the result, in its unit.
  ctx.strokeStyle = ink;
  ctx.beginPath();
  ctx.moveTo(mid + -span * scale, bottom + 0.5);
  ctx.lineTo(mid + span * scale, bottom + 0.5);
  ctx.stroke();
  ctx.textAlign = "center";
  const texts = tickTexts(ticks);
  ticks.forEach((v, i) => {
    const x = Math.round(mid + v * scale) + 0.5;
    ctx.beginPath();
    ctx.moveTo(x, bottom);
    ctx.lineTo(x, bottom + 4);
    ctx.stroke();
    ctx.fillText(texts[i], x, bottom + 12);
  });
  ctx.fillText(`change of the result (${t.unit})`, mid, bottom + 28);
}

// A histogram of one result with its P5, P50 and P95 marked, their labels
// in a band above the bars, never on them.
export function drawHistogram(
  canvas: HTMLCanvasElement,
  title: string,
  h: Histogram,
  marks: Mark[],
  width: number,
  colours: Palette,
): void {
  const ink = colours.ink;
  const height = 250;
  const band = 14 * Math.max(1, marks.length);
  const pad = { left: 56, right: 16, top: 24 + band, bottom: 34 };
  const ctx = sizedCanvas(canvas, width, height, colours.paper);
  const plotW = width - pad.left - pad.right;
  const plotH = height - pad.top - pad.bottom;
  const most = Math.max(1, ...h.counts);
  ctx.font = kFont;
  ctx.fillStyle = ink;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(fitted(ctx, `${title}: runs in each of ${h.counts.length} bins`, width - 8), 4, 12);
  ctx.strokeStyle = colours.grid;
  ctx.textAlign = "right";
  for (const f of [0, 0.5, 1]) {
    const y = pad.top + plotH * (1 - f);
    ctx.beginPath();
    ctx.moveTo(pad.left, y + 0.5);
    ctx.lineTo(pad.left + plotW, y + 0.5);
    ctx.stroke();
    ctx.fillText(String(Math.round(most * f)), pad.left - 4, y);
  }
  const barW = plotW / h.counts.length;
  ctx.fillStyle = colours.bars;
  h.counts.forEach((c, i) => {
    const bh = (c / most) * plotH;
    ctx.fillRect(pad.left + i * barW + 0.5, pad.top + plotH - bh, Math.max(1, barW - 1), bh);
  });
  ctx.fillStyle = ink;
  const fractions = [0, 0.25, 0.5, 0.75, 1];
  const texts = tickTexts(fractions.map((f) => h.from + (h.to - h.from) * f));
  fractions.forEach((f, i) => {
    ctx.textAlign = i === 0 ? "left" : i === fractions.length - 1 ? "right" : "center";
    ctx.fillText(texts[i], pad.left + plotW * f - (i === 0 ? 4 : 0), height - pad.bottom + 12);
  });
  marks.forEach((m, i) => {
    const x = Math.round(pad.left + plotW * m.at) + 0.5;
    const ly = 24 + 7 + i * 14;
    ctx.strokeStyle = colours.series[1];
    ctx.setLineDash(m.label === "P50" ? [] : [4, 3]);
    ctx.beginPath();
    ctx.moveTo(x, ly + 7);
    ctx.lineTo(x, pad.top + plotH);
    ctx.stroke();
    ctx.setLineDash([]);
    const label = `${m.label} ${engineering(m.value)}`;
    const near = m.at > 0.6;
    ctx.fillStyle = colours.mark;
    ctx.textAlign = near ? "right" : "left";
    ctx.fillText(label, near ? x - 4 : x + 4, ly);
  });
}

// A solve's preview: the result along a small sweep of the input, the
// target as a dashed line across it, each crossing marked by a ring and a
// line down to the input's axis.
export function drawPreview(
  canvas: HTMLCanvasElement,
  x: number[],
  y: (number | null)[],
  target: number,
  roots: number[],
  names: { x: string; y: string },
  colours: Palette,
): void {
  const width = 440;
  const height = 180;
  const pad = { left: 58, right: 12, top: 12, bottom: 40 };
  const ctx = sizedCanvas(canvas, width, height, colours.paper);
  const ys = y.filter((v): v is number => v !== null && Number.isFinite(v));
  const x0 = Math.min(...x);
  const x1 = Math.max(...x);
  let y0 = Math.min(target, ...ys);
  let y1 = Math.max(target, ...ys);
  if (!(y1 > y0)) [y0, y1] = [y0 - 1, y1 + 1];
  const margin = (y1 - y0) * 0.08;
  y0 -= margin;
  y1 += margin;
  const px = (v: number) => pad.left + ((v - x0) / (x1 - x0 || 1)) * (width - pad.left - pad.right);
  const py = (v: number) => pad.top + (1 - (v - y0) / (y1 - y0)) * (height - pad.top - pad.bottom);
  ctx.font = kFont;
  ctx.textBaseline = "middle";
  ctx.strokeStyle = colours.grid;
  ctx.fillStyle = colours.ink;
  const yTicks = niceTicks(y0, y1, 4);
  ctx.textAlign = "right";
  tickTexts(yTicks).forEach((text, i) => {
    const v = py(yTicks[i]);
    ctx.beginPath();
    ctx.moveTo(pad.left, Math.round(v) + 0.5);
    ctx.lineTo(width - pad.right, Math.round(v) + 0.5);
    ctx.stroke();
    ctx.fillText(text, pad.left - 4, v);
  });
  const xTicks = niceTicks(x0, x1, 5);
  ctx.textAlign = "center";
  tickTexts(xTicks).forEach((text, i) => ctx.fillText(text, px(xTicks[i]), height - pad.bottom + 10));
  ctx.fillText(names.x, (pad.left + width - pad.right) / 2, height - 10);
  ctx.strokeStyle = colours.ink;
  ctx.setLineDash([5, 4]);
  ctx.beginPath();
  ctx.moveTo(pad.left, Math.round(py(target)) + 0.5);
  ctx.lineTo(width - pad.right, Math.round(py(target)) + 0.5);
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.strokeStyle = colours.series[0];
  ctx.lineWidth = 2;
  ctx.beginPath();
  let on = false;
  x.forEach((xi, i) => {
    const yi = y[i];
    if (yi === null || !Number.isFinite(yi)) {
      on = false;
      return;
    }
    if (on) ctx.lineTo(px(xi), py(yi));
    else ctx.moveTo(px(xi), py(yi));
    on = true;
  });
  ctx.stroke();
  ctx.lineWidth = 1;
  ctx.strokeStyle = colours.mark;
  for (const r of roots) {
    ctx.setLineDash([2, 2]);
    ctx.beginPath();
    ctx.moveTo(Math.round(px(r)) + 0.5, py(target));
    ctx.lineTo(Math.round(px(r)) + 0.5, height - pad.bottom);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(px(r), py(target), 5, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.lineWidth = 1;
  }
  ctx.save();
  ctx.translate(12, (pad.top + height - pad.bottom) / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = "center";
  ctx.fillStyle = colours.ink;
  ctx.fillText(fitted(ctx, names.y, height - pad.top - pad.bottom), 0, 0);
  ctx.restore();
}

// A line of a saved chart's key: its name, colour and dash.
interface KeyLine {
  name: string;
  colour: string;
  dash: number[];
}

// A chart as a saved image: its title and the case's lines above it, the
// chart's pixels, and below it the key of its lines, if any.
export function plotImage(
  src: HTMLCanvasElement,
  cssWidth: number,
  title: string,
  caseLines: string[],
  keys: KeyLine[],
  colours: Palette,
): HTMLCanvasElement {
  const ratio = src.width / Math.max(1, cssWidth);
  const lineH = 16 * ratio;
  const head = [title, ...caseLines].filter(Boolean);
  const top = Math.ceil(lineH * (head.length + 0.5));
  const out = document.createElement("canvas");
  out.width = src.width;
  out.height = top + src.height + Math.ceil(lineH * (keys.length + (keys.length ? 1 : 0)));
  const ctx = out.getContext("2d");
  if (!ctx) return src;
  ctx.fillStyle = colours.paper;
  ctx.fillRect(0, 0, out.width, out.height);
  ctx.textBaseline = "middle";
  ctx.fillStyle = colours.ink;
  head.forEach((line, i) => {
    ctx.font = `${i === 0 ? "600 " : ""}${12 * ratio}px system-ui, sans-serif`;
    ctx.fillText(line, 8 * ratio, lineH * (i + 0.75), out.width - 16 * ratio);
  });
  ctx.drawImage(src, 0, top);
  ctx.font = `${12 * ratio}px system-ui, sans-serif`;
  keys.forEach((key, i) => {
    const y = top + src.height + lineH * (i + 1);
    ctx.strokeStyle = key.colour;
    ctx.lineWidth = 3 * ratio;
    ctx.setLineDash(key.dash.map((d) => d * ratio));
    ctx.beginPath();
    ctx.moveTo(8 * ratio, y);
    ctx.lineTo(26 * ratio, y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = colours.ink;
    ctx.fillText(key.name, 32 * ratio, y);
  });
  return out;
}

// The canvases of a panel's charts, one for each result: a result drawn
// again keeps its canvas, one no longer asked for is dropped.
export class Canvases {
  private readonly byName = new Map<string, HTMLCanvasElement>();

  // The canvas of `name` for this answer.
  of(name: string, label: string): HTMLCanvasElement {
    let canvas = this.byName.get(name);
    if (!canvas) {
      canvas = h("canvas", { role: "img", "aria-label": label });
      this.byName.set(name, canvas);
    }
    return canvas;
  }

  // Keeps the canvases of `names` only.
  keep(names: string[]): void {
    for (const name of [...this.byName.keys()]) if (!names.includes(name)) this.byName.delete(name);
  }
}

// A chart in a figure: the canvas (an image named by its aria-label) and
// its caption, which says what a table beside it gives in numbers.
export function chartBox(canvas: HTMLCanvasElement, caption = ""): HTMLElement {
  return h("figure", { class: "st-chart st-figure" }, canvas, caption && h("figcaption", {}, caption));
}
