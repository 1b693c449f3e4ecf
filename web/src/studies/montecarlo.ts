// The Monte Carlo panel: inputs drawn from distributions, N runs from a
// seed; a histogram of each result with P5, P50 and P95, and the statistics.

import { canvasBox, drawHistogram } from "./charts";
import { Panel } from "./panel";
import { isObject, member, numberOf, numberText, parseRaw, textOf } from "./raw";
import {
  cutReport,
  histogramOf,
  kDistParams,
  monteCarloRequest,
  percentileMarks,
  type Catalog,
  type CaseValues,
  type DistKind,
  type VaryRow,
} from "./shape";
import { button, chosenOf, el, field, resultsPicker, nameSelect, savePng, textInput, type Field } from "./ui";

const kStats = ["mean", "sd", "p5", "p50", "p95", "min", "max", "runs"];
const kMaxVaried = 8;

interface VaryControls {
  node: HTMLElement;
  input: Field<HTMLSelectElement>;
  kind: Field<HTMLSelectElement>;
  params: HTMLElement;
  values: Field<HTMLInputElement>[];
}

export function monteCarloPanel(catalog: Catalog, currentCase: () => CaseValues): HTMLElement {
  const panel = new Panel(
    {
      id: "study-monte-carlo",
      title: "Monte Carlo",
      path: "/api/monte-carlo",
      query: "?format=chart",
      file: "tambro-monte-carlo",
      prefixes: { "--monte-carlo": "runs", "--seed": "seed", "--output": "outputs", "keeping every run": "runs" },
      controlOf: (message) => controlOf(message),
    },
    currentCase,
  );
  const runs = field("Runs", textInput("mc-runs", "1000", "8em"));
  const seed = field("Seed", textInput("mc-seed", "1", "6em"));
  const outputs = resultsPicker("mc-outputs", catalog.results, ["cooling_load_1", "cooling_load_total"]);
  panel.register("runs", runs);
  panel.register("seed", seed);
  panel.register("outputs", outputs);

  const rows: VaryControls[] = [];
  const list = el("div", { class: "st-rows" });
  const add = button("Add an input", () => addRow("", "uniform", []));
  const renumber = () => {
    for (let i = 0; i < kMaxVaried; i++) {
      panel.unregister(`input.${i}`);
      panel.unregister(`dist.${i}`);
    }
    rows.forEach((r, i) => {
      panel.register(`input.${i}`, r.input);
      panel.register(`dist.${i}`, r.values[r.values.length - 1] ?? r.kind);
      r.node.querySelector("legend")!.textContent = `Varied input ${i + 1}`;
    });
    add.disabled = rows.length >= kMaxVaried;
  };
  const setParams = (r: VaryControls, values: string[]) => {
    const names = kDistParams[r.kind.control.value as DistKind] ?? [];
    r.values = names.map((n, i) => field(n, textInput(`mc-${n}`, values[i] ?? "", "6em")));
    r.params.replaceChildren(...r.values.map((f) => f.wrap));
    renumber();
  };
  const addRow = (input: string, kind: DistKind, values: string[]) => {
    if (rows.length >= kMaxVaried) return;
    const kinds = el("select", { name: "mc-dist" });
    for (const k of Object.keys(kDistParams)) kinds.append(el("option", { value: k }, k));
    kinds.value = kind;
    const r: VaryControls = {
      node: el("fieldset", { class: "st-row st-vary-row" }, el("legend", {})),
      input: field("Input", nameSelect("mc-input", catalog.inputs, input, "(choose)")),
      kind: field("Distribution", kinds),
      params: el("div", { class: "st-row st-params" }),
      values: [],
    };
    kinds.addEventListener("change", () => setParams(r, r.values.map((f) => f.control.value)));
    const remove = button("Remove", () => {
      rows.splice(rows.indexOf(r), 1);
      r.node.remove();
      renumber();
    });
    r.node.append(r.input.wrap, r.kind.wrap, r.params, remove);
    rows.push(r);
    list.append(r.node);
    setParams(r, values);
  };
  addRow("waste.3", "uniform", ["53", "63"]);
  panel.form.append(list, add, el("div", { class: "st-row" }, runs.wrap, seed.wrap), outputs.wrap);

  // The studio names a varied input by "--vary KEY=".
  const controlOf = (message: string): string => {
    for (const [i, r] of rows.entries()) {
      if (message.startsWith(`--vary ${r.input.control.value}=`)) return `dist.${i}`;
      if (message.startsWith(`--set ${r.input.control.value}:`)) return `input.${i}`;
    }
    return "";
  };

  const charts = el("div", { class: "st-histograms" });
  const table = el("div", { class: "st-stats" });
  panel.output.append(table, charts);
  let report = "";

  const show = (text: string) => {
    report = cutReport(text);
    const raw = parseRaw(text);
    const results = member(member(raw, "report"), "results");
    const histograms = member(raw, "histograms");
    charts.textContent = "";
    const body = el("tbody");
    const width = Math.max(340, Math.min(620, (charts.clientWidth || 760) / 2 - 12));
    if (isObject(results)) {
      for (const [name, stats] of Object.entries(results)) {
        body.append(
          el(
            "tr",
            {},
            el("th", { scope: "row" }, name),
            ...kStats.map((k) => {
              const v = member(stats, k);
              const attrs = { class: "st-num", "data-result": name, "data-stat": k, "data-value": numberText(v) };
              return el("td", attrs, numberText(v));
            }),
            el("td", {}, textOf(member(stats, "unit"))),
          ),
        );
        const h = histogramOf(member(histograms, name));
        if (!h) continue;
        const { box, canvas } = canvasBox(`histogram of ${name}`);
        const title = `${name} (${textOf(member(stats, "unit"))})`;
        drawHistogram(canvas, title, h, percentileMarks(h, stats), width);
        charts.append(
          el(
            "div",
            { class: "st-histogram", "data-chart": name },
            box,
            button("Save as PNG", () => savePng(canvas, `tambro-histogram-${name}.png`)),
          ),
        );
      }
    }
    const stopped = member(member(raw, "report"), "stopped");
    const notes = el("ul", { class: "st-notes" });
    if (isObject(stopped)) {
      for (const [why, n] of Object.entries(stopped))
        notes.append(el("li", { class: "st-bad" }, `${numberOf(n) ?? 0} runs stopped: ${why}`));
    }
    table.replaceChildren(
      el(
        "table",
        { class: "st-table" },
        el("caption", {}, `Statistics of ${numberText(member(member(raw, "report"), "runs"))} runs`),
        el("thead", {}, el("tr", {}, ...["result", ...kStats, "unit"].map((h) => el("th", { scope: "col" }, h)))),
        body,
      ),
      notes,
    );
  };

  panel.runButton("Run Monte Carlo", () =>
    void panel.run(() => {
      const vary: VaryRow[] = rows.map((r) => ({
        input: r.input.control.value,
        kind: r.kind.control.value as DistKind,
        params: r.values.map((f) => f.control.value),
      }));
      return monteCarloRequest(
        { runs: runs.control.value, seed: seed.control.value, vary, outputs: chosenOf(outputs.control) },
        currentCase(),
      );
    }, (answer) => show(answer.text)),
  );
  panel.addDownloads(() => report);
  return panel.root;
}
