// The toolbar: the file's name, undo and redo, the save, the case file's
// download and opening, the baseline, the print of the report, and the
// status of the last run in a slot of its own size (a long message scrolls
// in it, the toolbar keeps its height).

import { button, h } from "./dom";
import type { PageState } from "./state";

export interface ToolbarActions {
  step(which: "undo" | "redo"): void;
  backToFile(): void;
  save(): void;
  download(): void;
  open(file: File): void;
  keepBaseline(): void;
  clearBaseline(): void;
}

export function buildToolbar(act: ToolbarActions) {
  const status = h("output", { class: "run-status", "data-run-status": "", "aria-live": "polite", tabindex: "0" });
  const fileLabel = h("span", { class: "file" });
  const undo = button("Undo", { name: "undo", title: "Undo (Ctrl+Z)" }, () => act.step("undo"));
  const redo = button("Redo", { name: "redo", title: "Redo (Ctrl+Shift+Z)" }, () => act.step("redo"));
  const back = button("Back to the file", { name: "back-to-file" }, act.backToFile);
  const save = button("Save", { name: "save" }, act.save);
  const download = button("Download DEF", { name: "download" }, act.download);
  const openInput = h("input", {
    type: "file",
    name: "open",
    id: "open-file",
    accept: ".DEF,.def,text/plain",
    class: "sr",
  });
  openInput.addEventListener("change", () => {
    const file = openInput.files?.[0];
    openInput.value = "";
    if (file) act.open(file);
  });
  const openLabel = h("label", { for: "open-file", class: "button" }, "Open DEF\u2026");
  const baseline = button("Keep as baseline", { name: "baseline" }, act.keepBaseline);
  const clearBaseline = button("Clear baseline", { name: "clear-baseline" }, act.clearBaseline);
  const print = button("Print report", { name: "print" }, () => window.print());
  const root = h(
    "header",
    { class: "toolbar" },
    h("h1", {}, "tambro-studio"),
    fileLabel,
    h("span", { class: "group" }, undo, redo, back),
    h("span", { class: "group" }, save, download, openInput, openLabel),
    h("span", { class: "group" }, baseline, clearBaseline),
    h("span", { class: "group" }, print),
    h("div", { class: "status-slot" }, status),
  );

  const show = (state: PageState) => {
    undo.disabled = !state.history.canUndo;
    redo.disabled = !state.history.canRedo;
    save.disabled = state.saving;
    clearBaseline.disabled = state.baseline === null;
    const unsaved = state.case.unsaved();
    const name = state.fileName + (unsaved ? " (changed)" : "");
    if (fileLabel.textContent !== name) fileLabel.textContent = name;
    fileLabel.classList.toggle("unsaved", unsaved);
    showStatus(status, state);
  };
  return { root, show };
}

// The status of the last run: data-run-status is "ok" or "stopped" (a run
// the studio refused, or could not make, counts as stopped), data-busy
// while a run is asked for, data-run-ms once one is answered.
export function showStatus(status: HTMLElement, state: PageState): void {
  const { run } = state;
  const kind = run.outcome === "none" ? "" : run.outcome;
  const attr = kind === "error" ? "stopped" : kind;
  if (status.getAttribute("data-run-status") !== attr) status.setAttribute("data-run-status", attr);
  const cls = kind ? `run-status ${kind}` : "run-status";
  if (status.className !== cls) status.className = cls;
  if (status.textContent !== run.message) status.textContent = run.message;
  if (run.busy) status.setAttribute("data-busy", "true");
  else status.removeAttribute("data-busy");
  if (run.ms !== null) status.setAttribute("data-run-ms", String(run.ms));
}
