// What every study panel is built of: labelled controls with the error
// beside each, and a study call that may turn into a job with progress
// and a Cancel button.

import { callApi, errorOf, readEvents, type ApiAnswer } from "../api";
import { h } from "../dom";
import { groupsOf, matches, shownName, type NamedItem } from "./names";
import type { NumberField } from "./quantities";

let serial = 0;
export function uid(prefix: string): string {
  return `${prefix}-${++serial}`;
}

// A control with its label and a place for its error, which it points to.
// An error about several controls is said beside one of them, and marks
// them all.
export interface Field<E extends HTMLElement> {
  wrap: HTMLElement;
  control: E;
  setError(message: string, marked?: boolean): void;
}

export function field<E extends HTMLInputElement | HTMLSelectElement>(
  label: string,
  control: E,
  hint = "",
): Field<E> {
  control.id ||= uid("st");
  const error = h("span", { class: "st-error", id: uid("st-err"), role: "alert" });
  control.setAttribute("aria-describedby", error.id);
  const wrap = h(
    "div",
    { class: "st-field" },
    h("label", { for: control.id }, label, hint && h("span", { class: "st-unit" }, hint)),
    control,
    error,
  );
  return {
    wrap,
    control,
    setError(message: string, marked = message !== "") {
      if (error.textContent !== message) error.textContent = message;
      if (marked) control.setAttribute("aria-invalid", "true");
      else control.removeAttribute("aria-invalid");
    },
  };
}

export function textInput(name: string, value: string, width = "7em"): HTMLInputElement {
  const input = h("input", { type: "text", name, value, inputmode: "decimal", autocomplete: "off" });
  input.style.width = width;
  return input;
}

// A choice of one input or result, listed under its group, each named in
// words with its key and unit, its meaning as its title.
export function nameSelect(name: string, items: NamedItem[], chosen: string, empty = ""): HTMLSelectElement {
  const select = h("select", { name });
  if (empty) select.append(h("option", { value: "" }, empty));
  for (const { group, items: members } of groupsOf(items)) {
    const options = members.map((item) => {
      const o = h("option", { value: item.name }, shownName(item));
      o.title = item.meaning;
      if (item.name === chosen) o.selected = true;
      return o;
    });
    select.append(h("optgroup", { label: group }, ...options));
  }
  return select;
}

export function multiSelect(name: string, items: NamedItem[], chosen: string[], size = 6): HTMLSelectElement {
  const select = nameSelect(name, items, "");
  select.multiple = true;
  select.size = size;
  for (const o of Array.from(select.options)) o.selected = chosen.includes(o.value);
  return select;
}

// Hides the options of `select` (and the groups left empty) that do not
// match the filter's words; one chosen stays.
function filterOptions(select: HTMLSelectElement, items: Map<string, NamedItem>, filter: string): void {
  for (const o of Array.from(select.options)) {
    const item = items.get(o.value);
    o.hidden = item !== undefined && !o.selected && !matches(item, filter);
  }
  for (const g of Array.from(select.querySelectorAll("optgroup"))) {
    g.hidden = Array.from(g.querySelectorAll("option")).every((o) => o.hidden);
  }
}

// A filter box above a choice of inputs or results, matching words and
// keys ("temp 2", "A2", "cooling").
export function withFilter(f: Field<HTMLSelectElement>, items: NamedItem[], label: string): HTMLInputElement {
  const byName = new Map(items.map((i) => [i.name, i]));
  const filter = h("input", {
    type: "search",
    name: `${f.control.name}-filter`,
    placeholder: "find by words or key",
    "aria-label": `find ${label.toLowerCase()} by words or key`,
    autocomplete: "off",
  });
  filter.classList.add("st-filter");
  filter.addEventListener("input", () => filterOptions(f.control, byName, filter.value));
  f.control.before(filter);
  return filter;
}

// A multiple choice among many names: a filter above it and, below, the
// names chosen so far (a long list hides them).
// The results a study shows, `chosen` picked at first.
export function resultsPicker(name: string, results: NamedItem[], chosen: string[]) {
  return picker("Results", name, results, chosen, " (none chosen: the default results)");
}

