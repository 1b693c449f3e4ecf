// The solve panel: up to four inputs, each within its bracket, found so
// that as many results meet their targets. Choosing an input proposes its
// bracket from its range; each row previews its target across the bracket
// (a small sweep of that input alone), with the crossings marked or the
// reason there is none. An answer with inputs outside their range says so
// before its values can be put into the case, and asks first.

import { callApi } from "../api";
import { MAX_SOLVES } from "../catalog";
import { button, h, row, table } from "../dom";
import type { Values } from "../fragment";
import { checkNumberText, plainText } from "../numbers";
import { parseRawJson } from "../raw_json";
import type { PanelState } from "../state";
import { drawPreview, palette } from "./charts";
import type { StudyContext } from "./context";
import { cleanText, noRootReason, previewOf, proposeBracket } from "./guides";
import { shownName } from "./names";
import { kShownEvent, Panel } from "./panel";
import { isObject, listOf, member, numberText, textOf, type Raw } from "./raw";
import { RowList, type Row } from "./rows";
import {
  caseBody,
  engineering,
  impossibleInputs,
  impossibleWarning,
  readChartAnswer,
  solveRequest,
  sweepChart,
  type SolveRow,
} from "./shape";
import { readSweepChart } from "./sweep";
import { field, nameSelect, textInput, withFilter, type Field } from "./ui";

interface SolveFields {
  input: Field<HTMLSelectElement>;
  lo: Field<HTMLInputElement>;
  hi: Field<HTMLInputElement>;
  result: Field<HTMLSelectElement>;
  value: Field<HTMLInputElement>;
}

type SolveControls = SolveFields & Row;

// A row's preview: its figure, canvas and text, and the number of its
// last request (an answer to an older one is dropped).
interface PreviewParts {
  box: HTMLElement;
  canvas: HTMLCanvasElement;
  said: HTMLElement;
  serial: number;
}

const blank: SolveRow = { input: "", lo: "", hi: "", result: "", value: "" };

// The runs of a preview: 21, both ends of the bracket in.
const kPreviewSteps = 20;

