// The page of tambro-studio: the case in its tables, the results of each
// change at once, a baseline and scenarios, the model settings, the save,
// and the studies' panels, laid out as a workbench (layout.ts) with a
// printed report (print.ts). This module starts it: it reads the list and
// the case, makes the state, builds the parts and wires their actions.

import "./style.css";
import { callApi, errorMessage, type ApiAnswer } from "./api";
import { displayChanged, fileValues, leaveField, Runner, step, typeField, useValues } from "./case_runs";
import { CaseState } from "./case_state";
import { readCatalog, unitOf, type Catalog } from "./catalog";
import { buildCaseTables, buildSettings, showFields } from "./case_view";
import { button, h } from "./dom";
import { CaseFile, mergeView, noticeView, textsOf } from "./file";
import type { Values } from "./fragment";
import { addLinkChoice, linkView, openLink } from "./link";
import { checkNumberText } from "./numbers";
import { rawAt, type RawValue } from "./raw_json";
import { ResultSlots } from "./result_slots";
import { buildKeyFigures, buildReport, buildVessel, resultsViewOf, statusDetailsView } from "./results_view";
import { parsedAnswer } from "./run_case";
import {
  buildScenarios,
  clearBaselineAndValues,
  keepBaselineAndValues,
  keepScenario,
  removeScenario,
  runScenarios,
} from "./scenarios";
import { newPageState, Page, type PageState } from "./state";
import { mountStudies } from "./studies/index";
import { buildToolbar } from "./toolbar";
import { buildWorkbench } from "./layout";
import { buildPrintHead } from "./print";
import { buildDisplayControls, unitLabelsView, unitsLinkChoice } from "./units";

const app = document.getElementById("app") as HTMLElement;

function fatal(message: string): void {
  app.replaceChildren(h("p", { class: "fatal", role: "alert" }, message));
}

async function start(): Promise<void> {
  let listAnswer: ApiAnswer, caseAnswer: ApiAnswer;
  try {
    [listAnswer, caseAnswer] = await Promise.all([callApi("GET", "/api/list"), callApi("GET", "/api/case")]);
  } catch {
    return fatal("tambro-studio cannot be reached: it may have stopped. Start it again and reload.");
  }
  if (listAnswer.status !== 200) return fatal(errorMessage(listAnswer));
  if (caseAnswer.status !== 200) return fatal(errorMessage(caseAnswer));
  const listRaw = parsedAnswer(listAnswer) ?? null;
  const catalog = readCatalog(listRaw);
  const caseRaw = parsedAnswer(caseAnswer) ?? null;
  const builtIn: Values = Object.fromEntries(catalog.settings.map((st) => [st.name, st.builtIn]));
  const c = new CaseState(
    textsOf(rawAt(caseRaw, "inputs")),
    catalog.inputs.map((i) => i.name),
    catalog.settings.map((st) => st.name),
    builtIn,
  );
  const units = new Map([...catalog.inputs, ...catalog.settings].map((i) => [i.name, i.unit]));
  const state = newPageState(
    c,
    String(rawAt(caseRaw, "file") ?? "the case file"),
    String(rawAt(caseRaw, "version") ?? ""),
    units,
    catalog.heatO2?.unit ?? "",
  );
  state.display.conversions = catalog.units;
  state.display.results = new Map(catalog.results.map((r) => [r.name, r]));
  mountPage(catalog, state, listRaw);
}

