// The optimisation panel: up to 16 inputs moved within their brackets so
// that one objective (a result, or one of the inputs moved) is least or
// greatest while results keep their limits. Its answer: the status in
// words, the inputs found, the objective, each limit's value and margin
// (those that bind said so), and the path of the best search drawn against
// its runs. A second objective makes a front of the two: each point drawn,
// and loaded into the case by a click or a key.

import { button, h, row, s, savePng, table } from "../dom";
import type { Values } from "../fragment";
import { checkNumberText, plainText } from "../numbers";
import { parseRawJson } from "../raw_json";
import type { PanelState } from "../state";
import { niceTicks, palette, SweepPlot } from "./charts";
import type { StudyContext } from "./context";
import { cleanText, proposeAround } from "./guides";
import { axisTitle, shownName, type InputItem, type NamedItem } from "./names";
import { kShownEvent, Panel } from "./panel";
import { figureText, NumberField, shownNumber, shownText, unitShown, type Units } from "./quantities";
import { isObject, listOf, member, numberOf, numberText, textOf, type Raw } from "./raw";
import { RowList, type Row } from "./rows";
import { outsideInputs, outsideWarning, putInAsked, type ShownOutside } from "./outside";
import { caseBody, ControlError, tickTexts, type CaseValues, type SweepChart } from "./shape";
import { field, nameSelect, textInput, uid, unitField, withFilter, type Field, type UnitField } from "./ui";
import "./optimize.css";

// The most inputs one optimisation moves (the studio's limit).
export const MAX_MOVED = 16;
// The most limits the panel takes.
export const MAX_LIMITS = 16;
// An equality limit is met within this share of its scale (the studio's band;
// an inequality holds only on its side).
const kTolerance = 1e-4;
// The violation a stopped run counts as, in shares of a limit's scale.
const kStoppedViolation = 1e3;

export interface OverRow {
  input: string;
  lo: string;
  hi: string;
}

export type Relation = "<=" | ">=" | "=";

export interface LimitRow {
  result: string;
  relation: Relation;
  value: string;
}

export interface OptimizeControls {
  objective: string;
  maximize: boolean;
  over: OverRow[];
  limits: LimitRow[];
  starts: string;
  seed: string;
}

export interface FrontControls {
  second: string;
  maximize: boolean;
  points: string;
}

function need(member: string, what: string, text: string): string {
  const checked = checkNumberText(text);
  if (!checked.ok) throw new ControlError(member, `${what}: ${checked.message}`);
  return text;
}

// The request of an optimisation (and of its front, with `front`): the
// case less the inputs it moves, each bracket and limit value as SI texts,
// the starts and seed as typed for the studio to judge. A ControlError
// names the member at fault as the studio would.
export function optimizeRequest(o: OptimizeControls, c: CaseValues, front?: FrontControls): Record<string, unknown> {
  const sense = o.maximize ? "maximize" : "minimize";
  if (o.over.length === 0) throw new ControlError("over", "add an input to move");
  if (o.over.length > MAX_MOVED) throw new ControlError("over", `at most ${MAX_MOVED} inputs at a time`);
  const seen = new Set<string>();
  const over = o.over.map((r, i) => {
    if (!r.input) throw new ControlError(`over[${i}].input`, `input ${i + 1}: choose an input`);
    if (seen.has(r.input.toLowerCase())) throw new ControlError(`over[${i}].input`, `${r.input} is moved twice`);
    seen.add(r.input.toLowerCase());
    return { input: r.input, lo: need(`over[${i}].lo`, "From", r.lo), hi: need(`over[${i}].hi`, "To", r.hi) };
  });
  if (!o.objective) throw new ControlError(sense, "choose the objective");
  const limits = o.limits.map((l, i) => {
    if (!l.result) throw new ControlError(`limits[${i}]`, `limit ${i + 1}: choose a result`);
    return `${l.result}${l.relation}${need(`limits[${i}]`, `limit ${i + 1}`, l.value)}`;
  });
  const body: Record<string, unknown> = {
    ...caseBody(
      c,
      o.over.map((r) => r.input),
    ),
    [sense]: o.objective,
    over,
    starts: o.starts,
    seed: o.seed,
  };
  if (limits.length) body.limits = limits;
  if (front) {
    if (!front.second) throw new ControlError("front", "choose the second objective");
    if (front.second === o.objective) throw new ControlError("front", "the second objective must be another than the first");
    body.front = { [front.maximize ? "maximize" : "minimize"]: front.second };
    body.points = front.points;
  }
  return body;
}

// What the page says of an optimisation's status.
export function statusWords(status: string): { text: string; kept: boolean } {
  if (status === "converged") return { text: "Converged: the inputs found keep every limit.", kept: true };
  if (status === "run budget") {
    return {
      text: "Run budget spent: the best search used all its runs before it converged; the inputs found keep every limit.",
      kept: true,
    };
  }
  if (status === "no point keeps the limits") {
    return { text: "No point keeps the limits: the inputs break the limits least.", kept: false };
  }
  return { text: status ? `Status: ${status}.` : "The answer gives no status.", kept: false };
}

