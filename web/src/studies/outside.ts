// The inputs of an answer (a solve's or an optimisation's) outside their
// range: found and said in the units shown, warned of above the answer, and
// put into the case only once the engineer says so.

import { h } from "../dom";
import type { Values } from "../fragment";
import { cleanText } from "./guides";
import type { InputItem } from "./names";
import type { Panel } from "./panel";
import { shownText, unitShown, type Units } from "./quantities";
import type { Raw } from "./raw";
import { impossibleInputs, type OutsideInput } from "./shape";

// An input outside its range with its value in the units shown.
export type ShownOutside = OutsideInput & { shown: string };

// The inputs of `answer` outside their range: its own list, or those the
// ranges of `inputOf` find, each with why.
export function outsideInputs(answer: Raw, units: Units, inputOf: (key: string) => InputItem | undefined): ShownOutside[] {
  const unitOf = (key: string) => inputOf(key)?.unit ?? "";
  const shown = (key: string, text: string) => shownText(units, unitOf(key), "value", text);
  return impossibleInputs(answer, (key, value) => {
    const { min, max, why } = inputOf(key)?.range ?? {};
    const unit = unitShown(units, unitOf(key));
    const end = (v: number) => `${shown(key, cleanText(v))}${unit ? ` ${unit}` : ""}`;
    const out =
      min !== undefined && value < min
        ? `below its least possible value, ${end(min)}`
        : max !== undefined && value > max
          ? `above its greatest possible value, ${end(max)}`
          : "";
    return out && why ? `${out}: ${why}` : out;
  }).map((o) => ({ ...o, shown: shown(o.input, o.value) }));
}

// The warning above an answer with inputs outside their range (empty when
// there are none), ending with `advice`.
export function outsideWarning(outside: ShownOutside[], advice: string): HTMLElement {
  const one = outside.length === 1;
  return h(
    "p",
    { class: "st-inputs-warning", role: "alert", "data-impossible-inputs": String(outside.length) },
    outside.length === 0
      ? ""
      : `The answer puts ${one ? "an input" : `${outside.length} inputs`} outside ${one ? "its" : "their"} range: ` +
          outside.map((o) => `${o.input} = ${o.shown} (${o.why})`).join(", ") +
          `. Such a case cannot be: ${advice}.`,
  );
}

// Puts `values` into the case by `useValues`; with inputs outside their
// range, only once the engineer confirms it (asked by `panel` near `near`).
export function putInAsked(panel: Panel, useValues: (inputs: Values) => void, values: Values, outside: ShownOutside[], near: HTMLElement): void {
  if (outside.length === 0) return useValues(values);
  void panel
    .confirm(
      `Put ${outside.map((o) => `${o.input} = ${o.shown}`).join(", ")} into the case? ` +
        `${outside.length === 1 ? "It is a value" : "They are values"} the case cannot have.`,
      "Put them in anyway",
      "Keep the case",
      near,
    )
    .then((yes) => {
      if (yes) useValues(values);
    });
}
