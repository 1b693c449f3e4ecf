// The sensitivity panel: each input moved down and up by a percent, a
// tornado of the changes for each result.

import { SENSITIVITY_PCT_NOTE } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import { plainText } from "../numbers";
import type { PanelState } from "../state";
import { Canvases, chartBox, drawTornado, palette, plotImage } from "./charts";
import type { StudyContext } from "./context";
import { kDrawnChange, movesIt } from "./guides";
import { Panel } from "./panel";
import { figureText, tornadoShown, type Units } from "./quantities";
import { listOf, member, textOf } from "./raw";
import { readChartAnswer, sensitivityRequest, tornadoOf, type Tornado } from "./shape";
import { chosenOf, field, picker, resultsPicker, textInput } from "./ui";

// The tornado's numbers as a table: each input's change moved down and up,
// and whether it is drawn; shown as `shown` has them (in the units shown),
// each with the SI text of `t` in its data-value.
function tornadoTable(
  t: Tornado,
  shown: Tornado,
  drawn: Set<string>,
  nameOf: (key: string) => string,
  units: Units,
): HTMLTableElement {
  const inSi = new Map(t.bars.map((b) => [b.input, b]));
  const rows = shown.bars.map((b) =>
    row(
      drawn.has(b.input) ? {} : { "data-drawn": "false" },
      nameOf(b.input),
      ...[b.downText, b.upText].map((text, k) =>
        h(
          "td",
          {
            class: "st-num",
            "data-result": t.result,
            "data-input": b.input,
            "data-field": k === 0 ? "low_change" : "high_change",
            "data-value": (k === 0 ? inSi.get(b.input)?.downText : inSi.get(b.input)?.upText) ?? "",
          },
          figureText(units, text),
        ),
      ),
      b.error || (drawn.has(b.input) ? "" : `less than ${kDrawnChange * 100} %: not drawn`),
    ),
  );
  return table(
    { class: "st-table" },
    {
      caption: `Changes of ${t.title} (${t.result}, ${shown.unit}) from ${plainText(shown.baseText)}`,
      head: [["input", "moved down", "moved up", ""]],
      rows,
    },
  );
}

export function sensitivityPanel(context: StudyContext, state: PanelState): HTMLElement {
  const { registry } = context;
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
  const inputs = picker("Inputs to move", "sensitivity-inputs", registry.inputs, [], " (none chosen: every input)");
  const outputs = resultsPicker("sensitivity-outputs", registry.results, ["cooling_load_1", "cooling_load_total"]);
  const inputOf = (key: string) => registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase());
  const resultOf = (name: string) => registry.results.find((r) => r.name === name);
  // An input on a tornado: its words and key, without the unit of its own.
  const nameOf = (key: string) => {
    const item = inputOf(key);
    return item ? `${item.words} (${item.name})` : key;
  };
  panel.control("pct", pct);
  panel.control("vary", inputs);
  panel.control("outputs", outputs);
  panel.form.append(h("div", { class: "st-row" }, pct.wrap), h("div", { class: "st-row" }, inputs.wrap, outputs.wrap));
  const note = h("p", { class: "st-note" });
  const charts = h("div", { class: "st-tornados" });
  const canvases = new Canvases();
  panel.output.append(note, charts);

  // The percent of the answer shown.
  let movedBy = "";
  const show = (text: string) => {
    const raw = readChartAnswer(text).report;
    const colours = palette();
    const width = Math.max(360, Math.min(900, charts.clientWidth || 760));
    const tornados = listOf(member(raw, "results")).map((r) => {
      const t = tornadoOf(r);
      const item = resultOf(t.result);
      return { ...t, title: item ? item.words : t.result };
    });
    canvases.keep(tornados.map((t) => t.result));
    // A table opened stays open when the tornados are drawn again.
    const opened = new Set(
      Array.from(charts.querySelectorAll(".st-tornado"))
        .filter((el) => el.querySelector("details")?.open)
        .map((el) => el.getAttribute("data-chart")),
    );
    charts.replaceChildren(
      ...tornados.map((t) => {
        // What is drawn is judged in SI (a base's offset is no change);
        // it is drawn in the units shown.
        const largest = Math.max(0, ...t.bars.filter((b) => !b.error).map((b) => Math.max(Math.abs(b.down), Math.abs(b.up))));
        const drawn = new Set(t.bars.filter((b) => movesIt(b, t.base, largest)).map((b) => b.input));
        const shown = tornadoShown(t, context.units());
        const drawnBars = shown.bars.filter((b) => drawn.has(b.input));
        const left = t.bars.length - drawnBars.length;
        const title = `Tornado of ${t.title} (${t.result}, ${shown.unit})`;
        const canvas = canvases.of(t.result, title);
        canvas.setAttribute(
          "aria-label",
          `${title}: ${drawnBars.length} inputs drawn${left ? `, ${left} not drawn` : ""}; the table below gives every change`,
        );
        drawTornado(canvas, { ...shown, bars: drawnBars }, width, colours, nameOf);
        const leftNote = left
          ? `${left} input${left === 1 ? " moves" : "s move"} it less than ${kDrawnChange * 100} %: not drawn.`
          : "";
        const save = button("Save as PNG", { class: "st-button" }, () =>
          savePng(plotImage(canvas, canvas.clientWidth || width, title, context.caseLines(), [], palette()), `tambro-tornado-${t.result}.png`),
        );
        return h(
          "div",
          { class: "st-tornado", "data-chart": t.result, "data-drawn": String(drawnBars.length), "data-left": String(left) },
          chartBox(canvas, `${title}, each input moved by ${movedBy} %${SENSITIVITY_PCT_NOTE}${leftNote ? `. ${leftNote}` : ""}`),
          h("p", { class: "st-note st-left" }, leftNote),
          h("details", opened.has(t.result) ? { open: "" } : {}, h("summary", {}, "Table"), tornadoTable(t, shown, drawn, nameOf, context.units())),
          save,
        );
      }),
    );
    note.textContent = textOf(member(raw, "warning"));
  };

  panel.runButton("Run sensitivity", () =>
    void panel.run(() => {
      note.textContent = "";
      movedBy = pct.control.value;
      return sensitivityRequest(
        { pct: pct.control.value, inputs: chosenOf(inputs.control), outputs: chosenOf(outputs.control) },
        context.currentCase(),
      );
    }, show),
  );
  context.onUnits(() => panel.redraw());
  context.onFigures(() => panel.redraw());
  return panel.root;
}