// The path of the best search as a chart of two lines against the run:
// the objective and the worst violation (a stopped run a gap in both).
export function pathChart(path: Raw | undefined, objective: { name: string; unit: string }): SweepChart {
  const steps = listOf(path);
  const x = steps.map((_, i) => i + 1);
  const stopped = steps.map((p) => (numberOf(member(p, "violation")) ?? 0) >= kStoppedViolation);
  const column = (key: string) => {
    const y = steps.map((p, i) => (stopped[i] ? null : numberOf(member(p, key))));
    return { y, texts: steps.map((p, i) => (stopped[i] ? "" : numberText(member(p, key)))) };
  };
  const violationUnit = "share of a limit's scale";
  return {
    input: "run",
    x,
    series: [
      { name: objective.name, unit: objective.unit, of: "", ...column("objective") },
      { name: "violation", unit: violationUnit, of: "", ...column("violation") },
    ],
    units: [objective.unit, violationUnit],
    errors: stopped.map((st) => (st ? "the run stopped" : "")),
    impossible: stopped.map(() => false),
  };
}

// A point of a front as the page reads it.
export interface FrontPointShown {
  inputs: [string, string][]; // each key and its SI text
  first: number;
  second: number;
  firstText: string;
  secondText: string;
  boundText: string;
  status: string;
}

export function frontPoints(front: Raw): FrontPointShown[] {
  return listOf(member(front, "points")).map((p) => {
    const ins = member(p, "inputs");
    return {
      inputs: Object.entries(isObject(ins) ? ins : {}).map(([k, v]) => [k, numberText(v)] as [string, string]),
      first: numberOf(member(p, "objective")) ?? NaN,
      second: numberOf(member(p, "second")) ?? NaN,
      firstText: numberText(member(p, "objective")),
      secondText: numberText(member(p, "second")),
      boundText: numberText(member(p, "bound")),
      status: textOf(member(p, "status")),
    };
  });
}

interface OverControls extends Row {
  input: Field<HTMLSelectElement>;
  lo: UnitField;
  hi: UnitField;
  unitsChanged(): void;
  // Says the input's range and its value in the case as edited now.
  showRange(): void;
}

interface LimitControls extends Row {
  result: Field<HTMLSelectElement>;
  relation: Field<HTMLSelectElement>;
  value: UnitField;
  unitsChanged(): void;
}

const kRelations: [Relation, string][] = [
  ["<=", "at most (<=)"],
  [">=", "at least (>=)"],
  ["=", "equal to (=)"],
];

