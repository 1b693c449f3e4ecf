// The Monte Carlo panel: inputs drawn from distributions, N runs from a
// seed; a histogram of each result with P5, P50 and P95, and the statistics.

import { DIST_PARAMS, MAX_VARIED, MONTE_CARLO_STATS, type DistKind } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import type { PanelState } from "../state";
import { Canvases, chartBox, drawHistogram, palette } from "./charts";
import { Panel } from "./panel";
import { isObject, member, numberOf, numberText, parseRaw, textOf } from "./raw";
import { RowList, type Row } from "./rows";
import { cutReport, histogramOf, monteCarloRequest, percentileMarks, type Catalog, type CaseValues } from "./shape";
import { chosenOf, field, nameSelect, resultsPicker, textInput, type Field } from "./ui";

interface VaryControls extends Row {
  input: Field<HTMLSelectElement>;
  kind: Field<HTMLSelectElement>;
  values: Field<HTMLInputElement>[];
}

interface VaryInit {
  input: string;
  kind: DistKind;
  params: string[];
}

function varyRow(catalog: Catalog, init: VaryInit): VaryControls {
  const kinds = h("select", { name: "mc-dist" });
  for (const k of Object.keys(DIST_PARAMS)) kinds.append(h("option", { value: k }, k));
  kinds.value = init.kind;
  const params = h("div", { class: "st-row st-params" });
  const r: VaryControls = {
    input: field("Input", nameSelect("mc-input", catalog.inputs, init.input, "(choose)")),
    kind: field("Distribution", kinds),
    values: [],
    parts: [],
    // A distribution's error is beside its last value.
    members: (i) => [
      [`vary[${i}].input`, r.input],
      [`vary[${i}].dist`, r.values[r.values.length - 1] ?? r.kind],
    ],
  };
  const setParams = (values: string[]) => {
    const names = DIST_PARAMS[kinds.value as DistKind] ?? [];
    r.values = names.map((n, i) => field(n, textInput(`mc-${n}`, values[i] ?? "", "6em")));
    params.replaceChildren(...r.values.map((f) => f.wrap));
  };
  kinds.addEventListener("change", () => setParams(r.values.map((f) => f.control.value)));
  setParams(init.params);
  r.parts = [r.input.wrap, r.kind.wrap, params];
  return r;
}

export function monteCarloPanel(catalog: Catalog, state: PanelState, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    {
      id: "study-monte-carlo",
      title: "Monte Carlo",
      study: "monte-carlo",
      path: "/api/monte-carlo",
      query: "?format=chart",
      file: "tambro-monte-carlo",
      jsonOf: cutReport,
    },
    state,
    currentCase,
  );
  const runs = field("Runs", textInput("mc-runs", "1000", "8em"));
  const seed = field("Seed", textInput("mc-seed", "1", "6em"));
  const outputs = resultsPicker("mc-outputs", catalog.results, ["cooling_load_1", "cooling_load_total"]);
  panel.control("runs", runs);
  panel.control("seed", seed);
  panel.control("outputs", outputs);
  const rows = new RowList<VaryControls, VaryInit>(
    { max: MAX_VARIED, cls: "st-vary-row", legend: (i) => `Varied input ${i + 1}`, make: (init) => varyRow(catalog, init) },
    "Add an input",
    { input: "", kind: "uniform", params: [] },
  );
  rows.append({ input: "waste.3", kind: "uniform", params: ["53", "63"] });
  panel.rows(rows);
  panel.form.append(rows.list, rows.add, h("div", { class: "st-row" }, runs.wrap, seed.wrap), outputs.wrap);

  const charts = h("div", { class: "st-histograms" });
  const stats = h("div", { class: "st-stats" });
  const canvases = new Canvases();
  panel.output.append(stats, charts);

  const show = (text: string) => {
    const raw = parseRaw(text);
    const report = member(raw, "report");
    const results = member(report, "results");
    const histograms = member(raw, "histograms");
    const colours = palette();
    const width = Math.max(340, Math.min(620, (charts.clientWidth || 760) / 2 - 12));
    const entries = Object.entries(isObject(results) ? results : {});
    const statRows = entries.map(([name, s]) =>
      row(
        {},
        name,
        ...MONTE_CARLO_STATS.map((k) => {
          const v = member(s, k);
          const attrs = { class: "st-num", "data-result": name, "data-stat": k, "data-value": numberText(v) };
          return h("td", attrs, numberText(v));
        }),
        textOf(member(s, "unit")),
      ),
    );
    const drawn: HTMLElement[] = [];
    for (const [name, s] of entries) {
      const hist = histogramOf(member(histograms, name));
      if (!hist) continue;
      const canvas = canvases.of(name, `histogram of ${name}`);
      drawHistogram(canvas, `${name} (${textOf(member(s, "unit"))})`, hist, percentileMarks(hist, s), width, colours);
      const save = button("Save as PNG", { class: "st-button" }, () => savePng(canvas, `tambro-histogram-${name}.png`));
      drawn.push(h("div", { class: "st-histogram", "data-chart": name }, chartBox(canvas), save));
    }
    canvases.keep(entries.map(([name]) => name));
    charts.replaceChildren(...drawn);
    const stopped = member(report, "stopped");
    const notes = Object.entries(isObject(stopped) ? stopped : {}).map(([why, n]) =>
      h("li", { class: "st-bad" }, `${numberOf(n) ?? 0} runs stopped: ${why}`),
    );
    stats.replaceChildren(
      table(
        { class: "st-table" },
        {
          caption: `Statistics of ${numberText(member(report, "runs"))} runs`,
          head: [["result", ...MONTE_CARLO_STATS, "unit"]],
          rows: statRows,
        },
      ),
      h("ul", { class: "st-notes" }, ...notes),
    );
  };

  panel.runButton("Run Monte Carlo", () =>
    void panel.run(
      () =>
        monteCarloRequest(
          {
            runs: runs.control.value,
            seed: seed.control.value,
            vary: rows.rows.map((r) => ({
              input: r.input.control.value,
              kind: r.kind.control.value as DistKind,
              params: r.values.map((f) => f.control.value),
            })),
            outputs: chosenOf(outputs.control),
          },
          currentCase(),
        ),
      show,
    ),
  );
  return panel.root;
}
