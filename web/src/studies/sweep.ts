// The sweep panel: one input from, to, by step; the chosen results drawn
// against it. The studio answers with the runs a chart draws (a long
// sweep's thinned to each group's ends, extremes and first stopped run);
// the downloads hold every run.

import { unitOf } from "../catalog";
import { h, row, savePng, table } from "../dom";
import { parseRawJson } from "../raw_json";
import type { PanelState } from "../state";
import { SweepPlot } from "./charts";
import type { StudyContext } from "./context";
import { sweepRuns } from "./guides";
import { axisTitle, shownName } from "./names";
import { Panel } from "./panel";
import { figureText, NumberField, sweepShown, unitShown, type Units } from "./quantities";
import { listOf, member, numberOf, numberText, type Raw } from "./raw";
import { overlaid, sweepChart, sweepRequest, type SweepChart, type SweepSeries } from "./shape";
import { chosenOf, field, nameSelect, resultsPicker, textInput, uid, unitField, withFilter } from "./ui";

// A sweep's answer for a chart: all its runs, those it holds, how many
// stopped, and the sweep of the runs held (`sweepJson` its bytes).
export interface SweepChartAnswer {
  runs: number;
  shown: number;
  stopped: number;
  // The runs in all that gave a result that cannot be (null: not said),
  // and the mark of each run shown.
  impossibleRuns: number | null;
  impossible: Raw;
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
    impossibleRuns: numberOf(member(raw, "impossible_runs")),
    impossible: member(raw, "impossible") ?? null,
    sweep: member(raw, "sweep") ?? null,
    sweepJson: text.slice(at[0], at[1]),
  };
}

// The most runs the table beside a sweep's chart lists; the downloads hold
// them all.
const kTableRuns = 2000;