function mountPage(catalog: Catalog, state: PageState, listRaw: RawValue): void {
  const page = new Page(state);
  const render = () => page.render();
  const runner = new Runner(state, render);
  // After values changed: the page runs the case (the request goes out
  // first), and shows them.
  const changed = () => {
    void runner.rerun();
    render();
  };
  const file = new CaseFile(state, { render, changed, scenariosPut: () => void runScenarios(state, render) });
  const put = (values: Values) => {
    useValues(state, values);
    changed();
  };

  const toolbar = buildToolbar({
    step: (which) => {
      if (step(state, which)) changed();
    },
    backToFile: () => put(fileValues(state, "inputs")),
    save: () => void file.save(),
    download: () => void file.download(),
    open: (f) => void file.open(f),
    keepBaseline: () => {
      keepBaselineAndValues(state);
      render();
    },
    clearBaseline: () => {
      clearBaselineAndValues(state);
      render();
    },
  });
  const notice = h("div", { class: "notice", role: "alert" });
  // The notice floats over the page: it can be put away.
  const noticeBox = h(
    "div",
    { class: "notice-box" },
    notice,
    button("Dismiss", { name: "dismiss-notice", class: "dismiss" }, () => {
      state.notice = null;
      render();
    }),
  );
  // The units and figures shown: the status says the run's values in them.
  const display = buildDisplayControls(state, () => {
    displayChanged(state);
    render();
  });
  const status = toolbar.root.querySelector<HTMLElement>("[data-run-status]")!;
  status.before(display.root);
  addLinkChoice(unitsLinkChoice(displayChanged));
  const merge = h("div", { class: "merge-slot" });

  const caseTables = buildCaseTables(catalog.inputs);
  const settings = buildSettings(catalog);
  const fields = [...caseTables.fields, ...settings.fields];
  settings.root.append(button("Built-in settings", { name: "built-in-settings" }, () => put(fileValues(state, "settings"))));
  for (const f of fields) {
    f.input.addEventListener("input", () => {
      typeField(state, f.key, f.input.value);
      changed();
    });
    f.input.addEventListener("blur", () => leaveField(state, f.key));
  }

  const units = new Map<string, string>(catalog.results.map((r) => [r.name, r.unit]));
  const unit = (name: string) => unitOf(catalog, name);
  const meaning = (name: string) => catalog.results.find((r) => r.name === name)?.meaning ?? name;
  // A scenario holds what it changed: the rest is the file as it is now.
  const scenarios = buildScenarios(units, {
    keep: (name) => {
      state.scenarioMessage = keepScenario(state, name);
      render();
    },
    open: (values) => put({ ...state.case.file, ...values }),
    remove: (i) => {
      removeScenario(state, i);
      render();
    },
    download: () => file.downloadScenarios(),
    openFile: (f) => void file.openScenarios(f),
  });
  const allKeys = [...state.case.inputKeys, ...state.case.settingKeys];
  const slots = new ResultSlots();
  // The check's text in a figure of its own, scrolled inside its box when
  // its lines are wider than the window; what cannot be listed above it.
  const check = h("pre", { class: "check", tabindex: "0" });
  const impossible = h("ul", { class: "impossible-list", "aria-label": "What cannot be", hidden: "" });
  const checkFigure = h(
    "figure",
    { class: "check-figure panel" },
    h("figcaption", {}, "Closure check, reaction heat, impossible results"),
    impossible,
    check,
  );
  const results = h("section", { class: "results", "aria-label": "Results" });
  const studies = h("section", { class: "studies", "aria-label": "Studies" });
  const studiesUnits = mountStudies(studies, {
    catalog,
    display: () => state.display,
    list: listRaw,
    caseInputs: () => state.case.allInputs(),
    fileName: () => state.fileName,
    otherCases: () => [
      ...(state.baselineValues ? [{ name: "baseline", values: state.baselineValues }] : []),
      ...state.scenarios.map((sc) => ({ name: sc.name, values: sc.values })),
    ],
    states: state.studies,
    currentCase: () => ({
      inputs: state.case.changed(state.case.inputKeys),
      settings: state.case.changed(state.settingOrder),
    }),
    useValues: (inputs) => {
      const values: Values = {};
      for (const [k, v] of Object.entries(inputs)) {
        const key = allKeys.find((a) => a.toLowerCase() === k.toLowerCase());
        if (key && checkNumberText(v).ok) values[key] = v;
      }
      put(values);
    },
  });
  const printHead = buildPrintHead();
  const workbench = buildWorkbench({
    toolbar: toolbar.root,
    notice: noticeBox,
    printHead: printHead.root,
    caseSide: h("section", { class: "case-side", "aria-label": "The case" }, merge, caseTables.root, settings.root),
    results,
    keyFigures: buildKeyFigures(slots, unit),
    panels: [
      { id: "vessel", label: "Vessel", content: h("figure", { class: "vessel-figure" }, buildVessel(slots, unit)) },
      { id: "reports", label: "Report tables", content: buildReport(slots, catalog.reports, meaning, unit, [...catalog.units.keys()]) },
      { id: "check", label: "Check", content: checkFigure },
      { id: "scenarios", label: "Scenarios", content: scenarios.root },
    ],
    studies,
  });
  app.replaceChildren(...workbench.root);

  page.addView(toolbar.show);
  page.addView(noticeView(notice));
  page.addView(
    mergeView(merge, {
      keep: (key, side) => file.keep(key, side),
      save: () => void file.saveMerged(),
      cancel: () => file.cancelMerge(),
    }),
  );
  page.addView((s) => showFields(fields, s));
  page.addView(resultsViewOf({ slots, section: results, check, impossible }));
  page.addView(display.show);
  page.addView(statusDetailsView(status));
  page.addView(unitLabelsView(app));
  page.addView(studiesUnits);
  page.addView(scenarios.show);
  page.addView(linkView());
  page.addView((st) => printHead.show(st));
  page.addView(workbench.show);
  // The studies' panels show their runs by themselves: what the print
  // leaves out is looked at again when it prints.
  window.addEventListener("beforeprint", () => {
    printHead.show(state);
    workbench.show(state);
  });

  document.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k !== "z" && k !== "y") return;
    e.preventDefault();
    if (step(state, k === "y" || e.shiftKey ? "redo" : "undo")) changed();
  });
  window.addEventListener("focus", () => void file.checkOnDisk());
  window.addEventListener("beforeunload", (e) => {
    if (!state.case.unsaved()) return;
    e.preventDefault();
    e.returnValue = "";
  });
  window.addEventListener("hashchange", () => {
    const opened = openLink(state, location.hash);
    if (opened.scenarios) void runScenarios(state, render);
    if (opened.values) changed();
  });

  if (openLink(state, location.hash).scenarios) void runScenarios(state, render);
  changed();
  file.watch();
}

void start();