export function solvePanel(context: StudyContext, state: PanelState, useValues: (inputs: Values) => void): HTMLElement {
  const { registry } = context;
  const panel = new Panel(
    {
      id: "study-solve",
      title: "Solve",
      path: "/api/solve",
      file: "tambro-solve",
      formsOf: (text) => {
        const a = readChartAnswer(text);
        return { csv: a.csv, json: a.json };
      },
    },
    state,
  );
  const inputOf = (key: string) => registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase());
  const resultOf = (name: string) => registry.results.find((r) => r.name === name);

  // A row's preview: the target across the bracket, drawn and said.
  const preview = (r: SolveFields & PreviewParts) => {
    const key = r.input.control.value;
    const result = r.result.control.value;
    const [lo, hi, target] = [r.lo, r.hi, r.value].map((f) => f.control.value);
    const numbers = [lo, hi, target].map((t) => checkNumberText(t));
    const [a, b, t] = numbers.map((n) => (n.ok ? n.value : NaN));
    if (!key || !result || numbers.some((n) => !n.ok) || !(b > a)) {
      r.serial++;
      r.canvas.hidden = true;
      r.box.setAttribute("data-preview", "");
      r.said.textContent =
        !key || !result
          ? "Choose the input and the result for a preview."
          : "No preview: the bracket and the target must be numbers, From below To.";
      return;
    }
    const serial = ++r.serial;
    r.box.setAttribute("aria-busy", "true");
    r.said.textContent = `previewing ${key} from ${lo} to ${hi}\u2026`;
    const request = {
      ...caseBody(context.currentCase(), [key]),
      input: key,
      from: lo,
      to: hi,
      step: cleanText((b - a) / kPreviewSteps),
      outputs: [result],
    };
    void callApi("POST", "/api/sweep?format=chart", request)
      .then((answer) => {
        if (serial !== r.serial) return;
        r.box.removeAttribute("aria-busy");
        if (answer.status !== 200) {
          r.said.textContent = `no preview: ${textOf(member(safeJson(answer.text), "error")) || `the studio answered ${answer.status}`}`;
          r.box.setAttribute("data-preview", "error");
          return;
        }
        let chart: ReturnType<typeof sweepChart>;
        try {
          chart = sweepChart(readSweepChart(answer.text).sweep, () => resultOf(result)?.unit ?? "");
        } catch (e) {
          r.said.textContent = `no preview: ${e instanceof Error ? e.message : String(e)}`;
          r.box.setAttribute("data-preview", "error");
          return;
        }
        const y = chart.series[0]?.y ?? [];
        const p = previewOf(chart.x, y, t);
        const unit = resultOf(result)?.unit ?? "";
        const inputUnit = inputOf(key)?.unit ?? "";
        const reason = noRootReason(p, key, lo, hi, target, (v) => `${engineering(v)} ${unit}`.trim());
        const said = reason
          ? reason.charAt(0).toUpperCase() + reason.slice(1)
          : `${result} meets ${target} at ${key} \u2248 ${p.roots.map((v) => engineering(v, 4)).join(", ")} ${inputUnit}`.trim();
        const others = rows.rows.length > 1 ? " (the other inputs at their values in the case)" : "";
        const stoppedAt = chart.x.filter((_, i) => chart.errors[i]);
        const stopped = stoppedAt.length
          ? ` ${stoppedAt.length} of ${chart.x.length} runs stopped (at ${key} = ${stoppedAt.slice(0, 3).map((v) => cleanText(v)).join(", ")}${stoppedAt.length > 3 ? ", \u2026" : ""}): the solve stops if it runs one of them.`
          : "";
        r.said.textContent = `${said}${others}.${stopped}`;
        r.box.setAttribute("data-preview", reason ? "none" : "root");
        r.box.setAttribute("data-roots", p.roots.map((v) => cleanText(v)).join(" "));
        r.box.setAttribute("data-low", p.ran ? cleanText(p.low) : "");
        r.box.setAttribute("data-high", p.ran ? cleanText(p.high) : "");
        r.canvas.setAttribute(
          "aria-label",
          `preview of ${result} across ${key} from ${lo} to ${hi}, ${chart.x.length} runs, the target ${target} as a line: ${said}`,
        );
        r.canvas.hidden = false;
        drawPreview(r.canvas, chart.x, y, t, p.roots, { x: `${key} (${inputUnit})`, y: `${result} (${unit})` }, palette());
      })
      .catch(() => {
        if (serial !== r.serial) return;
        r.box.removeAttribute("aria-busy");
        r.said.textContent = "no preview: the studio cannot be reached";
      });
  };

  const previewRows: (SolveFields & PreviewParts)[] = [];
  const rows = new RowList<SolveControls, SolveRow>(
    {
      max: MAX_SOLVES,
      cls: "st-solve-row",
      legend: (i) => `Input ${i + 1}`,
      make: (init) => {
        const canvas = h("canvas", { role: "img", "aria-label": "preview of the target across the bracket" });
        const said = h(
          "p",
          { class: "st-preview-text", "aria-live": "polite" },
          "The preview draws the result across the bracket once the input, the bracket, the result and the target are set.",
        );
        const box = h("figure", { class: "st-preview st-figure" }, canvas, h("figcaption", {}, said));
        canvas.hidden = true;
        const r = {
          input: field("Input", nameSelect("solve-input", registry.inputs, init.input, "(choose)")),
          lo: field("From", textInput("solve-lo", init.lo)),
          hi: field("To", textInput("solve-hi", init.hi)),
          result: field("Result", nameSelect("solve-result", registry.results, init.result, "(choose)")),
          value: field("Target", textInput("solve-value", init.value, "9em")),
          box,
          canvas,
          said,
          serial: 0,
        };
        withFilter(r.input, registry.inputs, "the input");
        withFilter(r.result, registry.results, "the result");
        const range = h("span", { class: "st-range" });
        const showRange = () => {
          const item = inputOf(r.input.control.value);
          const { min, max } = item?.range ?? {};
          const unit = item?.unit ?? "";
          range.textContent =
            min !== undefined && max !== undefined
              ? `possible: ${cleanText(min)} to ${cleanText(max)} ${unit}`
              : min !== undefined
                ? `possible: ${cleanText(min)} ${unit} and up`
                : max !== undefined
                  ? `possible: up to ${cleanText(max)} ${unit}`
                  : "";
        };
        r.input.control.addEventListener("change", () => {
          const item = inputOf(r.input.control.value);
          if (item) {
            const { lo, hi } = proposeBracket(item.range, context.caseValue(item.name));
            r.lo.control.value = cleanText(lo);
            r.hi.control.value = cleanText(hi);
          }
          showRange();
          preview(r);
        });
        for (const f of [r.lo, r.hi, r.result, r.value]) f.control.addEventListener("change", () => preview(r));
        previewRows.push(r);
        const previewButton = button("Preview", { class: "st-button", name: "solve-preview" }, () => preview(r));
        showRange();
        r.hi.wrap.append(range);
        return {
          ...r,
          parts: [r.input.wrap, r.lo.wrap, r.hi.wrap, r.result.wrap, r.value.wrap, previewButton, box],
          members: (i: number): [string, Field<HTMLElement>][] => [
            [`solve[${i}].input`, r.input],
            [`solve[${i}].lo`, r.lo],
            [`solve[${i}].hi`, r.hi],
            // the bracket, whose ends are the answer's fault
            [`solve[${i}]`, r.lo],
            [`solve[${i}]`, r.hi],
            [`targets[${i}].result`, r.result],
            [`targets[${i}].value`, r.value],
          ],
        };
      },
    },
    "Add an input",
    blank,
  );
  rows.append({ input: "B1", lo: "4", hi: "6", result: "cooling_load_1", value: "3000000" });
  panel.rows(rows);
  // The rows are previewed whenever the panel is shown, for the case as
  // it is then.
  panel.root.addEventListener(kShownEvent, () => {
    for (const r of previewRows) if (r.box.isConnected) preview(r);
  });
  panel.form.append(rows.list, rows.add);

  const answerBox = h("div", { class: "st-solve-answer" });
  panel.output.append(answerBox);

  const show = (raw: Raw) => {
    const solve = member(raw, "solve");
    if (!isObject(solve)) {
      const stopped = textOf(member(raw, "stopped"));
      throw new Error(stopped || "the answer has no solve");
    }
    const found: Values = {};
    const ins = member(solve, "inputs");
    const outside = impossibleInputs(solve, (key, value) => {
      const { min, max, why } = inputOf(key)?.range ?? {};
      const out =
        min !== undefined && value < min
          ? `below its least possible value, ${cleanText(min)}`
          : max !== undefined && value > max
            ? `above its greatest possible value, ${cleanText(max)}`
            : "";
      return out && why ? `${out}: ${why}` : out;
    });
    const badKeys = new Set(outside.map((o) => o.input.toLowerCase()));
    const inputRows = Object.entries(isObject(ins) ? ins : {}).map(([key, v]) => {
      if (numberText(v) !== "") found[key] = numberText(v);
      const item = inputOf(key);
      const bad = badKeys.has(key.toLowerCase());
      const attrs: Record<string, string> = { class: "st-num", "data-input": key, "data-value": numberText(v) };
      if (bad) attrs["data-impossible"] = "true";
      return row(
        bad ? { class: "st-bad" } : {},
        item ? shownName(item) : key,
        h("td", attrs, plainText(numberText(v))),
        bad ? "cannot be" : "",
      );
    });
    const ts = member(solve, "targets");
    const targetRows = Object.entries(isObject(ts) ? ts : {}).map(([name, t]) => {
      const cell = (k: string) => {
        const v = member(t, k);
        const attrs = { class: "st-num", "data-result": name, "data-field": k, "data-value": numberText(v) };
        return h("td", attrs, plainText(numberText(v)));
      };
      const item = resultOf(name);
      return row({}, item ? shownName(item) : name, cell("target"), cell("reached"), cell("residual"), textOf(member(t, "unit")));
    });
    const inputsWarning = h(
      "p",
      { class: "st-inputs-warning", role: "alert", "data-impossible-inputs": String(outside.length) },
      outside.length === 0
        ? ""
        : `The answer puts ${outside.length === 1 ? "an input" : `${outside.length} inputs`} outside ${outside.length === 1 ? "its" : "their"} range: ` +
            outside.map((o) => `${o.input} = ${o.value} (${o.why})`).join(", ") +
            ". Such a case cannot be: widen or move the brackets, or change the targets.",
    );
    const use = button("Use these values", { class: "st-button st-use" }, () => {
      const values = { ...found };
      if (outside.length === 0) return useValues(values);
      void panel
        .confirm(
          `Put ${outside.map((o) => `${o.input} = ${o.value}`).join(", ")} into the case? ` +
            `${outside.length === 1 ? "It is a value" : "They are values"} the case cannot have.`,
          "Put them in anyway",
          "Keep the case",
          use,
        )
        .then((yes) => {
          if (yes) useValues(values);
        });
    });
    use.disabled = Object.keys(found).length === 0;
    const cannotBe = listOf(member(solve, "impossible"));
    const warning = h(
      "p",
      { class: "st-warning", role: "alert", "data-impossible": String(cannotBe.length) },
      impossibleWarning(cannotBe),
    );
    answerBox.replaceChildren(
      h("div", { class: "st-solve-note" }, inputsWarning, warning),
      table(
        { class: "st-table" },
        {
          caption: outside.length ? "The inputs found, not all of them possible" : "The inputs found",
          head: [["input", "value", ""]],
          rows: inputRows,
        },
      ),
      table(
        { class: "st-table" },
        {
          caption: `The targets (${numberText(member(solve, "runs"))} runs)`,
          head: [["result", "target", "reached", "residual", "unit"]],
          rows: targetRows,
        },
      ),
      use,
    );
  };

  panel.runButton("Solve", () =>
    void panel.run(
      () => {
        answerBox.replaceChildren();
        const values: SolveRow[] = rows.rows.map((r) => ({
          input: r.input.control.value,
          lo: r.lo.control.value,
          hi: r.hi.control.value,
          result: r.result.control.value,
          value: r.value.control.value,
        }));
        return solveRequest(values, context.currentCase());
      },
      (text) => show(readChartAnswer(text).report),
    ),
  );
  return panel.root;
}

function safeJson(text: string): Raw {
  try {
    return parseRawJson(text);
  } catch {
    return null;
  }
}
