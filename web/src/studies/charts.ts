// The studies' charts: a sweep's lines (uPlot), a sensitivity's tornado and
// a Monte Carlo's histogram (canvas, drawn here). Each is made once and
// drawn again with new data; the colours are the page's style's.

import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { h } from "../dom";
import { tickTexts, type Histogram, type Mark, type SweepChart, type Tornado } from "./shape";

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
function sizedCanvas(canvas: HTMLCanvasElement, width: number, height: number, paper: string) {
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

// The sweep's chart: one line per result, one y axis per unit, a stopped
// run a gap in each line; the legend shows the values at the cursor. One
// uPlot for the panel, given each answer's data; made anew only when the
// answer's lines or axes are others. Its ResizeObserver goes with it.
export class SweepPlot {
  private plot: uPlot | null = null;
  private resize: ResizeObserver | null = null;
  private shape = "";
  private chart: SweepChart | null = null;
  private xTexts: string[] = [];
  private names: string[] = [];

  constructor(private readonly host: HTMLElement) {}

  show(chart: SweepChart, xTexts: string[]): void {
    this.chart = chart;
    this.xTexts = xTexts;
    this.names = chart.series.map((s) => `${s.name} (${s.unit})`);
    const data: uPlot.AlignedData = [chart.x, ...chart.series.map((s) => s.y)];
    const shape = JSON.stringify([chart.input, this.names]);
    if (this.plot && shape === this.shape) {
      this.plot.setData(data);
      return;
    }
    this.destroy();
    this.shape = shape;
    this.plot = this.make(chart, data);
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

  // The chart as one image: the plot on white, the results named below it
  // in their colours; null before the first answer.
  image(): HTMLCanvasElement | null {
    return this.plot ? plotImage(this.plot, this.names, palette()) : null;
  }

  private make(chart: SweepChart, data: uPlot.AlignedData): uPlot {
    const colours = palette();
    const width = Math.max(320, this.host.clientWidth || 760);
    // The legend and the points read the data shown now, not the first.
    const now = () => this.chart ?? chart;
    const series: uPlot.Series[] = [
      {
        label: chart.input,
        value: (_u, _v, _s, idx) => (idx == null ? "" : (this.xTexts[idx] ?? "")),
      },
      ...chart.series.map((s, i) => ({
        label: `${s.name} (${s.unit})`,
        scale: s.unit,
        stroke: colours.series[i % colours.series.length],
        width: 2,
        spanGaps: false,
        points: { show: () => now().x.length <= 60 },
        value: (_u: uPlot, _v: number | null, _s: number, idx: number | null) =>
          idx == null ? "" : now().errors[idx] ? "stopped" : now().series[i]?.texts[idx] || "",
      })),
    ];
    const axes: uPlot.Axis[] = [
      { label: chart.input, font: kFont, labelFont: kFont, stroke: colours.ink },
      ...chart.units.map((unit, i) => ({
        scale: unit,
        label: unit,
        side: i % 2 === 0 ? 3 : 1,
        grid: { show: i === 0 },
        size: 70,
        font: kFont,
        labelFont: kFont,
        stroke: colours.ink,
        values: (_u: uPlot, vals: number[]) => tickTexts(vals),
      })),
    ];
    const scales: uPlot.Scales = { x: { time: false } };
    for (const unit of chart.units) scales[unit] = { auto: true };
    const options = { width, height: kSweepHeight, series, axes, scales, legend: { live: true } };
    return new uPlot(options, data, this.host);
  }
}

// A tornado: a bar for each input, the change of the result with the input
// moved down and up, the largest first.
export function drawTornado(canvas: HTMLCanvasElement, t: Tornado, width: number, colours: Palette): void {
  const ink = colours.ink;
  const series = colours.series;
  const rowH = 26;
  const top = 40;
  const labelW = 90;
  const valueW = 84;
  const height = top + rowH * Math.max(1, t.bars.length) + 14;
  const ctx = sizedCanvas(canvas, width, height, colours.paper);
  ctx.font = kFont;
  ctx.fillStyle = ink;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(`${t.result} (${t.unit}), base ${t.baseText}`, 4, 12);
  ctx.fillStyle = series[0];
  ctx.fillRect(4, 25, 10, 10);
  ctx.fillStyle = ink;
  ctx.fillText("input down", 18, 30);
  ctx.fillStyle = series[1];
  ctx.fillRect(100, 25, 10, 10);
  ctx.fillStyle = ink;
  ctx.fillText("input up", 114, 30);
  const sizes = t.bars.filter((b) => !b.error).flatMap((b) => [Math.abs(b.down), Math.abs(b.up)]);
  const span = Math.max(1e-300, ...sizes);
  const left = labelW + valueW;
  const right = width - valueW;
  const mid = (left + right) / 2;
  const scale = (right - left) / 2 / span;
  ctx.strokeStyle = colours.grid;
  ctx.beginPath();
  ctx.moveTo(mid + 0.5, top - 4);
  ctx.lineTo(mid + 0.5, height - 10);
  ctx.stroke();
  t.bars.forEach((b, i) => {
    const y = top + i * rowH;
    ctx.fillStyle = ink;
    ctx.textAlign = "left";
    ctx.fillText(b.input, 4, y + rowH / 2);
    if (b.error) {
      ctx.fillStyle = colours.bad;
      ctx.fillText(`stopped: ${b.error}`.slice(0, 80), left, y + rowH / 2);
      return;
    }
    const bars: [number, string, string][] = [
      [b.down, b.downText, series[0]],
      [b.up, b.upText, series[1]],
    ];
    bars.forEach(([v, text, color], k) => {
      const x = mid + Math.min(0, v) * scale;
      const w = Math.max(1, Math.abs(v) * scale);
      ctx.fillStyle = color;
      ctx.fillRect(x, y + 3 + k * 10, w, 9);
      ctx.fillStyle = ink;
      ctx.textAlign = v < 0 ? "right" : "left";
      const tx = v < 0 ? x - 3 : x + w + 3;
      ctx.fillText(text, tx, y + 8 + k * 10);
    });
  });
}

// A histogram of one result with its P5, P50 and P95 marked.
export function drawHistogram(
  canvas: HTMLCanvasElement,
  title: string,
  h: Histogram,
  marks: Mark[],
  width: number,
  colours: Palette,
): void {
  const ink = colours.ink;
  const height = 220;
  const pad = { left: 56, right: 16, top: 34, bottom: 34 };
  const ctx = sizedCanvas(canvas, width, height, colours.paper);
  const plotW = width - pad.left - pad.right;
  const plotH = height - pad.top - pad.bottom;
  const most = Math.max(1, ...h.counts);
  ctx.font = kFont;
  ctx.fillStyle = ink;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(`${title}: runs in each of ${h.counts.length} bins`, 4, 12);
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
    ctx.strokeStyle = colours.series[1];
    ctx.setLineDash(m.label === "P50" ? [] : [4, 3]);
    ctx.beginPath();
    ctx.moveTo(x, pad.top - 2);
    ctx.lineTo(x, pad.top + plotH);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = colours.paper;
    const label = m.label;
    const near = m.at > 0.8;
    const tw = ctx.measureText(label).width + 4;
    const ly = pad.top + 8 + i * 14;
    ctx.fillRect(near ? x - tw - 2 : x + 2, ly - 7, tw, 14);
    ctx.fillStyle = colours.mark;
    ctx.textAlign = near ? "right" : "left";
    ctx.fillText(label, near ? x - 4 : x + 4, ly);
  });
}

function plotImage(plot: uPlot, names: string[], colours: Palette): HTMLCanvasElement {
  const src = plot.ctx.canvas;
  const ratio = src.width / Math.max(1, plot.width);
  const lineH = 16 * ratio;
  const out = document.createElement("canvas");
  out.width = src.width;
  out.height = src.height + Math.ceil(lineH * (names.length + 1));
  const ctx = out.getContext("2d");
  if (!ctx) return src;
  ctx.fillStyle = colours.paper;
  ctx.fillRect(0, 0, out.width, out.height);
  ctx.drawImage(src, 0, 0);
  ctx.font = `${12 * ratio}px system-ui, sans-serif`;
  ctx.textBaseline = "middle";
  names.forEach((name, i) => {
    const y = src.height + lineH * (i + 1);
    ctx.fillStyle = colours.series[i % colours.series.length];
    ctx.fillRect(8 * ratio, y - 2 * ratio, 16 * ratio, 4 * ratio);
    ctx.fillStyle = colours.ink;
    ctx.fillText(name, 30 * ratio, y);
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

export function chartBox(canvas: HTMLCanvasElement): HTMLElement {
  return h("div", { class: "st-chart" }, canvas);
}
