// The sensitivity panel: each input moved down and up by a percent, a
// tornado of the changes for each result.

import { SENSITIVITY_PCT_NOTE, type Catalog } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import type { PanelState } from "../state";
import { Canvases, chartBox, drawTornado, palette } from "./charts";
import { Panel } from "./panel";
import { listOf, member, textOf } from "./raw";
import { readChartAnswer, sensitivityRequest, tornadoOf, type CaseValues, type Tornado } from "./shape";
import { chosenOf, field, picker, resultsPicker, textInput } from "./ui";

// The tornado's numbers as a table: each input's change moved down and up.
function tornadoTable(t: Tornado): HTMLTableElement {
  const rows = t.bars.map((b) =>
    row(
      {},
      b.input,
      ...[b.downText, b.upText].map((text, k) =>
        h(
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
      b.error,
    ),
  );
  return table(
    { class: "st-table" },
    {
      caption: `Changes of ${t.result} (${t.unit}) from ${t.baseText}`,
      head: [["input", "moved down", "moved up", ""]],
      rows,
    },
  );
}

export function sensitivityPanel(catalog: Catalog, state: PanelState, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    {
      id: "study-sensitivity",
      title: "Sensitivity",
      path: "/api/sensitivity",
      file: "tambro-sensitivity",
      formsOf: (text) => {
        const a = readChartAnswer(text);
        return { csv: a.csv, json: a.json };
      },
    },
    state,
  );
  const pct = field("Percent", textInput("sensitivity-pct", "10", "5em"), SENSITIVITY_PCT_NOTE);
  const inputs = picker("Inputs to move", "sensitivity-inputs", catalog.inputs, [], " (none chosen: every input)");
  const outputs = resultsPicker("sensitivity-outputs", catalog.results, ["cooling_load_1", "cooling_load_total"]);
  panel.control("pct", pct);
  panel.control("vary", inputs);
  panel.control("outputs", outputs);
  panel.form.append(h("div", { class: "st-row" }, pct.wrap), h("div", { class: "st-row" }, inputs.wrap, outputs.wrap));
  const note = h("p", { class: "st-note" });
  const charts = h("div", { class: "st-tornados" });
  const canvases = new Canvases();
  panel.output.append(note, charts);

  const show = (text: string) => {
    const raw = readChartAnswer(text).report;
    const colours = palette();
    const width = Math.max(360, Math.min(900, charts.clientWidth || 760));
    const tornados = listOf(member(raw, "results")).map(tornadoOf);
    canvases.keep(tornados.map((t) => t.result));
    charts.replaceChildren(
      ...tornados.map((t) => {
        const canvas = canvases.of(t.result, `tornado of ${t.result}`);
        drawTornado(canvas, t, width, colours);
        const save = button("Save as PNG", { class: "st-button" }, () =>
          savePng(canvas, `tambro-tornado-${t.result}.png`),
        );
        return h(
          "div",
          { class: "st-tornado", "data-chart": t.result },
          chartBox(canvas),
          h("details", {}, h("summary", {}, "Table"), tornadoTable(t)),
          save,
        );
      }),
    );
    note.textContent = textOf(member(raw, "warning"));
  };

  panel.runButton("Run sensitivity", () =>
    void panel.run(() => {
      note.textContent = "";
      return sensitivityRequest(
        { pct: pct.control.value, inputs: chosenOf(inputs.control), outputs: chosenOf(outputs.control) },
        currentCase(),
      );
    }, show),
  );
  return panel.root;
}