export function picker(label: string, name: string, items: NamedItem[], chosen: string[], hint: string) {
  const select = multiSelect(name, items, chosen, 8);
  const f = field(label, select, hint);
  withFilter(f, items, label);
  const summary = h("span", { class: "st-chosen" });
  const sum = () => {
    const names = chosenOf(select);
    summary.textContent = names.length ? `chosen: ${names.join(", ")}` : "none chosen";
  };
  select.addEventListener("change", sum);
  sum();
  select.after(summary);
  f.wrap.classList.add("st-picker");
  return f;
}

export function chosenOf(select: HTMLSelectElement): string[] {
  return Array.from(select.selectedOptions).map((o) => o.value);
}

// The outcome of a study call: its answer (a job's result as if it had come
// at once), or the reason it has none.
export type Outcome =
  | { ok: true; answer: ApiAnswer }
  // The reason, and the member of the request it is about ("" for none).
  | { ok: false; status: number; message: string; member: string };

interface JobEvents {
  progress(done: number, total: number): void;
  started(cancel: () => void): void;
}

// POSTs a study; a 202 is a job, followed through its events to its result;
// Cancel deletes the job, whose events then end with an error. Events that
// end before a result or an error mean the connection was lost.
export async function runStudy(path: string, body: unknown, events: JobEvents): Promise<Outcome> {
  let answer: ApiAnswer;
  try {
    answer = await callApi("POST", path, body);
  } catch {
    return { ok: false, status: 0, message: "the studio cannot be reached (did it stop?)", member: "" };
  }
  if (answer.status === 200) return { ok: true, answer };
  if (answer.status !== 202) return { ok: false, status: answer.status, ...errorOf(answer) };
  let job: { job?: unknown; runs?: unknown };
  try {
    job = JSON.parse(answer.text) as typeof job;
  } catch {
    job = {};
  }
  if (typeof job.job !== "string" || !/^[0-9a-f]+$/.test(job.job)) {
    return { ok: false, status: 202, message: "the studio started a job without naming it", member: "" };
  }
  const id = job.job;
  const total = typeof job.runs === "number" ? job.runs : 0;
  events.progress(0, total);
  events.started(() => {
    void callApi("DELETE", `/api/jobs/${id}`).catch(() => undefined);
  });
  // The events are read with fetch, which sends the token as a header.
  let outcome: Outcome | null = null;
  const lost: Outcome = {
    ok: false,
    status: 0,
    message: "the connection to the studio was lost during the job",
    member: "",
  };
  try {
    const refused = await readEvents(`/api/jobs/${id}/events`, (e) => {
      if (e.type === "progress") {
        try {
          const p = JSON.parse(e.data) as { done: number; total: number };
          events.progress(p.done, p.total);
        } catch {
          // a progress line that cannot be read changes nothing
        }
        return false;
      }
      if (e.type === "result") {
        const blob = e.blob && new Blob([e.blob], { type: answer.contentType });
        outcome = { ok: true, answer: { status: 200, contentType: answer.contentType, text: e.data, blob } };
      } else if (e.type === "error") {
        outcome = { ok: false, status: 500, ...errorOf({ status: 500, contentType: "", text: e.data }) };
      }
      return outcome !== null;
    });
    if (refused) return { ok: false, status: refused.status, ...errorOf(refused) };
  } catch {
    // the stream broke off: lost, unless its end had come
  }
  return outcome ?? lost;
}

// A field of a number with a unit: the unit shown beside its label, the
// number read and written in the units shown.
export interface UnitField extends Field<HTMLInputElement> {
  number: NumberField;
  // Writes the unit shown beside the label again (the units or the unit
  // changed).
  showUnit(): void;
}

export function unitField(label: string, number: NumberField): UnitField {
  const f = field(label, number.input);
  const unit = h("span", { class: "st-unit", "data-field-unit": "" });
  f.wrap.querySelector("label")?.append(unit);
  const showUnit = () => {
    const u = number.unitShown();
    const text = u ? ` (${u})` : "";
    if (unit.textContent !== text) unit.textContent = text;
  };
  showUnit();
  return { ...f, number, showUnit };
}
