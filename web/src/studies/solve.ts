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
import { outsideInputs, outsideWarning, putInAsked } from "./outside";
import { kShownEvent, Panel } from "./panel";
import { isObject, listOf, member, numberText, textOf, type Raw } from "./raw";
import { figureText, NumberField, shownNumber, shownText, unitShown } from "./quantities";
import { RowList, type Row } from "./rows";
import {
  caseBody,
  engineering,
  impossibleWarning,
  readChartAnswer,
  solveRequest,
  sweepChart,
  type SolveRow,
  type SweepChart,
} from "./shape";
import { readSweepChart } from "./sweep";
import { field, nameSelect, textInput, unitField, withFilter, type Field, type UnitField } from "./ui";

interface SolveFields {
  input: Field<HTMLSelectElement>;
  lo: UnitField;
  hi: UnitField;
  result: Field<HTMLSelectElement>;
  value: UnitField;
}

// A row's controls, and what it does once the units shown changed.
type SolveControls = SolveFields & Row & { unitsChanged(): void };

// A preview drawn: its input and result, the SI texts of its bracket and
// target, and the small sweep (SI), drawn again in other units.
interface Drawn {
  key: string;
  result: string;
  lo: string;
  hi: string;
  target: string;
  chart: SweepChart;
}

// A row's preview: its figure, canvas and text, the number of its last
// request (an answer to an older one is dropped), and what it drew.
interface PreviewParts {
  box: HTMLElement;
  canvas: HTMLCanvasElement;
  said: HTMLElement;
  serial: number;
  drawn: Drawn | null;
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

