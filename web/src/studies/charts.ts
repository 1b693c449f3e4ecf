// The studies' charts: a sweep's lines (uPlot), a sensitivity's tornado and
// a Monte Carlo's histogram (canvas, drawn here).

import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { tickTexts, type Histogram, type Mark, type SweepChart, type Tornado } from "./shape";
import { el, sizedCanvas } from "./ui";

export const kColors = ["#1f5fa8", "#c8501e", "#2e8540", "#8a3ab9", "#b8860b", "#008b8b", "#b03060", "#555"];
const kFont = "12px system-ui, sans-serif";
const kInk = "#222";
const kGrid = "#ddd";

// The sweep's chart: one line per result, one y axis per unit, a stopped
// run a gap in each line; the legend shows the values at the cursor.
export function sweepPlot(host: HTMLElement, chart: SweepChart, xTexts: string[]): uPlot {
  const width = Math.max(320, host.clientWidth || 760);
  const series: uPlot.Series[] = [
    {
      label: chart.input,
      value: (_u, _v, _s, idx) => (idx == null ? "" : xTexts[idx] ?? ""),
    },
    ...chart.series.map((s, i) => ({
      label: `${s.name} (${s.unit})`,
      scale: s.unit,
      stroke: kColors[i % kColors.length],
      width: 2,
      spanGaps: false,
      points: { show: chart.x.length <= 60 },
      value: (_u: uPlot, _v: number | null, _s: number, idx: number | null) =>
        idx == null ? "" : chart.errors[idx] ? "stopped" : s.texts[idx] || "",
    })),
  ];
  const axes: uPlot.Axis[] = [
    { label: chart.input, font: kFont, labelFont: kFont, stroke: kInk },
    ...chart.units.map((unit, i) => ({
      scale: unit,
      label: unit,
      side: i % 2 === 0 ? 3 : 1,
      grid: { show: i === 0 },
      size: 70,
      font: kFont,
      labelFont: kFont,
      stroke: kInk,
      values: (_u: uPlot, vals: number[]) => tickTexts(vals),
    })),
  ];
  const scales: uPlot.Scales = { x: { time: false } };
  for (const unit of chart.units) scales[unit] = { auto: true };
  const data: uPlot.AlignedData = [chart.x, ...chart.series.map((s) => s.y)];
  const plot = new uPlot({ width, height: 340, series, axes, scales, legend: { live: true } }, data, host);
  const resize = new ResizeObserver(() => {
    const w = Math.max(320, host.clientWidth);
    if (w && Math.abs(w - plot.width) > 4) plot.setSize({ width: w, height: 340 });
  });
  resize.observe(host);
  return plot;
}

