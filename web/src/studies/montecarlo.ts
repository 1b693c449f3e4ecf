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
import { NumberField, parameterMeasure, shownNumber, shownText, statisticMeasure, unitShown, type Units } from "./quantities";
import { isObject, member, numberOf, numberText, textOf } from "./raw";
import { RowList, type Row } from "./rows";
import {
  cannotBeLines,
  engineering,
  histogramOf,
  monteCarloRequest,
  percentileMarks,
  readChartAnswer,
  type Histogram,
  type Mark,
} from "./shape";
import type { Range } from "./names";
import type { Raw } from "./raw";
import { chosenOf, field, nameSelect, resultsPicker, textInput, unitField, withFilter, type Field, type UnitField } from "./ui";

export interface VaryControls extends Row {
  input: Field<HTMLSelectElement>;
  kind: Field<HTMLSelectElement>;
  values: UnitField[];
  // Brings the parameters and what is said of them to the units shown.
  unitsChanged(): void;
}

export interface VaryInit {
  input: string;
  kind: string;
  params: string[];
}

// The varied inputs of `rows` as a request sends them: each parameter SI.
export const varySent = (rows: VaryControls[]) =>
  rows.map((r) => ({
    input: r.input.control.value,
    kind: r.kind.control.value,
    params: r.values.map((f) => f.number.sent()),
  }));

