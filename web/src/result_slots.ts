// Where the page shows each result: every slot of a name shows its text
// and, once a baseline is kept, its change from it; a result that cannot
// be is marked, with why.

import { plainText } from "./numbers";
import type { Results } from "./results";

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

  show(results: Results, changes: Map<string, string>, impossible: Map<string, string> = new Map()): void {
    for (const [name, list] of this.slots) {
      const text = results.get(name);
      const why = impossible.get(name);
      for (const slot of list) {
        slot.value.classList.toggle("impossible", why !== undefined);
        if (why !== undefined) {
          slot.value.setAttribute("data-impossible", why);
          slot.value.setAttribute("title", `cannot be: ${why}`);
        } else if (slot.value.hasAttribute("data-impossible")) {
          slot.value.removeAttribute("data-impossible");
          slot.value.removeAttribute("title");
        }
        if (text === undefined) {
          slot.value.removeAttribute("data-value");
          slot.value.textContent = "\u2013";
        } else {
          slot.value.setAttribute("data-value", text);
          slot.value.textContent = plainText(text);
        }
        if (!slot.change) continue;
        const change = changes.get(name) ?? "";
        slot.change.textContent = slot.short ? change.split(" (")[0] : change;
      }
    }
  }
}