export function optimizePanel(context: StudyContext, state: PanelState, useValues: (inputs: Values) => void): HTMLElement {
  const { registry } = context;
  const panel = new Panel(
    {
      id: "study-optimize",
      title: "Optimise",
      path: "/api/optimize",
      file: "tambro-optimize",
      format: "json",
      formsOf: (text) => ({ json: text }),
    },
    state,
  );
  const inputOf = (key: string) => registry.inputs.find((i) => i.name.toLowerCase() === key.toLowerCase());
  const resultOf = (name: string) => registry.results.find((r) => r.name === name);
  const itemOf = (name: string): NamedItem | undefined => resultOf(name) ?? inputOf(name);
  const unitOf = (name: string) => itemOf(name)?.unit ?? "";
  const nameOf = (name: string, units: Units) => {
    const item = itemOf(name);
    return item ? shownName(item, unitShown(units, item.unit)) : name;
  };
  const number = (name: string, text: string, unit: () => string, width?: string) => {
    const n = new NumberField(textInput(name, "", width), context.units, unit);
    n.set(text);
    return n;
  };

  // --- the inputs moved ---------------------------------------------------
  const overRows = new RowList<OverControls, OverRow>(
    {
      max: MAX_MOVED,
      cls: "st-opt-over",
      legend: (i) => `Input moved ${i + 1}`,
      make: (init) => {
        const input = field("Input", nameSelect("opt-input", registry.inputs, init.input, "(choose)"));
        const unit = () => inputOf(input.control.value)?.unit ?? "";
        const lo = unitField("From", number("opt-lo", init.lo, unit));
        const hi = unitField("To", number("opt-hi", init.hi, unit));
        withFilter(input, registry.inputs, "the input");
        const range = h("span", { class: "st-range" });
        const showRange = () => {
          const item = inputOf(input.control.value);
          const units = context.units();
          range.textContent = item ? rangeText(item, units, context.caseValue(item.name)) : "";
        };
        input.control.addEventListener("change", () => {
          const item = inputOf(input.control.value);
          if (item) {
            const b = proposeAround(item.range, context.caseValue(item.name));
            lo.number.set(cleanText(b.lo));
            hi.number.set(cleanText(b.hi));
          }
          lo.showUnit();
          hi.showUnit();
          showRange();
          objectivesChanged();
        });
        showRange();
        hi.wrap.append(range);
        context.named(input.control);
        return {
          input,
          lo,
          hi,
          showRange,
          unitsChanged: () => {
            for (const f of [lo, hi]) {
              f.number.retune();
              f.showUnit();
            }
            showRange();
          },
          parts: [input.wrap, lo.wrap, hi.wrap],
          members: (i: number): [string, Field<HTMLElement>][] => [
            [`over[${i}].input`, input],
            [`over[${i}].lo`, lo],
            [`over[${i}].hi`, hi],
            [`over[${i}]`, lo],
            [`over[${i}]`, hi],
          ],
        };
      },
    },
    "Add an input",
    { input: "", lo: "", hi: "" },
  );

  // --- the objectives: a result or one of the inputs moved ----------------
  const moved = () =>
    overRows.rows
      .map((r) => inputOf(r.input.control.value))
      .filter((i): i is InputItem => i !== undefined)
      .map((i) => ({ ...i, group: "the inputs moved" }));
  const objectiveSelect = (name: string, chosen: string) => {
    const select = nameSelect(name, registry.results, chosen, "(choose)");
    select.setAttribute("data-chosen", chosen);
    return select;
  };
  // Fills a choice of an objective with the inputs moved now, then the
  // results, keeping the one chosen while it can be chosen.
  const fill = (f: Field<HTMLSelectElement>, filter: HTMLInputElement) => {
    const select = f.control;
    const chosen = select.value || select.getAttribute("data-chosen") || "";
    const fresh = nameSelect("x", [...moved(), ...registry.results], chosen, "(choose)");
    // the inputs moved first, under their own heading
    const groups = Array.from(fresh.children);
    const own = groups.find((g) => g.getAttribute("label") === "the inputs moved");
    select.replaceChildren(...(own ? [groups[0], own, ...groups.filter((g) => g !== own && g !== groups[0])] : groups));
    select.value = chosen;
    if (select.value !== chosen) select.value = "";
    select.setAttribute("data-chosen", select.value);
    context.named(select);
    filter.dispatchEvent(new Event("input"));
  };
  const allNames = [...registry.results, ...registry.inputs];
  const objective = field("Objective", objectiveSelect("opt-objective", "air.1"));
  const objectiveFilter = withFilter(objective, allNames, "the objective");
  const sense = field("Made", senseSelect("opt-sense"));
  const second = field("Second objective", objectiveSelect("opt-second", "moisture_OUT_3"));
  const secondFilter = withFilter(second, allNames, "the second objective");
  const secondSense = field("Made", senseSelect("opt-second-sense"));
  secondSense.control.value = "max";
  for (const f of [objective, second]) f.control.addEventListener("change", () => f.control.setAttribute("data-chosen", f.control.value));
  const objectivesChanged = () => {
    fill(objective, objectiveFilter);
    fill(second, secondFilter);
  };
  // A row added or removed changes the inputs an objective may be.
  new MutationObserver(objectivesChanged).observe(overRows.list, { childList: true });

  // --- the limits -----------------------------------------------------------
  const limitRows = new RowList<LimitControls, LimitRow>(
    {
      max: MAX_LIMITS,
      cls: "st-opt-limit",
      legend: (i) => `Limit ${i + 1}`,
      make: (init) => {
        const result = field("Result", nameSelect("opt-limit-result", registry.results, init.result, "(choose)"));
        withFilter(result, registry.results, "the result");
        const relations = h("select", { name: "opt-limit-relation" });
        for (const [rel, words] of kRelations) relations.append(h("option", { value: rel }, words));
        relations.value = init.relation;
        const relation = field("Kept", relations);
        const unit = () => resultOf(result.control.value)?.unit ?? "";
        const value = unitField("Value", number("opt-limit-value", init.value, unit, "9em"));
        const note = h("span", { class: "st-range st-opt-tolerance" });
        const say = () => {
          note.textContent =
            relations.value === "="
              ? `met within ${kTolerance * 100} % of the largest of the value, the result at the middle of the brackets and 1 (in SI)`
              : "";
        };
        relations.addEventListener("change", say);
        result.control.addEventListener("change", () => value.showUnit());
        say();
        value.wrap.append(note);
        context.named(result.control);
        return {
          result,
          relation,
          value,
          unitsChanged: () => {
            value.number.retune();
            value.showUnit();
          },
          parts: [result.wrap, relation.wrap, value.wrap],
          members: (i: number): [string, Field<HTMLElement>][] => [
            [`limits[${i}]`, result],
            [`limits[${i}]`, value],
          ],
        };
      },
    },
    "Add a limit",
    { result: "", relation: "<=", value: "" },
  );

  const starts = field("Starts", textInput("opt-starts", "8", "6em"), " (searches from points spread over the brackets)");
  const seed = field("Seed", textInput("opt-seed", "1", "6em"));
  const points = field("Points", textInput("opt-points", "10", "6em"), " (2 to 200)");
  panel.control("minimize", objective);
  panel.control("maximize", objective);
  panel.control("starts", starts);
  panel.control("seed", seed);
  panel.control("front", second);
  panel.control("points", points);
  // The rows of both lists, found by the members they make.
  panel.rows({
    controlsOf: (m) => [...overRows.controlsOf(m), ...limitRows.controlsOf(m)],
    controls: () => [...overRows.controls(), ...limitRows.controls()],
  });

  overRows.append({ input: "air.1", ...bracketOf("air.1") });
  overRows.append({ input: "B3", ...bracketOf("B3") });
  limitRows.append({ result: "moisture_OUT_3", relation: ">=", value: "65" });
  objectivesChanged();
  function bracketOf(key: string) {
    const item = registry.inputs.find((i) => i.name === key);
    const b = proposeAround(item?.range ?? {}, context.caseValue(key));
    return { lo: cleanText(b.lo), hi: cleanText(b.hi) };
  }

  panel.form.append(
    h("div", { class: "st-row" }, objective.wrap, sense.wrap),
    h("h4", { class: "st-opt-heading" }, "Inputs moved"),
    overRows.list,
    overRows.add,
    h("h4", { class: "st-opt-heading" }, "Limits on results"),
    limitRows.list,
    limitRows.add,
    h("div", { class: "st-row" }, starts.wrap, seed.wrap),
    h(
      "fieldset",
      { class: "st-row st-opt-front-form" },
      h("legend", {}, "Front of two objectives"),
      second.wrap,
      secondSense.wrap,
      points.wrap,
    ),
  );

  // --- the answer -------------------------------------------------------------
  const answerBox = h("div", { class: "st-opt-answer" });
  const pathHost = h("div", { class: "st-chart st-opt-path", role: "img" });
  const pathCaption = h("figcaption", {});
  const pathTable = h("div", { class: "st-opt-table", tabindex: "0", role: "region", "aria-label": "the path of the best search" });
  pathTable.id = uid("st-opt-path");
  const pathView = h("div", { class: "st-opt-path-view", hidden: "" }, h("figure", { class: "st-figure" }, pathHost, pathCaption), pathTable);
  const plot = new SweepPlot(pathHost);
  const frontBox = h("div", { class: "st-opt-front" });
  panel.output.append(answerBox, pathView, frontBox);

  // The controls' values, SI.
  const controls = (): OptimizeControls => ({
    objective: objective.control.value,
    maximize: sense.control.value === "max",
    over: overRows.rows.map((r) => ({ input: r.input.control.value, lo: r.lo.number.sent(), hi: r.hi.number.sent() })),
    limits: limitRows.rows.map((l) => ({
      result: l.result.control.value,
      relation: l.relation.control.value as Relation,
      value: l.value.number.sent(),
    })),
    starts: starts.control.value,
    seed: seed.control.value,
  });
  // The brackets of the answer shown, by key (SI texts).
  let asked = new Map<string, OverRow>();

  // The inputs of an answer outside their range, said in the units shown.
  const outsideOf = (found: Raw, units: Units) => outsideInputs(found, units, inputOf);
  const putIn = (values: Values, outside: ShownOutside[], near: HTMLElement) => putInAsked(panel, useValues, values, outside, near);

  // A value of `name` as the answer's tables show it: in the units shown,
  // with its SI text in data-value.
  const valueCell = (units: Units, name: string, text: string, attrs: Record<string, string>, measure: "value" | "difference" = "value") =>
    h("td", { class: "st-num", ...attrs, "data-value": text }, figureText(units, shownText(units, unitOf(name), measure, text)));

  const limitLabel = (text: string, units: Units) => {
    const m = /^(.*?)(<=|>=|=)(.*)$/.exec(text);
    if (!m) return text;
    const [, name, rel, value] = m;
    const unit = unitShown(units, unitOf(name));
    return `${nameOf(name, units)} ${rel} ${plainText(shownText(units, unitOf(name), "value", value))}${unit ? ` ${unit}` : ""}`;
  };

  // The results that cannot be of the run of the inputs found, asked of
  // the studio once the answer is in (null: not known yet).
  const resultsWarning = h("p", { class: "st-warning", role: "alert", "data-impossible": "" });
  let cannotBe: Raw[] | null = null;
  let lastFound: Values | null = null;
  const sayCannotBe = () => {
    const units = context.units();
    resultsWarning.setAttribute("data-impossible", cannotBe === null ? "" : String(cannotBe.length));
    resultsWarning.textContent = cannotBe?.length
      ? cannotBeText(cannotBe, (name, text) => shownText(units, unitOf(name), "value", text))
      : "";
  };

  const showSingle = (opt: Raw) => {
    const units = context.units();
    frontBox.replaceChildren();
    const status = textOf(member(opt, "status"));
    const said = statusWords(status);
    const found: Values = {};
    const ins = member(opt, "inputs");
    const outside = outsideOf(opt, units);
    const bad = new Set(outside.map((o) => o.input.toLowerCase()));
    const inputRows = Object.entries(isObject(ins) ? ins : {}).map(([key, v]) => {
      const text = numberText(v);
      if (text !== "") found[key] = text;
      const b = asked.get(key.toLowerCase());
      const bracket = b ? `${plainText(shownText(units, unitOf(key), "value", b.lo))} to ${plainText(shownText(units, unitOf(key), "value", b.hi))}` : "";
      const attrs: Record<string, string> = { "data-input": key };
      if (bad.has(key.toLowerCase())) attrs["data-impossible"] = "true";
      return row(
        bad.has(key.toLowerCase()) ? { class: "st-bad" } : {},
        nameOf(key, units),
        valueCell(units, key, text, attrs),
        unitShown(units, unitOf(key)),
        bracket,
        bad.has(key.toLowerCase()) ? "cannot be" : "within",
      );
    });
    const obj = member(opt, "objective");
    const objName = textOf(member(obj, "name"));
    const objSense = textOf(member(obj, "sense")) === "maximize" ? "greatest" : "least";
    const objText = numberText(member(obj, "value"));
    const objUnit = unitShown(units, unitOf(objName));
    const lims = member(opt, "limits");
    const limitRowsShown = Object.entries(isObject(lims) ? lims : {}).map(([text, l]) => {
      const name = /^(.*?)(<=|>=|=)/.exec(text)?.[1] ?? text;
      const kept = member(l, "kept") === true;
      const binds = member(l, "binds") === true;
      const attrs = { "data-limit": text };
      return row(
        { class: `${kept ? "" : "st-bad"}${binds ? " st-opt-binds" : ""}`.trim(), "data-limit": text, "data-kept": String(kept), "data-binds": String(binds) },
        limitLabel(text, units),
        valueCell(units, name, numberText(member(l, "value")), { ...attrs, "data-field": "value" }),
        valueCell(units, name, numberText(member(l, "margin")), { ...attrs, "data-field": "margin" }, "difference"),
        unitShown(units, unitOf(name)),
        kept ? "kept" : "broken",
        binds ? "binds" : "",
      );
    });
    const runs = numberText(member(opt, "runs"));
    const stopped = numberText(member(opt, "stopped_runs"));
    const best = numberOf(member(opt, "best_start"));
    lastFound = found;
    sayCannotBe();
    const use = button("Use these values", { class: "st-button st-use" }, () => putIn({ ...found }, outside, use));
    use.disabled = Object.keys(found).length === 0;
    answerBox.replaceChildren(
      h("p", { class: `st-opt-status${said.kept ? "" : " st-bad"}`, "data-status": status }, said.text),
      h(
        "p",
        { class: "st-opt-objective", "data-objective": objName, "data-sense": objSense, "data-value": objText },
        `The objective, made ${objSense}: ${nameOf(objName, units)} = `,
        h("strong", {}, figureText(units, shownText(units, unitOf(objName), "value", objText))),
        objUnit ? ` ${objUnit}` : "",
      ),
      outsideWarning(outside, "move the brackets into the inputs' ranges"),
      resultsWarning,
      table(
        { class: "st-table" },
        {
          caption: outside.length ? "The inputs found, not all of them possible" : "The inputs found",
          head: [["input", "value", "unit", "bracket", "range"]],
          rows: inputRows,
        },
      ),
      limitRowsShown.length
        ? table(
            { class: "st-table st-opt-limits" },
            {
              caption: "The limits at the answer (margin: the room left, negative past the limit)",
              head: [["limit", "value", "margin", "unit", "kept", "binds"]],
              rows: limitRowsShown,
            },
          )
        : h("p", {}, "No limits: the objective alone was searched."),
      h(
        "p",
        { class: "st-opt-runs", "data-runs": runs, "data-stopped-runs": stopped },
        `${runs} runs from ${numberText(member(opt, "starts"))} starts (the best: start ${best === null ? "?" : best + 1}), ${stopped} stopped.`,
      ),
      use,
    );
    // The path of the best start.
    const chart = pathChart(member(opt, "path"), { name: objName, unit: unitOf(objName) });
    const shownChart: SweepChart = {
      ...chart,
      series: chart.series.map((sv, i) =>
        i === 0
          ? {
              ...sv,
              unit: objUnit,
              y: sv.y.map((v) => (v === null ? null : shownNumber(units, sv.unit, "value", v))),
              texts: sv.texts.map((t) => shownText(units, sv.unit, "value", t)),
            }
          : sv,
      ),
      units: [objUnit, chart.units[1]],
    };
    const title = `Path of the best search: ${nameOf(objName, units)} and the worst violation of a limit against the run`;
    pathView.hidden = chart.x.length === 0;
    if (chart.x.length) {
      plot.show(shownChart, chart.x.map(String), {
        x: "run of the best search",
        series: (sv) => (sv.name === "violation" ? "worst violation (share of a limit's scale)" : `${nameOf(objName, units)}`),
        axis: (unit) =>
          unit === chart.units[1] ? "worst violation (share of a limit's scale)" : axisTitle([{ words: itemOf(objName)?.words ?? objName, name: objName }], unit),
        title,
      });
    }
    pathHost.setAttribute("aria-label", `${title}, ${chart.x.length} runs; the table beside it gives their values`);
    pathHost.setAttribute("aria-describedby", pathTable.id);
    pathCaption.textContent = `${title}. A violation of 0: every limit kept.`;
    pathTable.replaceChildren(
      table(
        { class: "st-table st-values" },
        {
          caption: `The path of the best search (${chart.x.length} runs)`,
          head: [["run", `${objName} (${objUnit})`, "worst violation"]],
          rows: chart.x.map((x, i) =>
            row(
              { "data-run": String(x) },
              String(x),
              chart.errors[i]
                ? h("td", { class: "st-bad" }, "stopped")
                : h("td", { class: "st-num", "data-value": chart.series[0].texts[i] }, figureText(units, shownChart.series[0].texts[i])),
              h("td", { class: "st-num", "data-value": chart.series[1].texts[i] }, chart.errors[i] ? "" : chart.series[1].texts[i]),
            ),
          ),
        },
      ),
    );
  };

  const showFront = (front: Raw) => {
    const units = context.units();
    answerBox.replaceChildren();
    pathView.hidden = true;
    const objectives = listOf(member(front, "objectives")).map((o) => ({
      name: textOf(member(o, "name")),
      sense: textOf(member(o, "sense")) === "maximize" ? "greatest" : "least",
    }));
    const [first, other] = [objectives[0] ?? { name: "", sense: "" }, objectives[1] ?? { name: "", sense: "" }];
    const pts = frontPoints(front);
    const levels = numberText(member(front, "levels"));
    const leftOut = numberText(member(front, "left_out"));
    const runs = numberText(member(front, "runs"));
    const stopped = numberText(member(front, "stopped_runs"));
    const load = (p: FrontPointShown, i: number, near: HTMLElement) => {
      const values: Values = {};
      for (const [k, v] of p.inputs) if (v !== "") values[k] = v;
      const outside = outsideOf(listOf(member(front, "points"))[i] ?? null, units);
      putIn(values, outside, near);
    };
    const status = pts.length
      ? `${pts.length} points of ${levels} levels (${leftOut} left out: they broke a limit or another point was better in both).`
      : "No point of the front keeps the limits.";
    const unitFirst = unitShown(units, unitOf(first.name));
    const unitSecond = unitShown(units, unitOf(other.name));
    const keys = pts[0]?.inputs.map(([k]) => k) ?? [];
    const pointRows = pts.map((p, i) => {
      const use = button(`Use point ${i + 1}`, { class: "st-button", "data-use-point": String(i + 1) }, () => load(p, i, use));
      return row(
        { "data-point": String(i + 1) },
        String(i + 1),
        valueCell(units, first.name, p.firstText, { "data-objective": first.name }),
        valueCell(units, other.name, p.secondText, { "data-objective": other.name }),
        ...p.inputs.map(([k, v]) => valueCell(units, k, v, { "data-input": k })),
        p.status,
        h("td", {}, use),
      );
    });
    const chart = pts.length
      ? frontChart(
          pts.map((p) => ({
            x: shownNumber(units, unitOf(other.name), "value", p.second),
            y: shownNumber(units, unitOf(first.name), "value", p.first),
            xText: plainText(shownText(units, unitOf(other.name), "value", p.secondText)),
            yText: plainText(shownText(units, unitOf(first.name), "value", p.firstText)),
          })),
          {
            x: `${itemOf(other.name)?.words ?? other.name}, ${other.sense} (${other.name}, ${unitSecond})`,
            y: `${itemOf(first.name)?.words ?? first.name}, ${first.sense} (${first.name}, ${unitFirst})`,
            title: `Front of ${nameOf(first.name, units)} made ${first.sense} against ${nameOf(other.name, units)} made ${other.sense}`,
          },
          (i, el) => load(pts[i], i, el),
        )
      : null;
    frontBox.replaceChildren(
      h("p", { class: `st-opt-status${pts.length ? "" : " st-bad"}`, "data-status": pts.length ? "front" : "no point keeps the limits", "data-points": String(pts.length) }, status),
      ...(chart ? [chart] : []),
      pts.length
        ? h(
            "div",
            { class: "st-opt-table", tabindex: "0", role: "region", "aria-label": "the points of the front" },
            table(
              { class: "st-table st-values" },
              {
                caption: "The points of the front (Use puts a point's inputs into the case)",
                head: [["point", `${first.name} (${unitFirst})`, `${other.name} (${unitSecond})`, ...keys.map((k) => `${k} (${unitShown(units, unitOf(k))})`), "status", "into the case"]],
                rows: pointRows,
              },
            ),
          )
        : "",
      h("p", { class: "st-opt-runs", "data-runs": runs, "data-stopped-runs": stopped }, `${runs} runs, ${stopped} stopped.`),
    );
  };

  const show = (text: string) => {
    const raw = parseRawJson(text);
    const opt = member(raw, "optimize");
    const front = member(raw, "front");
    if (isObject(opt)) return showSingle(opt);
    if (isObject(front)) return showFront(front);
    throw new Error(textOf(member(raw, "stopped")) || "the studio's answer holds no optimisation");
  };

  const go = async (withFront: boolean) => {
    lastFound = null;
    cannotBe = null;
    await panel.run(
      () => {
        const c = controls();
        const request = optimizeRequest(
          c,
          context.currentCase(),
          withFront
            ? { second: second.control.value, maximize: secondSense.control.value === "max", points: points.control.value }
            : undefined,
        );
        asked = new Map(c.over.map((o) => [o.input.toLowerCase(), o]));
        return request;
      },
      show,
    );
    // The run of the inputs found, for its results that cannot be.
    const found = lastFound as Values | null;
    if (withFront || found === null) return;
    const body = caseBody(context.currentCase(), Object.keys(found));
    const text = await panel.more("/api/run?format=full", { ...body, inputs: { ...((body.inputs as Values | undefined) ?? {}), ...found } });
    if (text === null || lastFound !== found) return;
    try {
      cannotBe = listOf(member(member(parseRawJson(text), "check"), "impossible"));
    } catch {
      cannotBe = null;
    }
    sayCannotBe();
  };
  // The case may have changed since the rows were made.
  panel.root.addEventListener(kShownEvent, () => {
    for (const r of overRows.rows) r.showRange();
  });
  panel.downloadButton("Save chart as PNG", () => {
    const image = pathView.hidden ? null : plot.image(context.caseLines());
    if (image) savePng(image, "tambro-optimize-path.png");
  });
  panel.runButton("Optimise", () => void go(false));
  panel.actionButton("Find the front", () => void go(true));
  context.onUnits(() => {
    for (const r of overRows.rows) r.unitsChanged();
    for (const r of limitRows.rows) r.unitsChanged();
    panel.redraw();
  });
  context.onFigures(() => panel.redraw());
  return panel.root;
}