// A varied input: its key, its distribution (of those the studio lists)
// and a field for each of the distribution's parameters, in the input's
// unit as shown (a spread as a difference; a logarithm's parameters as in
// SI, which it says). Choosing another input or distribution sets the
// parameters from the input's value in the case, never from the numbers
// of the form before.
export function varyRow(context: StudyContext, init: VaryInit): VaryControls {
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
    unitsChanged: () => {
      for (const f of r.values) {
        f.number.retune();
        f.showUnit();
      }
      say();
    },
    // An error of the parameters as a whole is beside the last of them.
    members: (i) => [
      [`vary[${i}].input`, r.input],
      [`vary[${i}].dist`, r.kind],
      ...r.values.map((f, k): [string, Field<HTMLElement>] => [`vary[${i}].params[${k}]`, f]),
      ...r.values.map((f): [string, Field<HTMLElement>] => [`vary[${i}].params`, f]),
    ],
  };
  const paramsOf = () => catalog.distributions.find((d) => d.name === kinds.value)?.params ?? [];
  const itemOf = () => registry.inputs.find((i) => i.name === r.input.control.value);
  const unit = () => itemOf()?.unit ?? "";
  // The SI texts of the parameters, shown in the units shown.
  const setParams = (values: string[]) => {
    r.values = paramsOf().map((n, i) => {
      const number = new NumberField(textInput(`mc-${n}`, "", "6em"), context.units, unit, parameterMeasure(n));
      number.set(values[i] ?? "");
      return unitField(n, number);
    });
    params.replaceChildren(...r.values.map((f) => f.wrap), from, inSi);
    say();
  };
  // What the parameters were set from, said beside them, and that those
  // of a logarithm are of the SI value.
  const from = h("span", { class: "st-unit st-params-from" });
  const inSi = h("span", { class: "st-unit st-params-si" });
  let setFrom = NaN;
  const say = () => {
    const units = context.units();
    const key = r.input.control.value;
    const shownUnit = unitShown(units, unit());
    const value = shownText(units, unit(), "value", cleanText(setFrom));
    from.textContent = Number.isFinite(setFrom) ? `set from ${key} = ${value} ${shownUnit} in the case` : "";
    const logs = paramsOf().filter((n) => parameterMeasure(n) === "si");
    inSi.textContent =
      logs.length && shownUnit !== unit()
        ? `${logs.join(" and ")} are of the natural log of the value in ${unit()} (SI), whatever the units shown`
        : "";
  };
  const fromCase = () => {
    const item = itemOf();
    setFrom = context.caseValue(r.input.control.value);
    setParams(distributionDefaults(paramsOf(), setFrom, item?.range));
  };
  kinds.addEventListener("change", fromCase);
  r.input.control.addEventListener("change", fromCase);
  withFilter(r.input, registry.inputs, "the input");
  context.named(r.input.control);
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
    const units = context.units();
    const unitOf = (name: string, s: Raw | undefined) => textOf(member(s, "unit")) || (resultOf(name)?.unit ?? "");
    // A statistic shown short in the units shown, to six digits in
    // engineering notation (a count whole), its text in full in its title
    // (the studio's, in SI; its data-value is that always).
    const statText = (k: string, v: ReturnType<typeof member>, unit: string) => {
      const value = numberOf(v);
      if (value === null) return numberText(v);
      return k === "runs" ? String(value) : engineering(shownNumber(units, unit, statisticMeasure(k), value), 6);
    };
    const statRows = entries.map(([name, s]) => {
      const item = resultOf(name);
      const unit = unitOf(name, s);
      return row(
        {},
        item ? shownName(item, unitShown(units, item.unit)) : name,
        ...statNames.map((k) => {
          const v = member(s, k);
          const full = shownText(units, unit, statisticMeasure(k), numberText(v));
          const attrs = { class: "st-num", "data-result": name, "data-stat": k, "data-value": numberText(v), title: full };
          return h("td", attrs, statText(k, v, unit));
        }),
      );
    });
    const drawn: HTMLElement[] = [];
    for (const [name, s] of entries) {
      const hist = histogramOf(member(histograms, name));
      if (!hist) continue;
      const item = resultOf(name);
      const unit = unitOf(name, s);
      const title = `Histogram of ${item ? item.words : name} (${name}, ${unitShown(units, unit)})`;
      const canvas = canvases.of(name, title);
      const shown = histogramShown(hist, percentileMarks(hist, s), unit, units);
      const marks = shown.marks;
      canvas.setAttribute("aria-label", `${title}: ${marks.map((m) => `${m.label} ${m.text}`).join(", ")}; the statistics table gives the numbers`);
      drawHistogram(canvas, title, shown.histogram, marks, width, colours);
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
    notes.push(...cannotBeNotes(report, (key) => rangeShown(registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase()), units)));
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
            vary: varySent(rows.rows),
            outputs: chosenOf(outputs.control),
          },
          context.currentCase(),
          catalog.distributions,
        ),
      show,
    ),
  );
  context.onUnits(() => {
    for (const r of rows.rows) r.unitsChanged();
    panel.redraw();
  });
  return panel.root;
}

// A histogram and its marks in the units shown of `unit`; where each mark
// falls along it is the same.
function histogramShown(h: Histogram, marks: Mark[], unit: string, units: Units): { histogram: Histogram; marks: Mark[] } {
  const value = (v: number) => shownNumber(units, unit, "value", v);
  return {
    histogram: { ...h, from: value(h.from), to: value(h.to) },
    marks: marks.map((m) => ({ ...m, value: value(m.value), text: shownText(units, unit, "value", m.text) })),
  };
}

// An input's range and unit in the units shown.
function rangeShown(item: { range: Range; unit: string } | undefined, units: Units) {
  if (!item) return undefined;
  const end = (v: number | undefined) => (v === undefined ? undefined : Number(shownText(units, item.unit, "value", cleanText(v))));
  return { range: { ...item.range, min: end(item.range.min), max: end(item.range.max) }, unit: unitShown(units, item.unit) };
}

// The lines of a Monte Carlo's runs that cannot be, as list items.
function cannotBeNotes(report: Raw, inputOf: (key: string) => { range: Range; unit: string } | undefined): HTMLLIElement[] {
  return cannotBeLines(report, inputOf).map((line) => h("li", line.bad ? { ...line.attrs, class: "st-bad" } : line.attrs, line.text));
}
