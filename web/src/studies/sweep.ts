// The sweep panel: one input from, to, by step; the chosen results drawn
// against it.

import { h, savePng } from "../dom";
import type { PanelState } from "../state";
import { SweepPlot } from "./charts";
import { Panel } from "./panel";
import { listOf, member, numberText, parseRaw } from "./raw";
import { sweepChart, sweepRequest, type Catalog, type CaseValues } from "./shape";
import { chosenOf, field, nameSelect, resultsPicker, textInput } from "./ui";

export function sweepPanel(catalog: Catalog, state: PanelState, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    { id: "study-sweep", title: "Sweep", study: "sweep", path: "/api/sweep", file: "tambro-sweep" },
    state,
    currentCase,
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
  panel.form.append(h("div", { class: "st-row" }, input.wrap, from.wrap, to.wrap, step.wrap), outputs.wrap);

  const unitOf = (name: string) => catalog.results.find((r) => r.name === name)?.unit ?? "";
  const chartHost = h("div", { class: "st-chart st-sweep-chart" });
  const plot = new SweepPlot(chartHost);
  const notes = h("ul", { class: "st-notes" });
  panel.output.append(chartHost, notes);

  const show = (text: string) => {
    const raw = parseRaw(text);
    const chart = sweepChart(raw, unitOf);
    const xTexts = listOf(member(raw, "x")).map(numberText);
    plot.show(chart, xTexts);
    chartHost.setAttribute("data-runs", String(chart.x.length));
    const lines: HTMLElement[] = [];
    const warning = member(raw, "warning");
    if (typeof warning === "string") lines.push(h("li", {}, warning));
    const stopped = chart.errors.map((e, i) => [e, xTexts[i]]).filter(([e]) => e);
    if (stopped.length) {
      lines.push(h("li", { class: "st-bad" }, `${stopped.length} of ${chart.x.length} runs stopped (gaps in the lines):`));
      for (const [e, x] of stopped.slice(0, 8)) lines.push(h("li", { "data-stopped": x }, `${chart.input} = ${x}: ${e}`));
      if (stopped.length > 8) lines.push(h("li", {}, `and ${stopped.length - 8} more`));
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
