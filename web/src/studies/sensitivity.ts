// The sensitivity panel: each input moved down and up by a percent, a
// tornado of the changes for each result.

import { canvasBox, drawTornado } from "./charts";
import { Panel } from "./panel";
import { listOf, member, parseRaw, textOf } from "./raw";
import { sensitivityRequest, tornadoOf, type Catalog, type CaseValues } from "./shape";
import { button, chosenOf, el, field, picker, resultsPicker, savePng, textInput } from "./ui";

export function sensitivityPanel(catalog: Catalog, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    {
      id: "study-sensitivity",
      title: "Sensitivity",
      path: "/api/sensitivity",
      file: "tambro-sensitivity",
      prefixes: { "--sensitivity": "pct", "--vary": "inputs", "--output": "outputs", "--set": "inputs" },
    },
    currentCase,
  );
  const pct = field("Percent", textInput("sensitivity-pct", "10", "5em"), " (temperatures by half of it, in K)");
  const inputs = picker(
    "Inputs to move",
    "sensitivity-inputs",
    catalog.inputs,
    [],
    " (none chosen: every input)",
  );
  const outputs = resultsPicker("sensitivity-outputs", catalog.results, [
    "cooling_load_1",
    "cooling_load_total",
  ]);
  panel.register("pct", pct);
  panel.register("inputs", inputs);
  panel.register("outputs", outputs);
  panel.form.append(
    el("div", { class: "st-row" }, pct.wrap),
    el("div", { class: "st-row" }, inputs.wrap, outputs.wrap),
  );
  const note = el("p", { class: "st-note" });
  const charts = el("div", { class: "st-tornados" });
  panel.output.append(note, charts);
  const drawn: { canvas: HTMLCanvasElement; name: string }[] = [];

  const controls = () => ({
    pct: pct.control.value,
    inputs: chosenOf(inputs.control),
    outputs: chosenOf(outputs.control),
  });
  panel.runButton("Run sensitivity", () =>
    void panel.run(
      () => {
        note.textContent = "";
        return sensitivityRequest(controls(), currentCase());
      },
      (answer) => {
        const raw = parseRaw(answer.text);
        charts.textContent = "";
        drawn.length = 0;
        const width = Math.max(360, Math.min(900, charts.clientWidth || 760));
        for (const result of listOf(member(raw, "results"))) {
          const t = tornadoOf(result);
          const { box, canvas } = canvasBox(`tornado of ${t.result}`);
          drawTornado(canvas, t, width);
          drawn.push({ canvas, name: t.result });
          const rows = t.bars.map((b) =>
            el(
              "tr",
              {},
              el("th", { scope: "row" }, b.input),
              ...[b.downText, b.upText].map((text, k) =>
                el(
                  "td",
                  {
                    class: "st-num",
                    "data-result": t.result,
                    "data-input": b.input,
                    "data-field": k === 0 ? "low_change" : "high_change",
                    "data-value": text,
                  },
                  text,
                ),
              ),
              el("td", {}, b.error),
            ),
          );
          const table = el(
            "table",
            { class: "st-table" },
            el("caption", {}, `Changes of ${t.result} (${t.unit}) from ${t.baseText}`),
            el(
              "thead",
              {},
              el("tr", {}, ...["input", "moved down", "moved up", ""].map((h) => el("th", { scope: "col" }, h))),
            ),
            el("tbody", {}, ...rows),
          );
          const save = button("Save as PNG", () => savePng(canvas, `tambro-tornado-${t.result}.png`));
          charts.append(
            el(
              "div",
              { class: "st-tornado", "data-chart": t.result },
              box,
              el("details", {}, el("summary", {}, "Table"), table),
              save,
            ),
          );
        }
        const warning = textOf(member(raw, "warning"));
        if (warning) note.textContent = `${note.textContent} ${warning}`.trim();
      },
    ),
  );
  panel.addDownloads(() => panel.answer?.text ?? "");
  return panel.root;
}
