// The workbench: the toolbar on top; the case on one side and, on the
// other, the key figures always in sight over one row of tabs (the vessel,
// the report tables, the check, the scenarios and each study). On a wide
// window each side scrolls by itself under a toolbar that stays; on a
// narrow one the page is one column, the toolbar and the key figures stuck
// to the top. Skip links lead past the toolbar and the case.

import { h } from "./dom";
import type { PageState } from "./state";
import { buildTabs, type TabItem, type Tabs } from "./tabs";

export interface WorkbenchParts {
  toolbar: HTMLElement;
  notice: HTMLElement;
  printHead: HTMLElement;
  caseSide: HTMLElement;
  // The results' section: the key figures and the tabs go in it, then the
  // panels and the studies, so that its marks (stale, baseline) cover them.
  results: HTMLElement;
  keyFigures: HTMLElement;
  panels: { id: string; label: string; content: HTMLElement }[];
  // The studies' part as their module built it: its own tabs (role="tab",
  // aria-controls naming each panel) are replaced by the workbench's.
  studies: HTMLElement;
}

export interface Workbench {
  root: HTMLElement[];
  tabs: Tabs;
  // Marks the studies not run yet, which the printed report leaves out.
  show(state: PageState): void;
}

// Below this width the page is one column (as in style.css).
const kNarrow = "(max-width: 1100px)";

export function buildWorkbench(parts: WorkbenchParts): Workbench {
  const { studies, results } = parts;
  const items: (TabItem & { study: boolean })[] = parts.panels.map(({ id, label, content }) => {
    const panel = h(
      "div",
      { class: "tab-panel", id: `panel-${id}`, tabindex: "0" },
      h("h2", { class: "print-only" }, label),
      content,
    );
    return { id: `tab-${id}`, label, panel, study: false };
  });
  // Each study is one tab of the row: its own tab is kept (hidden) and
  // clicked, so that the studies' module shows its panel as it does.
  const ownList = studies.querySelector<HTMLElement>('[role="tablist"]');
  for (const own of studies.querySelectorAll<HTMLElement>('[role="tab"]')) {
    const panel = studies.querySelector<HTMLElement>(`[id="${own.getAttribute("aria-controls") ?? ""}"]`);
    if (!panel) continue;
    items.push({
      id: `tab-${panel.id}`,
      label: own.textContent ?? "",
      panel,
      show: () => own.click(),
      study: true,
    });
  }
  if (ownList && items.some((i) => i.study)) ownList.hidden = true;
  const resultPanels = items.filter((i) => !i.study).map((i) => i.panel);

  // The skip link's target: in one column the results' section has no box
  // of its own to take the focus.
  const pinned = h("div", { class: "pinned", id: "results-head", tabindex: "-1" }, parts.keyFigures);
  let opened = false;
  const tabs = buildTabs("Results and studies", items, (n) => {
    studies.hidden = !items[n].study;
    if (opened) scrollToPanel(items[n].panel, pinned);
  });
  opened = true;
  pinned.append(tabs.root);
  results.replaceChildren(pinned, h("div", { class: "bench-scroll" }, ...resultPanels, studies));
  results.id = "results";
  const main = h("main", { class: "workbench" }, parts.caseSide, results);

  const toResults = skipLink("Skip to the results", () => pinned.focus());
  const toStudies = skipLink("Skip to the studies", () => {
    const at = items[tabs.selected()].study ? tabs.selected() : items.findIndex((i) => i.study);
    if (at >= 0) tabs.select(at, true);
  });
  const skips = h("nav", { class: "skip-links", "aria-label": "Skip links" }, toResults, toStudies);

  keepFocusIn(results);
  followHeights(parts.toolbar, pinned);
  const studyPanels = items.filter((i) => i.study).map((i) => i.panel);
  const show = (state: PageState) => {
    for (const panel of studyPanels) {
      // A panel's state is kept under its id without the "study-".
      const run = state.studies.get(panel.id.replace(/^study-/, ""))?.shown ?? true;
      if (panel.hasAttribute("data-not-run") === run) panel.toggleAttribute("data-not-run", !run);
    }
  };
  return { root: [skips, parts.toolbar, parts.notice, parts.printHead, main], tabs, show };
}

// A link that moves the focus without changing the address: the page's
// fragment holds the case.
function skipLink(label: string, go: () => void): HTMLAnchorElement {
  const a = h("a", { href: "#", class: "skip-link" }, label);
  a.addEventListener("click", (e) => {
    e.preventDefault();
    go();
  });
  return a;
}

// In one column the panels are below the case: a tab chosen there brings
// its panel up under the key figures, unless it is in sight already.
function scrollToPanel(panel: HTMLElement, pinned: HTMLElement): void {
  if (!window.matchMedia?.(kNarrow).matches) return;
  const top = panel.getBoundingClientRect().top;
  if (top >= 0 && top < window.innerHeight * 0.6) return;
  const under = pinned.getBoundingClientRect().bottom;
  window.scrollBy({ top: top - under - 8 });
}

// The toolbar's height as --toolbar-h, for what sticks under it; and, in
// one column, the key figures' as --pinned-h, so that a field scrolled to
// (by the Tab key) is not hidden under them.
function followHeights(toolbar: HTMLElement, pinned: HTMLElement): void {
  if (typeof ResizeObserver === "undefined") return;
  const style = document.documentElement.style;
  // Set only when it changed: a new value restyles the whole page.
  const set = (name: string, px: number) => {
    if (style.getPropertyValue(name) !== `${px}px`) style.setProperty(name, `${px}px`);
  };
  const observer = new ResizeObserver(() => {
    set("--toolbar-h", toolbar.offsetHeight);
    set("--pinned-h", getComputedStyle(pinned).position === "sticky" ? pinned.offsetHeight : 0);
  });
  observer.observe(toolbar);
  observer.observe(pinned);
}

// A control that is disabled while it has the focus (a study's Run button,
// while the study runs) drops the focus to the page's body; the focus goes
// to its panel meanwhile, and back to the control once it is enabled again,
// unless the user has moved it since.
function keepFocusIn(root: HTMLElement): void {
  let last: HTMLElement | null = null;
  let holder: HTMLElement | null = null;
  root.addEventListener("focusin", (e) => {
    if (e.target !== holder) last = e.target as HTMLElement;
  });
  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target as HTMLButtonElement;
      if (el !== last) continue;
      // The browser drops the focus of a disabled control when it next
      // draws: it may still be on the control here.
      const at = document.activeElement;
      const lost = at === el || at === document.body || at === null;
      if (el.disabled && lost) {
        holder = el.closest<HTMLElement>('[role="tabpanel"]') ?? root;
        if (!holder.hasAttribute("tabindex")) holder.setAttribute("tabindex", "-1");
        holder.focus({ preventScroll: true });
        last = el;
      } else if (!el.disabled && holder && document.activeElement === holder) {
        holder = null;
        el.focus({ preventScroll: true });
      }
    }
  }).observe(root, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
}
