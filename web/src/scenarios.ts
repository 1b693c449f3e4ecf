// Up to five named scenarios side by side: each its changed inputs and the
// key figures of its run, kept as the API gave them.

import { h } from "./dom";
import type { Values } from "./fragment";
import { plainText } from "./numbers";
import type { Results } from "./results";
import { KEY_FIGURES } from "./results_view";

export const MAX_SCENARIOS = 5;

interface Scenario {
  name: string;
  values: Values;
  results: Results;
}

export class Scenarios {
  readonly root: HTMLElement;
  // Set by the page: keeps the case as a scenario named so, or says why not.
  onKeep: (name: string) => string = () => "";
  private list: Scenario[] = [];
  private table = h("table", { class: "scenarios" });
  private message = h("span", { class: "msg", "aria-live": "polite" });
  private nameInput = h("input", {
    name: "scenario-name",
    id: "scenario-name",
    type: "text",
    autocomplete: "off",
  });

  constructor(
    private readonly units: Map<string, string>,
    private readonly open: (values: Values) => void,
  ) {
    const keep = h("button", { type: "button", name: "keep-scenario" }, "Keep as scenario");
    keep.addEventListener("click", () => {
      const name = this.nameInput.value.trim() || `Scenario ${this.list.length + 1}`;
      this.message.textContent = this.onKeep(name);
      this.nameInput.value = "";
    });
    this.root = h(
      "section",
      { class: "panel scenarios-panel", "aria-label": "Scenarios" },
      h("h2", {}, "Scenarios"),
      h(
        "div",
        { class: "row" },
        h("label", { for: "scenario-name" }, "Name"),
        this.nameInput,
        keep,
        this.message,
      ),
      this.table,
    );
    this.render();
  }

  // Keeps one more; "" when kept, else why not.
  add(name: string, values: Values, results: Results): string {
    if (this.list.length >= MAX_SCENARIOS) {
      return `${MAX_SCENARIOS} scenarios at most: remove one first`;
    }
    if (this.list.some((s) => s.name === name)) return `there is a scenario "${name}" already`;
    this.list.push({ name, values, results });
    this.render();
    return "";
  }

  private render(): void {
    if (this.list.length === 0) {
      this.table.replaceChildren(
        h(
          "caption",
          {},
          "No scenario yet: name the case as it is and keep it, to compare up to five.",
        ),
      );
      return;
    }
    const head = h(
      "tr",
      {},
      h("th", { scope: "col" }, "Key figure"),
      ...this.list.map((s, i) => {
        const use = h("button", { type: "button", name: `open-scenario-${i + 1}` }, "Open");
        const remove = h("button", { type: "button", name: `remove-scenario-${i + 1}` }, "Remove");
        use.setAttribute("aria-label", `Open the scenario ${s.name}`);
        remove.setAttribute("aria-label", `Remove the scenario ${s.name}`);
        use.addEventListener("click", () => this.open(s.values));
        remove.addEventListener("click", () => {
          this.list.splice(i, 1);
          this.render();
        });
        const title = h("div", { class: "scenario-name" }, s.name);
        return h("th", { scope: "col" }, title, use, " ", remove);
      }),
    );
    const rows = KEY_FIGURES.map(({ name, label }) =>
      h(
        "tr",
        {},
        h("th", { scope: "row" }, `${label}, ${this.units.get(name) ?? ""}`),
        ...this.list.map((s) => {
          const text = s.results.get(name);
          const cell = h("td", { class: "num-cell" });
          if (text !== undefined) {
            const attrs = { class: "num", "data-result": name, "data-value": text };
            cell.append(h("span", attrs, plainText(text)));
          }
          return cell;
        }),
      ),
    );
    const inputs = h(
      "tr",
      { class: "inputs" },
      h("th", { scope: "row" }, "Inputs changed from the file"),
      ...this.list.map((s) => {
        const parts = Object.entries(s.values).map(([k, v]) => `${k} = ${v}`);
        return h("td", {}, parts.length ? parts.join(", ") : "none");
      }),
    );
    this.table.replaceChildren(
      h("caption", {}, "Scenarios side by side"),
      h("thead", {}, head),
      h("tbody", {}, ...rows, inputs),
    );
  }
}