export function sweepPanel(context: StudyContext, state: PanelState): HTMLElement {
  const { catalog, registry } = context;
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
  const itemOf = (key: string) => registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase());
  const input = field("Input", nameSelect("sweep-input", registry.inputs, "B1"));
  withFilter(input, registry.inputs, "the input");
  // From, to and step in the unit of the input chosen, the step a
  // difference.
  const inputUnit = () => itemOf(input.control.value)?.unit ?? "";
  const numberOfSweep = (name: string, value: string, measure: "value" | "difference" = "value") =>
    new NumberField(textInput(name, value), context.units, inputUnit, measure);
  const from = unitField("From", numberOfSweep("sweep-from", "4"));
  const to = unitField("To", numberOfSweep("sweep-to", "6"));
  const step = unitField("Step", numberOfSweep("sweep-step", "0.5", "difference"));
  const ends = [from, to, step];
  input.control.addEventListener("change", () => ends.forEach((f) => f.showUnit()));
  const outputs = resultsPicker("sweep-outputs", registry.results, ["cooling_load_1", "cooling_load_2", "cooling_load_3"]);
  for (const [member, f] of [
    ["input", input],
    ["from", from],
    ["to", to],
    ["step", step],
    ["outputs", outputs],
  ] as const)
    panel.control(member, f);
  const limits = catalog.limits;
  const atOnce = limits?.runsAtOnce ?? 100000;
  const note = limits
    ? h(
        "p",
        { class: "st-note" },
        `At most ${limits.sweepRuns.toLocaleString("en-US")} runs; more than ` +
          `${limits.runsAtOnce.toLocaleString("en-US")} are asked about first and run as a job, with its progress.`,
      )
    : null;
  const overlay = h("input", { type: "checkbox", name: "sweep-others" });
  const overlayLabel = h(
    "label",
    { class: "st-check" },
    overlay,
    " Draw the baseline and the scenarios beside the case (one sweep each)",
  );
  panel.form.append(
    h("div", { class: "st-row" }, input.wrap, from.wrap, to.wrap, step.wrap),
    outputs.wrap,
    overlayLabel,
  );
  if (note) panel.form.append(note);

  const chartHost = h("div", { class: "st-chart st-sweep-chart", role: "img" });
  const caption = h("figcaption", {});
  const figure = h("figure", { class: "st-figure st-sweep-figure" }, chartHost, caption);
  const tableBox = h("div", { class: "st-sweep-table", tabindex: "0", role: "region", "aria-label": "the sweep's values" });
  const plot = new SweepPlot(chartHost);
  const notes = h("ul", { class: "st-notes" });
  // Nothing of the chart and its table stands in the panel before a sweep.
  const view = h("div", { class: "st-sweep-view", hidden: "" }, figure, tableBox);
  panel.output.append(view, notes);

  const resultOf = (name: string) => registry.results.find((r) => r.name === name);
  // A line named in words, by its unit as shown.
  const seriesName = (sv: SweepSeries) => {
    const r = resultOf(sv.name);
    const named = r ? shownName(r, sv.unit) : `${sv.name} (${sv.unit})`;
    return sv.of ? `${named}, ${sv.of}` : named;
  };
  // The answers shown: the case's, and the other cases' drawn beside it.
  let others: { of: string; chart: SweepChart }[] = [];
  const otherNotes: HTMLElement[] = [];

  const show = (text: string) => {
    const answer = answerOf(text);
    const raw = answer.sweep;
    const own = sweepChart(raw, (name) => unitOf(catalog, name), "", answer.impossible);
    const units = context.units();
    const x = itemOf(own.input);
    const xUnit = x?.unit ?? "";
    const si = { chart: overlaid(own, others), xTexts: listOf(member(raw, "x")).map(numberText) };
    const { chart, xTexts } = sweepShown(si.chart, si.xTexts, xUnit, units);
    const xName = x ? shownName(x, unitShown(units, xUnit)) : own.input;
    const resultsText = [...new Set(own.series.map((sv) => resultOf(sv.name)?.words ?? sv.name))].join(", ");
    const title = `Sweep of ${xName}: ${resultsText}`;
    view.hidden = false;
    plot.show(chart, xTexts, {
      x: xName,
      series: seriesName,
      axis: (unit, series) => axisTitle(series.map((sv) => ({ words: resultOf(sv.name)?.words ?? sv.name, name: sv.name })), unit),
      title,
    });
    chartHost.setAttribute("aria-label", `${title}, ${answer.shown} runs drawn; the table beside it gives their values`);
    chartHost.setAttribute("aria-describedby", tableBox.id || (tableBox.id = uid("st-sweep-table")));
    caption.textContent = `${title}.${chart.impossible.some(Boolean) ? " Ringed: a run whose results cannot be." : ""}`;
    chartHost.setAttribute("data-runs", String(answer.runs));
    chartHost.setAttribute("data-shown", String(answer.shown));
    tableBox.replaceChildren(
      sweepTable(si, { chart, xTexts }, { name: own.input, unit: unitShown(units, xUnit), title: xName }, seriesName, units),
    );
    const thinned = answer.shown < answer.runs;
    for (const form of ["csv", "json"] as const) {
      const name = form.toUpperCase();
      panel.describeDownload(
        form,
        thinned ? `Download ${name} (all ${answer.runs} runs)` : `Download ${name}`,
        thinned ? `The chart draws ${answer.shown} of the ${answer.runs} runs: this asks the studio for all of them` : "",
      );
    }
    const lines: HTMLElement[] = [...otherNotes];
    if (thinned) {
      lines.push(
        h("li", {}, `The chart draws ${answer.shown} of the ${answer.runs} runs: each group's ends, extremes and first stopped run.`),
      );
    }
    const warning = member(raw, "warning");
    if (typeof warning === "string") lines.push(h("li", {}, warning));
    const cannotBe = answer.impossibleRuns ?? own.impossible.filter(Boolean).length;
    if (cannotBe > 0) {
      lines.push(
        h(
          "li",
          { class: "st-bad", "data-impossible": String(cannotBe) },
          `${cannotBe} of ${answer.runs} runs went through with results that cannot be (ringed on the chart, marked in the table).`,
        ),
      );
    }
    const unitText = unitShown(units, xUnit) ? ` ${unitShown(units, xUnit)}` : "";
    const stopped = own.errors.map((e, i) => [e, si.xTexts[i], xTexts[i]]).filter(([e]) => e);
    if (answer.stopped > 0) {
      lines.push(h("li", { class: "st-bad" }, `${answer.stopped} of ${answer.runs} runs stopped (gaps in the lines):`));
      for (const [e, xt, shown] of stopped.slice(0, 8)) {
        lines.push(h("li", { "data-stopped": xt }, `${own.input} = ${shown}${unitText}: ${e}`));
      }
      if (answer.stopped > Math.min(8, stopped.length)) {
        lines.push(h("li", {}, `and ${answer.stopped - Math.min(8, stopped.length)} more`));
      }
    }
    notes.replaceChildren(...lines);
  };

  // The request's texts are SI whatever the units shown.
  const controls = () => ({
    input: input.control.value,
    from: from.number.sent(),
    to: to.number.sent(),
    step: step.number.sent(),
    outputs: chosenOf(outputs.control),
  });
  const go = async () => {
    if (state.running) return;
    const runs = sweepRuns(Number(from.number.sent()), Number(to.number.sent()), Number(step.number.sent()));
    // A sweep beyond the most runs is left to the studio to refuse.
    if (runs > atOnce && !(runs > (limits?.sweepRuns ?? Infinity))) {
      const asked = await panel.confirm(
        `This sweep makes ${runs.toLocaleString("en-US")} runs: it runs as a job, and its chart draws a few of them. Run it?`,
        `Run ${runs.toLocaleString("en-US")} runs`,
      );
      if (!asked) return;
    }
    const wanted = overlay.checked ? context.others() : [];
    others = [];
    otherNotes.length = 0;
    let base = "";
    await panel.run(
      () => sweepRequest(controls(), context.currentCase()),
      (text) => {
        base = text;
        show(text);
      },
    );
    if (!base || wanted.length === 0) {
      if (overlay.checked && base && wanted.length === 0) {
        otherNotes.push(h("li", {}, "No baseline or scenario is kept: the sweep is of the case alone."));
        show(base);
      }
      return;
    }
    if (runs > atOnce) {
      otherNotes.push(h("li", {}, `The other cases are drawn for sweeps of at most ${atOnce.toLocaleString("en-US")} runs.`));
      show(base);
      return;
    }
    for (const other of wanted) {
      const text = await panel.more("/api/sweep?format=chart", sweepRequest(controls(), other.values));
      if (text === null) return;
      try {
        const a = readSweepChart(text);
        others.push({ of: other.name, chart: sweepChart(a.sweep, (name) => unitOf(catalog, name), other.name, a.impossible) });
      } catch (e) {
        otherNotes.push(h("li", { class: "st-bad" }, `${other.name}: ${e instanceof Error ? e.message : String(e)}`));
      }
    }
    show(base);
  };
  panel.runButton("Run sweep", () => void go());
  context.onUnits(() => {
    for (const f of ends) {
      f.number.retune();
      f.showUnit();
    }
    panel.redraw();
  });
  context.onFigures(() => panel.redraw());
  panel.downloadButton("Save chart as PNG", () => {
    const image = plot.image(context.caseLines());
    if (image) savePng(image, "tambro-sweep.png");
  });
  return panel.root;
}

