// The solve panel: up to four inputs, each within its bracket, found so
// that as many results meet their targets.

import { Panel } from "./panel";
import { isObject, listOf, member, numberOf, numberText, parseRaw, textOf, type Raw } from "./raw";
import {
  impossibleWarning,
  kMaxSolves,
  solveRequest,
  type Catalog,
  type CaseValues,
  type SolveRow,
} from "./shape";
import { button, el, field, nameSelect, textInput, type Field } from "./ui";

interface RowControls {
  node: HTMLElement;
  input: Field<HTMLSelectElement>;
  lo: Field<HTMLInputElement>;
  hi: Field<HTMLInputElement>;
  result: Field<HTMLSelectElement>;
  value: Field<HTMLInputElement>;
}

export function solvePanel(
  catalog: Catalog,
  currentCase: () => CaseValues,
  useValues: (inputs: Record<string, number>) => void,
): HTMLElement {
  const panel = new Panel(
    {
      id: "study-solve",
      title: "Solve",
      path: "/api/solve",
      file: "tambro-solve",
      prefixes: {},
      controlOf: (message) => controlOf(message),
    },
    currentCase,
  );
  const rows: RowControls[] = [];
  const list = el("div", { class: "st-rows" });
  const add = button("Add an input", () => addRow("", "", "", "", ""));

  // The rows' controls are named by their place, so the errors follow them.
  const renumber = () => {
    const keys = ["input", "lo", "hi", "result", "value"] as const;
    for (const k of keys) for (let i = 0; i < kMaxSolves; i++) panel.unregister(`${k}.${i}`);
    rows.forEach((r, i) => {
      for (const k of keys) panel.register(`${k}.${i}`, r[k]);
      r.node.querySelector("legend")!.textContent = `Input ${i + 1}`;
    });
    add.disabled = rows.length >= kMaxSolves;
  };

  const addRow = (input: string, lo: string, hi: string, result: string, value: string) => {
    if (rows.length >= kMaxSolves) return;
    const r: RowControls = {
      node: el("fieldset", { class: "st-row st-solve-row" }, el("legend", {})),
      input: field("Input", nameSelect("solve-input", catalog.inputs, input, "(choose)")),
      lo: field("From", textInput("solve-lo", lo)),
      hi: field("To", textInput("solve-hi", hi)),
      result: field("Result", nameSelect("solve-result", catalog.results, result, "(choose)")),
      value: field("Target", textInput("solve-value", value, "9em")),
    };
    const remove = button("Remove", () => {
      rows.splice(rows.indexOf(r), 1);
      r.node.remove();
      renumber();
    });
    r.node.append(r.input.wrap, r.lo.wrap, r.hi.wrap, r.result.wrap, r.value.wrap, remove);
    rows.push(r);
    list.append(r.node);
    renumber();
  };
  addRow("B1", "4", "6", "cooling_load_1", "3000000");
  panel.form.append(list, add);

  // The studio names a row by its option text: "--solve KEY=" or "--target NAME=".
  const controlOf = (message: string): string => {
    for (const [i, r] of rows.entries()) {
      if (message.startsWith(`--solve ${r.input.control.value}=`)) return `lo.${i}`;
      if (message.startsWith(`--target ${r.result.control.value}=`)) return `value.${i}`;
      if (message.startsWith(`--set ${r.input.control.value}:`)) return `input.${i}`;
      if (message.includes(` at ${r.input.control.value}=`)) return `lo.${i}`;
    }
    return "";
  };

  const answerBox = el("div", { class: "st-solve-answer" });
  panel.output.append(answerBox);
  let found: Record<string, number> = {};

  const show = (raw: Raw) => {
    const solve = member(raw, "solve");
    if (!isObject(solve)) {
      const stopped = textOf(member(raw, "stopped"));
      throw new Error(stopped || "the answer has no solve");
    }
    found = {};
    const inputs = el("tbody");
    const ins = member(solve, "inputs");
    if (isObject(ins)) {
      for (const [key, v] of Object.entries(ins)) {
        const n = numberOf(v);
        if (n !== null) found[key] = n;
        inputs.append(
          el(
            "tr",
            {},
            el("th", { scope: "row" }, key),
            el("td", { class: "st-num", "data-input": key, "data-value": numberText(v) }, numberText(v)),
            el("td", {}, catalog.inputs.find((i) => i.name === key)?.unit ?? ""),
          ),
        );
      }
    }
    const targets = el("tbody");
    const ts = member(solve, "targets");
    if (isObject(ts)) {
      for (const [name, t] of Object.entries(ts)) {
        const cell = (k: string) => {
          const v = member(t, k);
          const attrs = { class: "st-num", "data-result": name, "data-field": k, "data-value": numberText(v) };
          return el("td", attrs, numberText(v));
        };
        targets.append(
          el(
            "tr",
            {},
            el("th", { scope: "row" }, name),
            cell("target"),
            cell("reached"),
            cell("residual"),
            el("td", {}, textOf(member(t, "unit"))),
          ),
        );
      }
    }
    const use = button("Use these values", () => useValues({ ...found }), "st-use");
    use.disabled = Object.keys(found).length === 0;
    const cannotBe = listOf(member(solve, "impossible"));
    const warning = el("p", { class: "st-warning", role: "alert", "data-impossible": String(cannotBe.length) });
    warning.textContent = impossibleWarning(cannotBe);
    answerBox.replaceChildren(
      el("div", { class: "st-solve-note" }, warning),
      el(
        "table",
        { class: "st-table" },
        el("caption", {}, "The inputs found"),
        el("thead", {}, el("tr", {}, ...["input", "value", "unit"].map((h) => el("th", { scope: "col" }, h)))),
        inputs,
      ),
      el(
        "table",
        { class: "st-table" },
        el("caption", {}, `The targets (${numberText(member(solve, "runs"))} runs)`),
        el(
          "thead",
          {},
          el(
            "tr",
            {},
            ...["result", "target", "reached", "residual", "unit"].map((h) => el("th", { scope: "col" }, h)),
          ),
        ),
        targets,
      ),
      use,
    );
  };

  panel.runButton("Solve", () =>
    void panel.run(
      () => {
        answerBox.replaceChildren();
        const values: SolveRow[] = rows.map((r) => ({
          input: r.input.control.value,
          lo: r.lo.control.value,
          hi: r.hi.control.value,
          result: r.result.control.value,
          value: r.value.control.value,
        }));
        return solveRequest(values, currentCase());
      },
      (answer) => show(parseRaw(answer.text)),
    ),
  );
  panel.addDownloads(() => panel.answer?.text ?? "");
  return panel.root;
}

