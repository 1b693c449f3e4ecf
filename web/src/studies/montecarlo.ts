// The Monte Carlo panel: inputs drawn from distributions, N runs from a
// seed; a histogram of each result with P5, P50 and P95, and the statistics.

import { MAX_VARIED, type Catalog } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import type { PanelState } from "../state";
import { Canvases, chartBox, drawHistogram, palette } from "./charts";
import { Panel } from "./panel";
import { isObject, member, numberOf, numberText, textOf } from "./raw";
import { RowList, type Row } from "./rows";
import { histogramOf, monteCarloRequest, percentileMarks, readChartAnswer, type CaseValues } from "./shape";
import { chosenOf, field, nameSelect, resultsPicker, textInput, type Field } from "./ui";

interface VaryControls extends Row {
  input: Field<HTMLSelectElement>;
  kind: Field<HTMLSelectElement>;
  values: Field<HTMLInputElement>[];
}

interface VaryInit {
  input: string;
  kind: string;
  params: string[];
}

// A varied input: its key, its distribution (of those the studio lists)
// and a field for each of the distribution's parameters.
function varyRow(catalog: Catalog, init: VaryInit): VaryControls {
  const kinds = h("select", { name: "mc-dist" });
  for (const d of catalog.distributions) {
    const o = h("option", { value: d.name }, d.name);
    o.title = d.usage;
    kinds.append(o);
  }
  kinds.value = init.kind;
  const params = h("div", { class: "st-row st-params" });
  const r: VaryControls = {
    input: field("Input", nameSelect("mc-input", catalog.inputs, init.input, "(choose)")),
    kind: field("Distribution", kinds),
    values: [],
    parts: [],
    // An error of the parameters as a whole is beside the last of them.
    members: (i) => [
      [`vary[${i}].input`, r.input],
      [`vary[${i}].dist`, r.kind],
      ...r.values.map((f, k): [string, Field<HTMLElement>] => [`vary[${i}].params[${k}]`, f]),
      ...r.values.map((f): [string, Field<HTMLElement>] => [`vary[${i}].params`, f]),
    ],
  };
  const setParams = (values: string[]) => {
    const names = catalog.distributions.find((d) => d.name === kinds.value)?.params ?? [];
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
      path: "/api/monte-carlo",
      file: "tambro-monte-carlo",
      formsOf: (text) => {
        const a = readChartAnswer(text);
        return { csv: a.csv, json: a.json };
      },
    },
    state,
  );
  const limits = catalog.limits;
  const runs = field(
    "Runs",
    textInput("mc-runs", "1000", "8em"),
    limits ? ` (at most ${limits.monteCarloRuns.toLocaleString("en-US")}; over ${limits.runsAtOnce.toLocaleString("en-US")} a job)` : "",
  );
  const seed = field("Seed", textInput("mc-seed", "1", "6em"));
  const outputs = resultsPicker("mc-outputs", catalog.results, ["cooling_load_1", "cooling_load_total"]);
  panel.control("runs", runs);
  panel.control("seed", seed);
  panel.control("outputs", outputs);
  const rows = new RowList<VaryControls, VaryInit>(
    { max: MAX_VARIED, cls: "st-vary-row", legend: (i) => `Varied input ${i + 1}`, make: (init) => varyRow(catalog, init) },
    "Add an input",
    { input: "", kind: catalog.distributions[0]?.name ?? "", params: [] },
  );
  rows.append({ input: "waste.3", kind: "uniform", params: ["53", "63"] });
  panel.rows(rows);
  panel.form.append(rows.list, rows.add, h("div", { class: "st-row" }, runs.wrap, seed.wrap), outputs.wrap);

  const charts = h("div", { class: "st-histograms" });
  const stats = h("div", { class: "st-stats" });
  const canvases = new Canvases();
  panel.output.append(stats, charts);

  const show = (text: string) => {
    const { raw, report } = readChartAnswer(text);
    const results = member(report, "results");
    const histograms = member(raw, "histograms");
    const colours = palette();
    const width = Math.max(340, Math.min(620, (charts.clientWidth || 760) / 2 - 12));
    const entries = Object.entries(isObject(results) ? results : {});
    // The statistics the report gives each result, in its order.
    const first = entries[0]?.[1];
    const statNames = Object.keys(isObject(first) ? first : {}).filter((k) => k !== "unit");
    const statRows = entries.map(([name, s]) =>
      row(
        {},
        name,
        ...statNames.map((k) => {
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
          head: [["result", ...statNames, "unit"]],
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
              kind: r.kind.control.value,
              params: r.values.map((f) => f.control.value),
            })),
            outputs: chosenOf(outputs.control),
          },
          currentCase(),
          catalog.distributions,
        ),
      show,
    ),
  );
  return panel.root;
}