// The most results that cannot be named one by one.
const kNamedCannotBe = 5;

// What the page says of an answer whose run gives results that cannot be
// ([{"result", "value", "why"}]), each value as `shown` writes it.
export function cannotBeText(cannotBe: Raw[], shown: (result: string, text: string) => string): string {
  if (cannotBe.length === 0) return "";
  const named = cannotBe.slice(0, kNamedCannotBe).map((r) => {
    const result = textOf(member(r, "result"));
    return `${result} = ${shown(result, numberText(member(r, "value")))} (${textOf(member(r, "why"))})`;
  });
  const more = cannotBe.length > kNamedCannotBe ? ` and ${cannotBe.length - kNamedCannotBe} more` : "";
  const count = cannotBe.length === 1 ? "1 result that cannot be" : `${cannotBe.length} results that cannot be`;
  return `The run of the inputs found gives ${count}: ${named.join(", ")}${more}. It is no answer to build on: move the brackets, or change the limits.`;
}

function senseSelect(name: string): HTMLSelectElement {
  return h("select", { name }, h("option", { value: "min" }, "least"), h("option", { value: "max" }, "greatest"));
}

// What an input's row says of its range and its value in the case.
function rangeText(item: InputItem, units: Units, value: number): string {
  const { min, max } = item.range;
  const unit = unitShown(units, item.unit);
  const end = (v: number) => shownText(units, item.unit, "value", cleanText(v));
  const span =
    min !== undefined && max !== undefined
      ? `possible: ${end(min)} to ${end(max)} ${unit}`
      : min !== undefined
        ? `possible: ${end(min)} ${unit} and up`
        : max !== undefined
          ? `possible: up to ${end(max)} ${unit}`
          : "";
  const inCase = Number.isFinite(value) ? `; ${end(value)} in the case` : "";
  return `${span}${inCase}`.trim();
}

