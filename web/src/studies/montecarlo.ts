// The Monte Carlo panel: inputs drawn from distributions, N runs from a
// seed; a histogram of each result with P5, P50 and P95, and the statistics.

import { MAX_VARIED } from "../catalog";
import { button, h, row, savePng, table } from "../dom";
import type { PanelState } from "../state";
import { Canvases, chartBox, drawHistogram, palette, plotImage } from "./charts";
import type { StudyContext } from "./context";
import { cleanText, distributionDefaults } from "./guides";
import { shownName } from "./names";
import { Panel } from "./panel";
import { isObject, member, numberOf, numberText, textOf } from "./raw";
import { RowList, type Row } from "./rows";
import { cannotBeLines, engineering, histogramOf, monteCarloRequest, percentileMarks, readChartAnswer } from "./shape";
import type { Range } from "./names";
import type { Raw } from "./raw";
import { chosenOf, field, nameSelect, resultsPicker, textInput, withFilter, type Field } from "./ui";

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
// and a field for each of the distribution's parameters. Choosing another
// input or distribution sets the parameters from the input's value in the
// case, never from the numbers of the form before.
function varyRow(context: StudyContext, init: VaryInit): VaryControls {
  const { catalog, registry } = context;
  const kinds = h("select", { name: "mc-dist" });
  for (const d of catalog.distributions) {
    const o = h("option", { value: d.name }, d.name);
    o.title = d.usage;
    kinds.append(o);
  }
  kinds.value = init.kind;
  const params = h("div", { class: "st-row st-params" });
  const r: VaryControls = {
    input: field("Input", nameSelect("mc-input", registry.inputs, init.input, "(choose)")),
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
  const paramsOf = () => catalog.distributions.find((d) => d.name === kinds.value)?.params ?? [];
  const setParams = (values: string[]) => {
    r.values = paramsOf().map((n, i) => field(n, textInput(`mc-${n}`, values[i] ?? "", "6em")));
    params.replaceChildren(...r.values.map((f) => f.wrap), from);
  };
  // What the parameters were set from, said beside them.
  const from = h("span", { class: "st-unit st-params-from" });
  const fromCase = () => {
    const key = r.input.control.value;
    const item = registry.inputs.find((i) => i.name === key);
    const value = context.caseValue(key);
    setParams(distributionDefaults(paramsOf(), value, item?.range));
    from.textContent = Number.isFinite(value) ? `set from ${key} = ${cleanText(value)} ${item?.unit ?? ""} in the case` : "";
  };
  kinds.addEventListener("change", fromCase);
  r.input.control.addEventListener("change", fromCase);
  withFilter(r.input, registry.inputs, "the input");
  if (init.params.length) setParams(init.params);
  else fromCase();
  r.parts = [r.input.wrap, r.kind.wrap, params];
  return r;
}

export function monteCarloPanel(context: StudyContext, state: PanelState): HTMLElement {
  const { catalog, registry } = context;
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
  const outputs = resultsPicker("mc-outputs", registry.results, ["cooling_load_1", "cooling_load_total"]);
  panel.control("runs", runs);
  panel.control("seed", seed);
  panel.control("outputs", outputs);
  const rows = new RowList<VaryControls, VaryInit>(
    { max: MAX_VARIED, cls: "st-vary-row", legend: (i) => `Varied input ${i + 1}`, make: (init) => varyRow(context, init) },
    "Add an input",
    { input: "", kind: catalog.distributions[0]?.name ?? "", params: [] },
  );
  rows.append({ input: "waste.3", kind: "uniform", params: [] });
  panel.rows(rows);
  panel.form.append(rows.list, rows.add, h("div", { class: "st-row" }, runs.wrap, seed.wrap), outputs.wrap);

  const charts = h("div", { class: "st-histograms" });
  // The statistics scroll sideways in a narrow panel: a region the keys can
  // reach and scroll, shown once there are statistics.
  const stats = h("div", { class: "st-stats", tabindex: "0", role: "region", "aria-label": "the Monte Carlo's statistics", hidden: "" });
  const canvases = new Canvases();
  panel.output.append(stats, charts);

  const show = (text: string) => {
    const { raw, report } = readChartAnswer(text);
    const results = member(report, "results");
    const histograms = member(raw, "histograms");
    const colours = palette();
    // Two side by side, or one across a narrow panel.
    const across = charts.clientWidth || 760;
    const width = across < 720 ? Math.max(300, across - 8) : Math.min(620, across / 2 - 12);
    const entries = Object.entries(isObject(results) ? results : {});
    // The statistics the report gives each result, in its order.
    const first = entries[0]?.[1];
    const statNames = Object.keys(isObject(first) ? first : {}).filter((k) => k !== "unit");
    const resultOf = (name: string) => registry.results.find((r) => r.name === name);
    // A statistic shown short, to six digits in engineering notation (a
    // count whole), its text as the studio wrote it in its title.
    const statText = (k: string, v: ReturnType<typeof member>) => {
      const value = numberOf(v);
      return value === null ? numberText(v) : k === "runs" ? String(value) : engineering(value, 6);
    };
    const statRows = entries.map(([name, s]) => {
      const item = resultOf(name);
      return row(
        {},
        item ? shownName(item) : name,
        ...statNames.map((k) => {
          const v = member(s, k);
          const attrs = { class: "st-num", "data-result": name, "data-stat": k, "data-value": numberText(v), title: numberText(v) };
          return h("td", attrs, statText(k, v));
        }),
      );
    });
    const drawn: HTMLElement[] = [];
    for (const [name, s] of entries) {
      const hist = histogramOf(member(histograms, name));
      if (!hist) continue;
      const item = resultOf(name);
      const title = `Histogram of ${item ? item.words : name} (${name}, ${textOf(member(s, "unit"))})`;
      const canvas = canvases.of(name, title);
      const marks = percentileMarks(hist, s);
      canvas.setAttribute("aria-label", `${title}: ${marks.map((m) => `${m.label} ${m.text}`).join(", ")}; the statistics table gives the numbers`);
      drawHistogram(canvas, title, hist, marks, width, colours);
      const save = button("Save as PNG", { class: "st-button" }, () =>
        savePng(plotImage(canvas, canvas.clientWidth || width, title, context.caseLines(), [], palette()), `tambro-histogram-${name}.png`),
      );
      drawn.push(h("div", { class: "st-histogram", "data-chart": name }, chartBox(canvas, title), save));
    }
    canvases.keep(entries.map(([name]) => name));
    charts.replaceChildren(...drawn);
    const stopped = member(report, "stopped");
    const notes = Object.entries(isObject(stopped) ? stopped : {}).map(([why, n]) =>
      h("li", { class: "st-bad" }, `${numberOf(n) ?? 0} runs stopped: ${why}`),
    );
    notes.push(...cannotBeNotes(report, (key) => registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase())));
    stats.hidden = false;
    stats.replaceChildren(
      table(
        { class: "st-table" },
        {
          caption: `Statistics of ${numberText(member(report, "runs"))} runs`,
          head: [["result", ...statNames]],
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
          context.currentCase(),
          catalog.distributions,
        ),
      show,
    ),
  );
  return panel.root;
}

// The lines of a Monte Carlo's runs that cannot be, as list items.
function cannotBeNotes(report: Raw, inputOf: (key: string) => { range: Range; unit: string } | undefined): HTMLLIElement[] {
  return cannotBeLines(report, inputOf).map((line) => h("li", line.bad ? { ...line.attrs, class: "st-bad" } : line.attrs, line.text));
}