// A tornado: a bar for each input, the change of the result with the input
// moved down and up, the largest first.
export function drawTornado(canvas: HTMLCanvasElement, t: Tornado, width: number): void {
  const rowH = 26;
  const top = 40;
  const labelW = 90;
  const valueW = 84;
  const height = top + rowH * Math.max(1, t.bars.length) + 14;
  const ctx = sizedCanvas(canvas, width, height);
  ctx.font = kFont;
  ctx.fillStyle = kInk;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(`${t.result} (${t.unit}), base ${t.baseText}`, 4, 12);
  ctx.fillStyle = kColors[0];
  ctx.fillRect(4, 25, 10, 10);
  ctx.fillStyle = kInk;
  ctx.fillText("input down", 18, 30);
  ctx.fillStyle = kColors[1];
  ctx.fillRect(100, 25, 10, 10);
  ctx.fillStyle = kInk;
  ctx.fillText("input up", 114, 30);
  const sizes = t.bars.filter((b) => !b.error).flatMap((b) => [Math.abs(b.down), Math.abs(b.up)]);
  const span = Math.max(1e-300, ...sizes);
  const left = labelW + valueW;
  const right = width - valueW;
  const mid = (left + right) / 2;
  const scale = (right - left) / 2 / span;
  ctx.strokeStyle = kGrid;
  ctx.beginPath();
  ctx.moveTo(mid + 0.5, top - 4);
  ctx.lineTo(mid + 0.5, height - 10);
  ctx.stroke();
  t.bars.forEach((b, i) => {
    const y = top + i * rowH;
    ctx.fillStyle = kInk;
    ctx.textAlign = "left";
    ctx.fillText(b.input, 4, y + rowH / 2);
    if (b.error) {
      ctx.fillStyle = "#a00";
      ctx.fillText(`stopped: ${b.error}`.slice(0, 80), left, y + rowH / 2);
      return;
    }
    const bars: [number, string, string][] = [
      [b.down, b.downText, kColors[0]],
      [b.up, b.upText, kColors[1]],
    ];
    bars.forEach(([v, text, color], k) => {
      const x = mid + Math.min(0, v) * scale;
      const w = Math.max(1, Math.abs(v) * scale);
      ctx.fillStyle = color;
      ctx.fillRect(x, y + 3 + k * 10, w, 9);
      ctx.fillStyle = kInk;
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
): void {
  const height = 220;
  const pad = { left: 56, right: 16, top: 34, bottom: 34 };
  const ctx = sizedCanvas(canvas, width, height);
  const plotW = width - pad.left - pad.right;
  const plotH = height - pad.top - pad.bottom;
  const most = Math.max(1, ...h.counts);
  ctx.font = kFont;
  ctx.fillStyle = kInk;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(`${title}: runs in each of ${h.counts.length} bins`, 4, 12);
  ctx.strokeStyle = kGrid;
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
  ctx.fillStyle = "#8fb3dc";
  h.counts.forEach((c, i) => {
    const bh = (c / most) * plotH;
    ctx.fillRect(pad.left + i * barW + 0.5, pad.top + plotH - bh, Math.max(1, barW - 1), bh);
  });
  ctx.fillStyle = kInk;
  const fractions = [0, 0.25, 0.5, 0.75, 1];
  const texts = tickTexts(fractions.map((f) => h.from + (h.to - h.from) * f));
  fractions.forEach((f, i) => {
    ctx.textAlign = i === 0 ? "left" : i === fractions.length - 1 ? "right" : "center";
    ctx.fillText(texts[i], pad.left + plotW * f - (i === 0 ? 4 : 0), height - pad.bottom + 12);
  });
  marks.forEach((m, i) => {
    const x = Math.round(pad.left + plotW * m.at) + 0.5;
    ctx.strokeStyle = kColors[1];
    ctx.setLineDash(m.label === "P50" ? [] : [4, 3]);
    ctx.beginPath();
    ctx.moveTo(x, pad.top - 2);
    ctx.lineTo(x, pad.top + plotH);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = "#fff";
    const label = m.label;
    const near = m.at > 0.8;
    const tw = ctx.measureText(label).width + 4;
    const ly = pad.top + 8 + i * 14;
    ctx.fillRect(near ? x - tw - 2 : x + 2, ly - 7, tw, 14);
    ctx.fillStyle = "#8a3208";
    ctx.textAlign = near ? "right" : "left";
    ctx.fillText(label, near ? x - 4 : x + 4, ly);
  });
}

// The sweep's chart as one image: the plot on white, the results named
// below it in their colours.
export function plotImage(plot: uPlot, names: string[]): HTMLCanvasElement {
  const src = plot.ctx.canvas;
  const ratio = src.width / Math.max(1, plot.width);
  const lineH = 16 * ratio;
  const out = document.createElement("canvas");
  out.width = src.width;
  out.height = src.height + Math.ceil(lineH * (names.length + 1));
  const ctx = out.getContext("2d");
  if (!ctx) return src;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, out.width, out.height);
  ctx.drawImage(src, 0, 0);
  ctx.font = `${12 * ratio}px system-ui, sans-serif`;
  ctx.textBaseline = "middle";
  names.forEach((name, i) => {
    const y = src.height + lineH * (i + 1);
    ctx.fillStyle = kColors[i % kColors.length];
    ctx.fillRect(8 * ratio, y - 2 * ratio, 16 * ratio, 4 * ratio);
    ctx.fillStyle = kInk;
    ctx.fillText(name, 30 * ratio, y);
  });
  return out;
}

export function canvasBox(label: string): { box: HTMLElement; canvas: HTMLCanvasElement } {
  const canvas = el("canvas", { role: "img", "aria-label": label });
  return { box: el("div", { class: "st-chart" }, canvas), canvas };
}
