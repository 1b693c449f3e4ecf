// Where the page shows each result: every slot of a name shows its text
// (data-value: as the run wrote it; the text: as the page shows it, in its
// units and figures) and, once a baseline is kept, its change from it; a
// result that cannot be is marked, with why.

import { readable } from "./numbers";
import type { Results } from "./results";

// A result's text as the page shows it.
export type ShownOf = (name: string, text: string) => string;

interface Slot {
  value: Element;
  change: Element | null;
  short: boolean; // the change without its percentage
}

export class ResultSlots {
  private slots = new Map<string, Slot[]>();

  // `value` gets data-result; `change`, when given, the change's text.
  add(name: string, value: Element, change: Element | null = null, short = false): void {
    value.setAttribute("data-result", name);
    const list = this.slots.get(name) ?? [];
    list.push({ value, change, short });
    this.slots.set(name, list);
  }

  // Writes only what changed, so that the page lays out again only that.
  show(
    results: Results,
    changes: Map<string, string>,
    impossible: Map<string, string> = new Map(),
    shownOf: ShownOf = (_name, text) => readable(Number(text), null, text),
  ): void {
    for (const [name, list] of this.slots) {
      const text = results.get(name);
      const why = impossible.get(name);
      const shown = text === undefined ? "\u2013" : shownOf(name, text);
      for (const slot of list) {
        const value = slot.value;
        if (value.getAttribute("data-impossible") !== (why ?? null)) {
          value.classList.toggle("impossible", why !== undefined);
          if (why !== undefined) {
            value.setAttribute("data-impossible", why);
            value.setAttribute("title", `cannot be: ${why}`);
          } else {
            value.removeAttribute("data-impossible");
            value.removeAttribute("title");
          }
        }
        if (text === undefined) value.removeAttribute("data-value");
        else if (value.getAttribute("data-value") !== text) value.setAttribute("data-value", text);
        if (value.textContent !== shown) value.textContent = shown;
        if (!slot.change) continue;
        const change = changes.get(name) ?? "";
        const changeShown = slot.short ? change.split(" (")[0] : change;
        if (slot.change.textContent !== changeShown) slot.change.textContent = changeShown;
      }
    }
  }
}