  // A row's preview: the target across the bracket, asked for in SI.
  const preview = (r: SolveFields & PreviewParts) => {
    const key = r.input.control.value;
    const result = r.result.control.value;
    const [lo, hi, target] = [r.lo, r.hi, r.value].map((f) => f.number.sent());
    const numbers = [lo, hi, target].map((t) => checkNumberText(t));
    const [a, b] = numbers.map((n) => (n.ok ? n.value : NaN));
    if (!key || !result || numbers.some((n) => !n.ok) || !(b > a)) {
      r.serial++;
      r.drawn = null;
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
    r.said.textContent = `previewing ${key} from ${r.lo.control.value} to ${r.hi.control.value}\u2026`;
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
        try {
          const chart = sweepChart(readSweepChart(answer.text).sweep, () => resultOf(result)?.unit ?? "");
          r.drawn = { key, result, lo, hi, target, chart };
        } catch (e) {
          r.drawn = null;
          r.said.textContent = `no preview: ${e instanceof Error ? e.message : String(e)}`;
          r.box.setAttribute("data-preview", "error");
          return;
        }
        drawn(r);
      })
      .catch(() => {
        if (serial !== r.serial) return;
        r.box.removeAttribute("aria-busy");
        r.said.textContent = "no preview: the studio cannot be reached";
      });
  };

  // A preview drawn and said in the units shown; its crossings, least and
  // greatest value found in SI in its data-* attributes.
  const drawn = (r: PreviewParts) => {
    if (!r.drawn) return;
    const { key, result, chart } = r.drawn;
    const units = context.units();
    const inputUnit = inputOf(key)?.unit ?? "";
    const unit = resultOf(result)?.unit ?? "";
    const xOf = (v: number) => shownNumber(units, inputUnit, "value", v);
    const yOf = (v: number) => shownNumber(units, unit, "value", v);
    const [lo, hi] = [r.drawn.lo, r.drawn.hi].map((t) => shownText(units, inputUnit, "value", t));
    const target = shownText(units, unit, "value", r.drawn.target);
    const [inputShown, unitOfResult] = [unitShown(units, inputUnit), unitShown(units, unit)];
    const y = chart.series[0]?.y ?? [];
    const p = previewOf(chart.x, y, Number(r.drawn.target));
    const reason = noRootReason(p, key, lo, hi, target, (v) => `${engineering(yOf(v))} ${unitOfResult}`.trim());
    const said = reason
      ? reason.charAt(0).toUpperCase() + reason.slice(1)
      : `${result} meets ${target} at ${key} \u2248 ${p.roots.map((v) => engineering(xOf(v), 4)).join(", ")} ${inputShown}`.trim();
    const others = rows.rows.length > 1 ? " (the other inputs at their values in the case)" : "";
    const stoppedAt = chart.x.filter((_, i) => chart.errors[i]);
    const stopped = stoppedAt.length
      ? ` ${stoppedAt.length} of ${chart.x.length} runs stopped (at ${key} = ${stoppedAt.slice(0, 3).map((v) => cleanText(xOf(v))).join(", ")}${stoppedAt.length > 3 ? ", \u2026" : ""}): the solve stops if it runs one of them.`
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
    const names = { x: `${key} (${inputShown})`, y: `${result} (${unitOfResult})` };
    const ys = y.map((v) => (v === null ? null : yOf(v)));
    drawPreview(r.canvas, chart.x.map(xOf), ys, yOf(Number(r.drawn.target)), p.roots.map(xOf), names, palette());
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
        const input = field("Input", nameSelect("solve-input", registry.inputs, init.input, "(choose)"));
        const result = field("Result", nameSelect("solve-result", registry.results, init.result, "(choose)"));
        // The bracket in the input's unit, the target in the result's.
        const inputUnit = () => inputOf(input.control.value)?.unit ?? "";
        const resultUnit = () => resultOf(result.control.value)?.unit ?? "";
        const number = (name: string, text: string, unit: () => string, width?: string) => {
          const n = new NumberField(textInput(name, "", width), context.units, unit);
          n.set(text);
          return n;
        };
        const r = {
          input,
          lo: unitField("From", number("solve-lo", init.lo, inputUnit)),
          hi: unitField("To", number("solve-hi", init.hi, inputUnit)),
          result,
          value: unitField("Target", number("solve-value", init.value, resultUnit, "9em")),
          box,
          canvas,
          said,
          serial: 0,
          drawn: null as Drawn | null,
        };
        withFilter(r.input, registry.inputs, "the input");
        withFilter(r.result, registry.results, "the result");
        const range = h("span", { class: "st-range" });
        const showRange = () => {
          const item = inputOf(r.input.control.value);
          const { min, max } = item?.range ?? {};
          const units = context.units();
          const unit = unitShown(units, item?.unit ?? "");
          const end = (v: number) => shownText(units, item?.unit ?? "", "value", cleanText(v));
          range.textContent =
            min !== undefined && max !== undefined
              ? `possible: ${end(min)} to ${end(max)} ${unit}`
              : min !== undefined
                ? `possible: ${end(min)} ${unit} and up`
                : max !== undefined
                  ? `possible: up to ${end(max)} ${unit}`
                  : "";
        };
        r.input.control.addEventListener("change", () => {
          const item = inputOf(r.input.control.value);
          if (item) {
            const { lo, hi } = proposeBracket(item.range, context.caseValue(item.name));
            r.lo.number.set(cleanText(lo));
            r.hi.number.set(cleanText(hi));
          }
          r.lo.showUnit();
          r.hi.showUnit();
          showRange();
          preview(r);
        });
        r.result.control.addEventListener("change", () => r.value.showUnit());
        for (const f of [r.lo, r.hi, r.result, r.value]) f.control.addEventListener("change", () => preview(r));
        previewRows.push(r);
        const previewButton = button("Preview", { class: "st-button", name: "solve-preview" }, () => preview(r));
        showRange();
        r.hi.wrap.append(range);
        context.named(r.input.control);
        context.named(r.result.control);
        return {
          ...r,
          unitsChanged: () => {
            for (const f of [r.lo, r.hi, r.value]) {
              f.number.retune();
              f.showUnit();
            }
            showRange();
            drawn(r);
          },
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
    // The values found are put into the case as the SI texts received;
    // they are shown in the units shown.
    const found: Values = {};
    const units = context.units();
    const unitOfInput = (key: string) => inputOf(key)?.unit ?? "";
    const unitOfResult = (name: string) => resultOf(name)?.unit ?? "";
    const inputShown = (key: string, text: string) => shownText(units, unitOfInput(key), "value", text);
    const ins = member(solve, "inputs");
    const outside = outsideInputs(solve, units, inputOf);
    const badKeys = new Set(outside.map((o) => o.input.toLowerCase()));
    const inputRows = Object.entries(isObject(ins) ? ins : {}).map(([key, v]) => {
      if (numberText(v) !== "") found[key] = numberText(v);
      const item = inputOf(key);
      const bad = badKeys.has(key.toLowerCase());
      const attrs: Record<string, string> = { class: "st-num", "data-input": key, "data-value": numberText(v) };
      if (bad) attrs["data-impossible"] = "true";
      return row(
        bad ? { class: "st-bad" } : {},
        item ? shownName(item, unitShown(units, item.unit)) : key,
        h("td", attrs, plainText(inputShown(key, numberText(v)))),
        bad ? "cannot be" : "",
      );
    });
    const ts = member(solve, "targets");
    const targetRows = Object.entries(isObject(ts) ? ts : {}).map(([name, t]) => {
      const unit = textOf(member(t, "unit")) || unitOfResult(name);
      // The residual is a difference of two values.
      const cell = (k: string) => {
        const v = member(t, k);
        const attrs = { class: "st-num", "data-result": name, "data-field": k, "data-value": numberText(v) };
        return h("td", attrs, figureText(units, shownText(units, unit, k === "residual" ? "difference" : "value", numberText(v))));
      };
      const item = resultOf(name);
      return row(
        {},
        item ? shownName(item, unitShown(units, item.unit)) : name,
        cell("target"),
        cell("reached"),
        cell("residual"),
        unitShown(units, unit),
      );
    });
    const inputsWarning = outsideWarning(outside, "widen or move the brackets, or change the targets");
    const use = button("Use these values", { class: "st-button st-use" }, () => putInAsked(panel, useValues, { ...found }, outside, use));
    use.disabled = Object.keys(found).length === 0;
    const cannotBe = listOf(member(solve, "impossible"));
    const warning = h(
      "p",
      { class: "st-warning", role: "alert", "data-impossible": String(cannotBe.length) },
      impossibleWarning(cannotBe, (name, text) => shownText(units, unitOfResult(name), "value", text)),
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
        // The bracket and the target as SI texts.
        const values: SolveRow[] = rows.rows.map((r) => ({
          input: r.input.control.value,
          lo: r.lo.number.sent(),
          hi: r.hi.number.sent(),
          result: r.result.control.value,
          value: r.value.number.sent(),
        }));
        return solveRequest(values, context.currentCase());
      },
      (text) => show(readChartAnswer(text).report),
    ),
  );
  context.onUnits(() => {
    for (const r of rows.rows) r.unitsChanged();
    panel.redraw();
  });
  context.onFigures(() => panel.redraw());
  return panel.root;
}

function safeJson(text: string): Raw {
  try {
    return parseRawJson(text);
  } catch {
    return null;
  }
}
