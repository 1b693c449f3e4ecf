// The solve panel: up to four inputs, each within its bracket, found so
// that as many results meet their targets.

import { MAX_SOLVES, type Catalog } from "../catalog";
import type { Values } from "../fragment";
import { button, h, row, table } from "../dom";
import type { PanelState } from "../state";
import { Panel } from "./panel";
import { isObject, listOf, member, numberText, textOf, type Raw } from "./raw";
import { RowList, type Row } from "./rows";
import { impossibleWarning, readChartAnswer, solveRequest, type CaseValues, type SolveRow } from "./shape";
import { field, nameSelect, textInput, type Field } from "./ui";

interface SolveControls extends Row {
  input: Field<HTMLSelectElement>;
  lo: Field<HTMLInputElement>;
  hi: Field<HTMLInputElement>;
  result: Field<HTMLSelectElement>;
  value: Field<HTMLInputElement>;
}

const blank: SolveRow = { input: "", lo: "", hi: "", result: "", value: "" };

export function solvePanel(
  catalog: Catalog,
  state: PanelState,
  currentCase: () => CaseValues,
  useValues: (inputs: Values) => void,
): HTMLElement {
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
  const rows = new RowList<SolveControls, SolveRow>(
    {
      max: MAX_SOLVES,
      cls: "st-solve-row",
      legend: (i) => `Input ${i + 1}`,
      make: (init) => {
        const r = {
          input: field("Input", nameSelect("solve-input", catalog.inputs, init.input, "(choose)")),
          lo: field("From", textInput("solve-lo", init.lo)),
          hi: field("To", textInput("solve-hi", init.hi)),
          result: field("Result", nameSelect("solve-result", catalog.results, init.result, "(choose)")),
          value: field("Target", textInput("solve-value", init.value, "9em")),
        };
        return {
          ...r,
          parts: [r.input.wrap, r.lo.wrap, r.hi.wrap, r.result.wrap, r.value.wrap],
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
    const inputRows = Object.entries(isObject(ins) ? ins : {}).map(([key, v]) => {
      if (numberText(v) !== "") found[key] = numberText(v);
      return row(
        {},
        key,
        h("td", { class: "st-num", "data-input": key, "data-value": numberText(v) }, numberText(v)),
        catalog.inputs.find((i) => i.name === key)?.unit ?? "",
      );
    });
    const ts = member(solve, "targets");
    const targetRows = Object.entries(isObject(ts) ? ts : {}).map(([name, t]) => {
      const cell = (k: string) => {
        const v = member(t, k);
        const attrs = { class: "st-num", "data-result": name, "data-field": k, "data-value": numberText(v) };
        return h("td", attrs, numberText(v));
      };
      return row({}, name, cell("target"), cell("reached"), cell("residual"), textOf(member(t, "unit")));
    });
    const use = button("Use these values", { class: "st-button st-use" }, () => useValues({ ...found }));
    use.disabled = Object.keys(found).length === 0;
    const cannotBe = listOf(member(solve, "impossible"));
    const warning = h(
      "p",
      { class: "st-warning", role: "alert", "data-impossible": String(cannotBe.length) },
      impossibleWarning(cannotBe),
    );
    answerBox.replaceChildren(
      h("div", { class: "st-solve-note" }, warning),
      table(
        { class: "st-table" },
        { caption: "The inputs found", head: [["input", "value", "unit"]], rows: inputRows },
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
        return solveRequest(values, currentCase());
      },
      (text) => show(readChartAnswer(text).report),
    ),
  );
  return panel.root;
}
