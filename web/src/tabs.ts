// One row of tabs over panels: an ARIA tablist whose tabs are selected by a
// click, or from the keyboard by the arrow keys, Home and End (the focus
// and the selection move together); one tab at a time is in the Tab order.

import { button, h } from "./dom";

export interface TabItem {
  // The tab's id (the panel is labelled by it) and its label.
  id: string;
  label: string;
  // The panel it shows: given role="tabpanel" here, unless `show` selects
  // it some other way (a panel that another part of the page shows).
  panel: HTMLElement;
  show?: () => void;
}

export interface Tabs {
  root: HTMLElement;
  tabs: HTMLButtonElement[];
  selected(): number;
  select(i: number, focus?: boolean): void;
}

// Where a key moves the selection from tab `at` of `count`; null for a key
// the tabs do not take.
export function tabAfterKey(key: string, at: number, count: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return (at + 1) % count;
    case "ArrowLeft":
    case "ArrowUp":
      return (at - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function buildTabs(label: string, items: TabItem[], onSelect?: (i: number) => void): Tabs {
  const root = h("div", { class: "tabs", role: "tablist", "aria-label": label });
  let at = 0;
  const tabs = items.map((item, i) => {
    const tab = button(
      item.label,
      { role: "tab", id: item.id, "aria-controls": item.panel.id, "aria-selected": "false", tabindex: "-1" },
      () => select(i),
    );
    // A tab that gets the focus is the one selected (the arrow keys move
    // both; the Tab key comes back to the selected one).
    tab.addEventListener("focus", () => {
      if (at !== i) select(i);
    });
    tab.addEventListener("keydown", (e) => {
      const to = tabAfterKey(e.key, i, items.length);
      if (to === null) return;
      e.preventDefault();
      select(to, true);
    });
    item.panel.setAttribute("aria-labelledby", item.id);
    if (!item.show) item.panel.setAttribute("role", "tabpanel");
    return tab;
  });
  root.append(...tabs);

  function select(n: number, focus = false): void {
    at = n;
    items.forEach((item, i) => {
      const on = i === n;
      tabs[i].setAttribute("aria-selected", String(on));
      tabs[i].tabIndex = on ? 0 : -1;
      // A panel that several tabs share (the studies' part) is shown by the
      // selected one's `show`.
      if (!item.show) item.panel.hidden = !on;
    });
    items[n].show?.();
    if (focus) tabs[n].focus();
    onSelect?.(n);
  }
  select(0);
  return { root, tabs, selected: () => at, select };
}
