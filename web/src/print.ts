// The printed report's heading: the case file's name, the date, and each
// input and setting changed from the file (with the file's value), so that
// the pages say which case they show. It is shown only in print (the
// print part of style.css lays out the rest of the page).

import { h } from "./dom";
import type { PageState } from "./state";

// The lines of the changes: "B3 = 2.5 (in the file: 2.0)"; a setting
// changed from its built-in value says so.
export function changedLines(state: PageState): string[] {
  const c = state.case;
  const keys = [...c.inputKeys, ...c.settingKeys];
  return Object.entries(c.changed(keys)).map(([key, text]) => {
    const unit = state.units.get(key);
    const was = c.file[key] === "" ? "built in" : `in the file: ${c.file[key]}`;
    return `${key} = ${text}${unit ? ` ${unit}` : ""} (${was})`;
  });
}

// The date and time of a print, as 2027-01-03 19:40.
export function printDate(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())} ${two(now.getHours())}:${two(now.getMinutes())}`;
}

export function buildPrintHead() {
  const title = h("h1", {}, "");
  const date = h("p", { class: "print-date" }, "");
  const changes = h("ul", { class: "print-changes" });
  const none = h("p", {}, "No input is changed from the file.");
  const root = h(
    "header",
    { class: "print-head print-only" },
    title,
    date,
    h("h2", {}, "Inputs changed from the file"),
    changes,
    none,
  );
  let shown = "";
  const show = (state: PageState, now = new Date()) => {
    const lines = changedLines(state);
    const key = [state.fileName, printDate(now), ...lines].join("\n");
    if (key === shown) return;
    shown = key;
    title.textContent = `tambro-studio report: ${state.fileName}`;
    date.textContent = `Printed ${printDate(now)}`;
    changes.replaceChildren(...lines.map((l) => h("li", {}, l)));
    changes.hidden = lines.length === 0;
    none.hidden = lines.length > 0;
  };
  return { root, show };
}
