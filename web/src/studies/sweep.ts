// The sweep panel: one input from, to, by step; the chosen results drawn
// against it. The studio answers with the runs a chart draws (a long
// sweep's thinned to each group's ends, extremes and first stopped run);
// the downloads hold every run.

import { unitOf, type Catalog } from "../catalog";
import { h, savePng } from "../dom";
import { parseRawJson } from "../raw_json";
import type { PanelState } from "../state";
import { SweepPlot } from "./charts";
import { Panel } from "./panel";
import { listOf, member, numberOf, numberText, type Raw } from "./raw";
import { sweepChart, sweepRequest, type CaseValues } from "./shape";
import { chosenOf, field, nameSelect, resultsPicker, textInput } from "./ui";

// A sweep's answer for a chart: all its runs, those it holds, how many
// stopped, and the sweep of the runs held (`sweepJson` its bytes).
export interface SweepChartAnswer {
  runs: number;
  shown: number;
  stopped: number;
  sweep: Raw;
  sweepJson: string;
}

export function readSweepChart(text: string): SweepChartAnswer {
  const spans = new Map<string, [number, number]>();
  const raw = parseRawJson(text, spans);
  const at = spans.get("sweep");
  const runs = numberOf(member(raw, "runs"));
  const shown = numberOf(member(raw, "shown"));
  if (!at || runs === null || shown === null) throw new Error("the studio's answer holds no sweep");
  return {
    runs,
    shown,
    stopped: numberOf(member(raw, "stopped")) ?? 0,
    sweep: member(raw, "sweep") ?? null,
    sweepJson: text.slice(at[0], at[1]),
  };
}

export function sweepPanel(catalog: Catalog, state: PanelState, currentCase: () => CaseValues): HTMLElement {
  // The answer read once for its forms and its chart.
  let read: { text: string; answer: SweepChartAnswer } | null = null;
  const answerOf = (text: string) => {
    if (read?.text !== text) read = { text, answer: readSweepChart(text) };
    return read.answer;
  };
  const panel = new Panel(
    {
      id: "study-sweep",
      title: "Sweep",
      path: "/api/sweep",
      file: "tambro-sweep",
      // The sweep held is the JSON of the sweep when it holds every run.
      formsOf: (text) => {
        const a = answerOf(text);
        return a.shown === a.runs ? { json: a.sweepJson } : {};
      },
    },
    state,
  );
  const input = field("Input", nameSelect("sweep-input", catalog.inputs, "B1"));
  const from = field("From", textInput("sweep-from", "4"));
  const to = field("To", textInput("sweep-to", "6"));
  const step = field("Step", textInput("sweep-step", "0.5"));
  const outputs = resultsPicker("sweep-outputs", catalog.results, ["cooling_load_1", "cooling_load_2", "cooling_load_3"]);
  for (const [member, f] of [
    ["input", input],
    ["from", from],
    ["to", to],
    ["step", step],
    ["outputs", outputs],
  ] as const)
    panel.control(member, f);
  const limits = catalog.limits;
  const note = limits
    ? h(
        "p",
        { class: "st-note" },
        `At most ${limits.sweepRuns.toLocaleString("en-US")} runs; more than ` +
          `${limits.runsAtOnce.toLocaleString("en-US")} run as a job, with its progress.`,
      )
    : null;
  panel.form.append(h("div", { class: "st-row" }, input.wrap, from.wrap, to.wrap, step.wrap), outputs.wrap);
  if (note) panel.form.append(note);

  const chartHost = h("div", { class: "st-chart st-sweep-chart" });
  const plot = new SweepPlot(chartHost);
  const notes = h("ul", { class: "st-notes" });
  panel.output.append(chartHost, notes);

  const show = (text: string) => {
    const answer = answerOf(text);
    read = null;
    const raw = answer.sweep;
    const chart = sweepChart(raw, (name) => unitOf(catalog, name));
    const xTexts = listOf(member(raw, "x")).map(numberText);
    plot.show(chart, xTexts);
    chartHost.setAttribute("data-runs", String(answer.runs));
    chartHost.setAttribute("data-shown", String(answer.shown));
    const thinned = answer.shown < answer.runs;
    for (const form of ["csv", "json"] as const) {
      const name = form.toUpperCase();
      panel.describeDownload(
        form,
        thinned ? `Download ${name} (all ${answer.runs} runs)` : `Download ${name}`,
        thinned ? `The chart draws ${answer.shown} of the ${answer.runs} runs: this asks the studio for all of them` : "",
      );
    }
    const lines: HTMLElement[] = [];
    if (thinned) {
      lines.push(
        h("li", {}, `The chart draws ${answer.shown} of the ${answer.runs} runs: each group's ends, extremes and first stopped run.`),
      );
    }
    const warning = member(raw, "warning");
    if (typeof warning === "string") lines.push(h("li", {}, warning));
    const stopped = chart.errors.map((e, i) => [e, xTexts[i]]).filter(([e]) => e);
    if (answer.stopped > 0) {
      lines.push(h("li", { class: "st-bad" }, `${answer.stopped} of ${answer.runs} runs stopped (gaps in the lines):`));
      for (const [e, x] of stopped.slice(0, 8)) lines.push(h("li", { "data-stopped": x }, `${chart.input} = ${x}: ${e}`));
      if (answer.stopped > Math.min(8, stopped.length)) {
        lines.push(h("li", {}, `and ${answer.stopped - Math.min(8, stopped.length)} more`));
      }
    }
    notes.replaceChildren(...lines);
  };

  panel.runButton("Run sweep", () =>
    void panel.run(
      () =>
        sweepRequest(
          {
            input: input.control.value,
            from: from.control.value,
            to: to.control.value,
            step: step.control.value,
            outputs: chosenOf(outputs.control),
          },
          currentCase(),
        ),
      show,
    ),
  );
  panel.downloadButton("Save chart as PNG", () => {
    const image = plot.image();
    if (image) savePng(image, "tambro-sweep.png");
  });
  return panel.root;
}
