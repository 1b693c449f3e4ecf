// The sweep panel: one input from, to, by step; the chosen results drawn
// against it.

import type uPlot from "uplot";
import { plotImage, sweepPlot } from "./charts";
import { Panel } from "./panel";
import { listOf, member, numberText, parseRaw } from "./raw";
import { sweepChart, sweepRequest, type Catalog, type CaseValues } from "./shape";
import { button, chosenOf, el, field, resultsPicker, nameSelect, savePng, textInput } from "./ui";

export function sweepPanel(catalog: Catalog, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    {
      id: "study-sweep",
      title: "Sweep",
      path: "/api/sweep",
      file: "tambro-sweep",
      prefixes: { "--sweep": "from", "--output": "outputs", "--set": "input" },
      controlOf: (message) => {
        if (!message.startsWith("--sweep")) return "";
        const quoted = /"([^"]*)" is not a number/.exec(message)?.[1];
        for (const [k, f] of [["from", from], ["to", to], ["step", step]] as const) {
          if (quoted !== undefined && f.control.value.trim() === quoted) return k;
        }
        return /STEP/.test(message) ? "step" : /\bTO\b/.test(message) ? "to" : "from";
      },
    },
    currentCase,
  );
  const input = field("Input", nameSelect("sweep-input", catalog.inputs, "B1"));
  const from = field("From", textInput("sweep-from", "4"));
  const to = field("To", textInput("sweep-to", "6"));
  const step = field("Step", textInput("sweep-step", "0.5"));
  const outputs = resultsPicker("sweep-outputs", catalog.results, [
    "cooling_load_1",
    "cooling_load_2",
    "cooling_load_3",
  ]);
  for (const [k, f] of [
    ["input", input],
    ["from", from],
    ["to", to],
    ["step", step],
    ["outputs", outputs],
  ] as const)
    panel.register(k, f);
  panel.form.append(
    el("div", { class: "st-row" }, input.wrap, from.wrap, to.wrap, step.wrap),
    outputs.wrap,
  );

  const unitOf = (name: string) => catalog.results.find((r) => r.name === name)?.unit ?? "";
  let plot: uPlot | null = null;
  let names: string[] = [];
  const chartHost = el("div", { class: "st-chart st-sweep-chart" });
  const notes = el("ul", { class: "st-notes" });
  panel.output.append(chartHost, notes);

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
      (answer) => {
        const raw = parseRaw(answer.text);
        const chart = sweepChart(raw, unitOf);
        const xTexts = listOf(member(raw, "x")).map(numberText);
        plot?.destroy();
        chartHost.textContent = "";
        plot = sweepPlot(chartHost, chart, xTexts);
        names = chart.series.map((s) => `${s.name} (${s.unit})`);
        chartHost.setAttribute("data-runs", String(chart.x.length));
        notes.textContent = "";
        const warning = member(raw, "warning");
        if (typeof warning === "string") notes.append(el("li", {}, warning));
        const stopped = chart.errors.map((e, i) => [e, xTexts[i]]).filter(([e]) => e);
        if (stopped.length) {
          notes.append(
            el("li", { class: "st-bad" }, `${stopped.length} of ${chart.x.length} runs stopped (gaps in the lines):`),
          );
          for (const [e, x] of stopped.slice(0, 8))
            notes.append(el("li", { "data-stopped": x }, `${chart.input} = ${x}: ${e}`));
          if (stopped.length > 8) notes.append(el("li", {}, `and ${stopped.length - 8} more`));
        }
      },
    ),
  );
  panel.downloads.append(
    button("Save chart as PNG", () => {
      if (plot) savePng(plotImage(plot, names), "tambro-sweep.png");
    }),
  );
  panel.addDownloads(() => panel.answer?.text ?? "");
  return panel.root;
}