interface FrontDot {
  x: number;
  y: number;
  xText: string;
  yText: string;
}

const kFrontWidth = 640;
const kFrontHeight = 360;

// The front as an SVG chart: the first objective against the second, the
// points joined and numbered, each a button (by click, Enter or Space)
// that loads its inputs into the case.
function frontChart(
  dots: FrontDot[],
  labels: { x: string; y: string; title: string },
  pick: (i: number, el: HTMLElement) => void,
): HTMLElement {
  const colours = palette();
  const pad = { left: 76, right: 20, top: 16, bottom: 52 };
  const w = kFrontWidth - pad.left - pad.right;
  const ht = kFrontHeight - pad.top - pad.bottom;
  const span = (vs: number[]) => {
    const finite = vs.filter(Number.isFinite);
    let lo = Math.min(...finite);
    let hi = Math.max(...finite);
    if (!(hi > lo)) [lo, hi] = [lo - Math.max(1, Math.abs(lo) * 0.05), hi + Math.max(1, Math.abs(hi) * 0.05)];
    const m = (hi - lo) * 0.06;
    return [lo - m, hi + m];
  };
  const [x0, x1] = span(dots.map((d) => d.x));
  const [y0, y1] = span(dots.map((d) => d.y));
  const px = (v: number) => pad.left + ((v - x0) / (x1 - x0)) * w;
  const py = (v: number) => pad.top + ht - ((v - y0) / (y1 - y0)) * ht;
  const svg = s("svg", {
    class: "st-opt-front-chart",
    viewBox: `0 0 ${kFrontWidth} ${kFrontHeight}`,
    role: "group",
    "aria-label": `${labels.title}, ${dots.length} points; each point loads its inputs into the case, and the table below gives them`,
  });
  const xTicks = niceTicks(x0, x1, 5).filter((v) => v >= x0 && v <= x1);
  const yTicks = niceTicks(y0, y1, 5).filter((v) => v >= y0 && v <= y1);
  const tick = { fill: colours.ink, "font-size": 12, "font-family": "system-ui, sans-serif" };
  const xTexts = tickTexts(xTicks);
  const yTexts = tickTexts(yTicks);
  xTicks.forEach((v, i) => {
    svg.append(s("line", { x1: px(v), x2: px(v), y1: pad.top, y2: pad.top + ht, stroke: colours.grid }));
    svg.append(s("text", { ...tick, x: px(v), y: pad.top + ht + 16, "text-anchor": "middle" }, xTexts[i]));
  });
  yTicks.forEach((v, i) => {
    svg.append(s("line", { x1: pad.left, x2: pad.left + w, y1: py(v), y2: py(v), stroke: colours.grid }));
    svg.append(s("text", { ...tick, x: pad.left - 6, y: py(v) + 4, "text-anchor": "end" }, yTexts[i]));
  });
  svg.append(s("rect", { x: pad.left, y: pad.top, width: w, height: ht, fill: "none", stroke: colours.ink }));
  svg.append(s("text", { ...tick, x: pad.left + w / 2, y: kFrontHeight - 10, "text-anchor": "middle", "data-axis": "x" }, labels.x));
  svg.append(
    s("text", { ...tick, x: 14, y: pad.top + ht / 2, "text-anchor": "middle", transform: `rotate(-90 14 ${pad.top + ht / 2})`, "data-axis": "y" }, labels.y),
  );
  svg.append(
    s("polyline", {
      points: dots.map((d) => `${px(d.x)},${py(d.y)}`).join(" "),
      fill: "none",
      stroke: colours.series[0],
      "stroke-width": 2,
    }),
  );
  dots.forEach((d, i) => {
    const g = s(
      "g",
      {
        class: "st-opt-point",
        role: "button",
        tabindex: 0,
        "data-point": i + 1,
        "aria-label": `point ${i + 1}: ${labels.y.split(" (")[0]} ${d.yText}, ${labels.x.split(" (")[0]} ${d.xText}; load its inputs into the case`,
      },
      s("circle", { cx: px(d.x), cy: py(d.y), r: 7, fill: colours.paper, stroke: colours.series[0], "stroke-width": 2.5 }),
      s("text", { ...tick, x: px(d.x) + 9, y: py(d.y) - 8 }, String(i + 1)),
    ) as SVGGElement;
    const go = () => pick(i, g as unknown as HTMLElement);
    g.addEventListener("click", go);
    g.addEventListener("keydown", (e) => {
      const k = (e as KeyboardEvent).key;
      if (k !== "Enter" && k !== " ") return;
      e.preventDefault();
      go();
    });
    svg.append(g);
  });
  return h("figure", { class: "st-figure st-opt-front-figure" }, svg, h("figcaption", {}, `${labels.title}. Click a point, or reach it with Tab and press Enter, to load its inputs into the case.`));
}