// The values a sweep's chart draws, as a table: a row for each run, the
// input's value, whether the run stopped or its results cannot be, and each
// line's value; each shown in the units shown, its SI text in data-value.
function sweepTable(
  si: { chart: SweepChart; xTexts: string[] },
  shown: { chart: SweepChart; xTexts: string[] },
  x: { name: string; unit: string; title: string },
  nameOf: (s: SweepSeries) => string,
  units: Units,
): HTMLTableElement {
  const { chart } = shown;
  // Each column headed by its key and unit, its name in words its title.
  const heading = (key: string, unit: string, title: string, of = "") => {
    const th = h("th", { scope: "col", title }, key, h("br"), h("span", { class: "st-unit" }, unit), of && h("br"), of);
    return th;
  };
  const rows: Node[] = [];
  const n = Math.min(chart.x.length, kTableRuns);
  for (let i = 0; i < n; i++) {
    const bad = chart.impossible[i] && !chart.errors[i];
    const cells = chart.series.map((sv, k) => {
      const text = si.chart.series[k].texts[i];
      return h("td", { class: "st-num", "data-result": sv.name, "data-of": sv.of, "data-value": text }, text ? figureText(units, sv.texts[i]) : "");
    });
    const status = chart.errors[i] ? "stopped" : bad ? "cannot be" : "";
    const attrs: Record<string, string> = { "data-run": String(i) };
    if (bad) attrs["data-impossible"] = "true";
    if (chart.errors[i]) attrs["data-stopped-run"] = "true";
    const x = h("span", { class: "st-num", "data-value": si.xTexts[i] ?? "" }, figureText(units, shown.xTexts[i] ?? ""));
    rows.push(row(attrs, x, h("td", { class: status ? "st-bad st-run-status" : "st-run-status" }, status), ...cells));
  }
  const more = chart.x.length > n ? `, the first ${n} of ${chart.x.length}` : "";
  return table(
    { class: "st-table st-values" },
    {
      caption: `The values drawn (${chart.x.length} runs${more})`,
      head: [
        [
          heading(x.name, x.unit, x.title),
          "run",
          ...chart.series.map((sv) => heading(sv.name, sv.unit, nameOf(sv), sv.of)),
        ],
      ],
      rows,
    },
  );
}
