// The page of tambro-studio: the case in its tables, the results of each
// change at once, a baseline and scenarios, the model settings, the save,
// and the studies' panels. This module starts it: it reads the list and
// the case, makes the state, lays out the parts and wires their actions.

import "./style.css";
import { callApi, errorMessage, type ApiAnswer } from "./api";
import { edit, fileValues, leaveField, Runner, step, useValues } from "./case_runs";
import { CaseState } from "./case_state";
import { readCatalog, unitOf, type Catalog } from "./catalog";
import { buildCaseTables, buildSettings, showFields } from "./case_view";
import { button, h } from "./dom";
import { CaseFile, mergeView, noticeView, textsOf } from "./file";
import type { Values } from "./fragment";
import { linkView, openLink } from "./link";
import { checkNumberText } from "./numbers";
import { rawAt } from "./raw_json";
import { ResultSlots } from "./result_slots";
import { buildKeyFigures, buildReport, buildVessel, resultsViewOf } from "./results_view";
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
  const catalog = readCatalog(parsedAnswer(listAnswer) ?? null);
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
  mountPage(catalog, state);
}

function mountPage(catalog: Catalog, state: PageState): void {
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
  const merge = h("div", { class: "merge-slot" });

  const caseTables = buildCaseTables(catalog.inputs);
  const settings = buildSettings(catalog);
  const fields = [...caseTables.fields, ...settings.fields];
  settings.root.append(button("Built-in settings", { name: "built-in-settings" }, () => put(fileValues(state, "settings"))));
  for (const f of fields) {
    f.input.addEventListener("input", () => {
      edit(state, f.key, f.input.value);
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
  const slots = new ResultSlots();
  const check = h("pre", { class: "check", "aria-label": "Closure check" });
  const results = h(
    "section",
    { class: "results", "aria-label": "Results" },
    buildKeyFigures(slots, unit),
    h("figure", { class: "vessel-figure" }, buildVessel(slots, unit)),
    scenarios.root,
    h(
      "details",
      { class: "panel", open: "" },
      h("summary", {}, "Closure check, reaction heat, impossible results"),
      check,
    ),
    h(
      "details",
      { class: "panel", open: "" },
      h("summary", {}, "Report tables"),
      buildReport(slots, catalog.reports, meaning, unit),
    ),
  );
  const studies = h("section", { class: "studies", "aria-label": "Studies" });

  app.replaceChildren(
    toolbar.root,
    notice,
    merge,
    h(
      "main",
      { class: "layout" },
      h("section", { class: "case-side", "aria-label": "The case" }, caseTables.root, settings.root),
      results,
    ),
    studies,
  );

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
  page.addView(resultsViewOf({ slots, section: results, check }));
  page.addView(scenarios.show);
  page.addView(linkView());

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

  const allKeys = [...state.case.inputKeys, ...state.case.settingKeys];
  mountStudies(studies, {
    catalog,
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

  if (openLink(state, location.hash).scenarios) void runScenarios(state, render);
  changed();
  file.watch();
}

void start();
