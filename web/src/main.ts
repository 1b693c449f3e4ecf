// The page of tambro-studio: the case in its tables, the results of each
// change at once, a baseline and scenarios, the model settings, the save,
// and the studies' panels.

import "./style.css";
import { callApi, errorMessage, type ApiAnswer } from "./api";
import { buildCaseTables, buildSettings, INPUT_KEYS, type Field, type Listed } from "./case_view";
import { CaseState } from "./case_state";
import { h } from "./dom";
import { fromFragment, toFragment, type Values } from "./fragment";
import { UndoStack } from "./history";
import { checkNumberText } from "./numbers";
import { isRawObject, parseRawJson, rawAt, RawNumber, type RawValue } from "./raw_json";
import { ResultSlots } from "./result_slots";
import {
  changesFrom,
  DERIVED_RESULTS,
  resultsOfRun,
  resultsOfSweep,
  type Results,
} from "./results";
import { buildKeyFigures, buildReport, buildVessel } from "./results_view";
import { Scenarios } from "./scenarios";
import { mountStudies } from "./studies/index";

interface ListJson {
  inputs: { key: string; unit: string; meaning: string }[];
  settings: { name: string; unit: string; meaning: string; built_in: number }[];
  results: { name: string; unit: string; meaning: string }[];
}

// The measured heat of composting per kg of O2 consumed, kJ.
const HEAT_O2_LOW = 12500;
const HEAT_O2_HIGH = 14800;

const app = document.getElementById("app") as HTMLElement;

function fatal(message: string): void {
  app.replaceChildren(h("p", { class: "fatal", role: "alert" }, message));
}

// The texts of an object of numbers in a raw answer: {"B3": 2.0} gives
// {"B3": "2.0"}.
function textsOf(v: RawValue | undefined): Values {
  const out: Values = {};
  if (!isRawObject(v)) return out;
  for (const [k, n] of Object.entries(v)) if (n instanceof RawNumber) out[k] = n.text;
  return out;
}

function parsed(answer: ApiAnswer): RawValue | undefined {
  try {
    return parseRawJson(answer.text);
  } catch {
    return undefined;
  }
}

async function start(): Promise<void> {
  let listAnswer: ApiAnswer, caseAnswer: ApiAnswer;
  try {
    [listAnswer, caseAnswer] = await Promise.all([
      callApi("GET", "/api/list"),
      callApi("GET", "/api/case"),
    ]);
  } catch {
    fatal("tambro-studio cannot be reached: it may have stopped. Start it again and reload.");
    return;
  }
  if (listAnswer.status !== 200) return fatal(errorMessage(listAnswer));
  if (caseAnswer.status !== 200) return fatal(errorMessage(caseAnswer));
  const list = JSON.parse(listAnswer.text) as ListJson;
  const listRaw = parsed(listAnswer);
  const caseRaw = parsed(caseAnswer);
  const builtIn: Values = {};
  list.settings.forEach((st, i) => {
    const v = rawAt(listRaw ?? null, "settings", i, "built_in");
    builtIn[st.name] = v instanceof RawNumber ? v.text : String(st.built_in);
  });
  const settingKeys = list.settings.map((st) => st.name);
  const fileName = String(rawAt(caseRaw ?? null, "file") ?? "the case file");
  let version = String(rawAt(caseRaw ?? null, "version") ?? "");
  const state = new CaseState(textsOf(rawAt(caseRaw ?? null, "inputs")), INPUT_KEYS, settingKeys, builtIn);
  const listed = new Map<string, Listed>(list.inputs.map((i) => [i.key, i]));
  const units = new Map<string, string>(list.results.map((r) => [r.name, r.unit]));
  mountPage(list, listed, units, state, () => fileName, () => version, (v) => (version = v));
}

function mountPage(
  list: ListJson,
  listed: Map<string, Listed>,
  units: Map<string, string>,
  state: CaseState,
  getFileName: () => string,
  getVersion: () => string,
  setVersion: (v: string) => void,
): void {
  const allKeys = [...state.inputKeys, ...state.settingKeys];
  const fields = new Map<string, Field>();
  const history = new UndoStack<Values>({ ...state.typed }, (a, b) =>
    allKeys.every((k) => a[k] === b[k]),
  );
  let editingKey: string | null = null;
  // The settings in the order they were last changed: heat.o2 and
  // heat.organics exclude each other, and the later one is the one refused.
  let settingOrder = [...state.settingKeys];
  let hints = new Map<string, string>();
  const lastChanged = (key: string) => {
    settingOrder = [...settingOrder.filter((k) => k !== key), key];
  };

  // --- the page's parts ---------------------------------------------------
  const status = h("output", { class: "run-status", "data-run-status": "", "aria-live": "polite" });
  const fileLabel = h("span", { class: "file" });
  const notice = h("div", { class: "notice", role: "alert" });
  const button = (label: string, attrs: Record<string, string> = {}) =>
    h("button", { type: "button", ...attrs }, label);
  const undoButton = button("Undo", { name: "undo", title: "Undo (Ctrl+Z)" });
  const redoButton = button("Redo", { name: "redo", title: "Redo (Ctrl+Shift+Z)" });
  const backButton = button("Back to the file", { name: "back-to-file" });
  const saveButton = button("Save", { name: "save" });
  const downloadButton = button("Download DEF", { name: "download" });
  const openInput = h("input", {
    type: "file",
    name: "open",
    id: "open-file",
    accept: ".DEF,.def,text/plain",
    class: "sr",
  });
  const openLabel = h("label", { for: "open-file", class: "button" }, "Open DEF\u2026");
  const baselineButton = button("Keep as baseline", { name: "baseline" });
  const clearBaselineButton = button("Clear baseline", { name: "clear-baseline" });
  const toolbar = h(
    "header",
    { class: "toolbar" },
    h("h1", {}, "tambro-studio"),
    fileLabel,
    h("span", { class: "group" }, undoButton, redoButton, backButton),
    h("span", { class: "group" }, saveButton, downloadButton, openInput, openLabel),
    h("span", { class: "group" }, baselineButton, clearBaselineButton),
    status,
  );

  const caseTables = buildCaseTables(listed);
  const settings = buildSettings(list.settings);
  for (const f of [...caseTables.fields, ...settings.fields]) fields.set(f.key, f);
  const builtInButton = button("Built-in settings", { name: "built-in-settings" });
  settings.root.append(builtInButton);

  // A scenario holds what it changed: the rest is the file as it is now.
  const scenarios = new Scenarios(units, (values) => useValues({ ...state.file, ...values }));
  const slots = new ResultSlots();
  const keyFigures = buildKeyFigures(slots);
  const vessel = buildVessel(slots);
  const checkText = h("pre", { class: "check", "aria-label": "Closure check" });
  const report = buildReport(slots);
  const results = h(
    "section",
    { class: "results", "aria-label": "Results" },
    keyFigures,
    h("figure", { class: "vessel-figure" }, vessel),
    scenarios.root,
    h(
      "details",
      { class: "panel", open: "" },
      h("summary", {}, "Closure check, reaction heat, impossible results"),
      checkText,
    ),
    h("details", { class: "panel", open: "" }, h("summary", {}, "Report tables"), report),
  );
  const studies = h("section", { class: "studies", "aria-label": "Studies" });

  app.replaceChildren(
    toolbar,
    notice,
    h(
      "main",
      { class: "layout" },
      h(
        "section",
        { class: "case-side", "aria-label": "The case" },
        caseTables.root,
        settings.root,
      ),
      results,
    ),
    studies,
  );

  // --- the fields -----------------------------------------------------------
  const messageAsked = new Map<string, string>();

  function warningOf(key: string): string {
    const v = state.value(key);
    if (key === "air.3" && v > 1) {
      return "a relative humidity is a fraction: 0.6 for 60 %, not 60";
    }
    const heatO2 = key === "heat.o2" && !state.differs("heat.organics");
    if (heatO2 && (v < HEAT_O2_LOW || v > HEAT_O2_HIGH)) {
      return (
        "outside the 12,500 to 14,800 kJ per kg O2 (12.5 to 14.8 MJ/kg) measured in composting"
      );
    }
    return "";
  }

  function showField(key: string): void {
    const f = fields.get(key);
    if (!f) return;
    if (f.input.value !== state.typed[key]) f.input.value = state.typed[key];
    const problem = state.problem(key);
    const warning = problem ? "" : warningOf(key);
    const hint = hints.get(key);
    f.input.setAttribute("aria-invalid", problem ? "true" : "false");
    f.input.classList.toggle("changed", state.differs(key));
    f.input.classList.toggle("warn", !!warning);
    f.input.classList.toggle("hint", hint !== undefined);
    f.message.className = problem ? "msg error" : warning || hint ? "msg warning" : "msg";
    // A stopped run's hint for this field; a warning that says it already
    // stands alone.
    const stoppedHere =
      hint === undefined || warning ? "" : `the run stopped on this value${hint ? ": " + hint : ""}`;
    f.message.textContent = problem
      ? `${problem}; in use: ${state.inUse(key)}`
      : [warning, stoppedHere].filter(Boolean).join("; ");
    if (problem && state.refused.get(key)?.text !== state.typed[key]) {
      askMessage(key, state.typed[key]);
    }
  }

  // The studio's own message for a text the page refused.
  function askMessage(key: string, text: string): void {
    if (messageAsked.get(key) === text) return;
    messageAsked.set(key, text);
    const part = state.settingKeys.includes(key) ? "settings" : "inputs";
    callApi("POST", "/api/run", { [part]: { [key]: text } })
      .then((answer) => {
        if (answer.status !== 400 || state.typed[key] !== text) return;
        state.refused.set(key, { text, message: fieldMessage(key, text, errorMessage(answer)) });
        showField(key);
      })
      .catch(() => undefined);
  }

  function fieldMessage(key: string, text: string, message: string): string {
    const prefix = `--set ${key}=${text}: `;
    return message.startsWith(prefix) ? message.slice(prefix.length) : message;
  }

  function showAllFields(): void {
    for (const key of allKeys) showField(key);
    undoButton.disabled = !history.canUndo;
    redoButton.disabled = !history.canRedo;
    const unsaved = state.unsaved();
    fileLabel.textContent = getFileName() + (unsaved ? " (changed)" : "");
    fileLabel.classList.toggle("unsaved", unsaved);
  }

  function setTyped(values: Values): void {
    for (const key of allKeys) if (values[key] !== undefined) state.typed[key] = values[key];
  }

  // Puts values into the fields as one step of the undo stack.
  function useValues(values: Values): void {
    editingKey = null;
    setTyped(values);
    history.push({ ...state.typed });
    changed();
  }

  function changed(): void {
    showAllFields();
    const fragment = toFragment(state.changed());
    setFragment(fragment);
    rerun();
  }

  function setFragment(fragment: string): void {
    const url = location.pathname + location.search + fragment;
    if (url !== location.pathname + location.search + location.hash) {
      window.history.replaceState(null, "", url);
    }
  }

  for (const [key, f] of fields) {
    f.input.value = state.typed[key];
    if (state.isSetting(key)) {
      // Empty, a setting is built in: its value shows as the placeholder.
      f.input.placeholder = state.builtIn[key];
      f.input.title += `; empty: the built-in ${state.builtIn[key]}`;
    }
    f.input.addEventListener("input", () => {
      state.typed[key] = f.input.value;
      if (state.settingKeys.includes(key)) lastChanged(key);
      if (editingKey === key) history.replace({ ...state.typed });
      else history.push({ ...state.typed });
      editingKey = key;
      changed();
    });
    f.input.addEventListener("blur", () => {
      if (editingKey === key) editingKey = null;
    });
  }

  function step(which: "undo" | "redo"): void {
    editingKey = null;
    const s = which === "undo" ? history.undo() : history.redo();
    if (!s) return;
    state.typed = { ...s };
    changed();
  }
  undoButton.addEventListener("click", () => step("undo"));
  redoButton.addEventListener("click", () => step("redo"));
  document.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k === "z" || k === "y") {
      e.preventDefault();
      step(k === "y" || e.shiftKey ? "redo" : "undo");
    }
  });
  backButton.addEventListener("click", () => {
    const values: Values = {};
    for (const key of state.inputKeys) values[key] = state.file[key];
    useValues(values);
  });
  builtInButton.addEventListener("click", () => {
    const values: Values = {};
    for (const key of state.settingKeys) values[key] = state.file[key];
    useValues(values);
  });

  // --- the runs -------------------------------------------------------------
  let runSeq = 0;
  let running: AbortController | null = null;
  let shown: Results = new Map();
  let baseline: Results | null = null;
  let startedAt = 0;

  function body(): { inputs: Values; settings: Values } {
    const changedSettings = state.changed(settingOrder);
    return { inputs: state.allInputs(), settings: changedSettings };
  }

  function showResults(): void {
    slots.show(shown, baseline ? changesFrom(shown, baseline) : new Map());
  }

  function setStatus(kind: "ok" | "stopped" | "error", text: string): void {
    status.setAttribute("data-run-status", kind === "error" ? "stopped" : kind);
    status.className = `run-status ${kind}`;
    status.textContent = text;
  }

  async function rerun(): Promise<void> {
    const seq = ++runSeq;
    running?.abort();
    const controller = new AbortController();
    running = controller;
    startedAt = performance.now();
    status.setAttribute("data-busy", "true");
    const b = body();
    const { "air.1": air1, ...others } = b.inputs;
    const sweep = {
      inputs: others,
      settings: b.settings,
      input: "air.1",
      from: air1,
      to: air1,
      step: 1,
      outputs: DERIVED_RESULTS,
    };
    let run: ApiAnswer, derived: ApiAnswer | null, check: ApiAnswer | null;
    try {
      [run, derived, check] = await Promise.all([
        callApi("POST", "/api/run", b, controller.signal),
        callApi("POST", "/api/sweep", sweep, controller.signal).catch(() => null),
        callApi("POST", "/api/run?format=check", b, controller.signal).catch(() => null),
      ]);
    } catch {
      if (seq !== runSeq) return;
      status.removeAttribute("data-busy");
      setStatus("error", "tambro-studio cannot be reached: it may have stopped");
      results.classList.add("stale");
      return;
    }
    if (seq !== runSeq) return;
    status.removeAttribute("data-busy");
    if (run.status === 400) {
      const message = errorMessage(run);
      const m = /^--set ([^=]+)=/.exec(message);
      const key = m ? allKeys.find((k) => k.toLowerCase() === m[1].toLowerCase()) : undefined;
      const text = key ? (b.inputs[key] ?? b.settings[key]) : undefined;
      if (key && text !== undefined && state.refused.get(key)?.text !== text) {
        // The studio refused a value the page let through: that field
        // shows why, and its last good value runs instead.
        state.refused.set(key, { text, message: fieldMessage(key, text, message) });
        showAllFields();
        return void rerun();
      }
      setStatus("error", message);
      results.classList.add("stale");
      return;
    }
    if (run.status !== 200) {
      setStatus("error", errorMessage(run));
      results.classList.add("stale");
      return;
    }
    state.accepted();
    const raw = parsed(run);
    const stopped = rawAt(raw ?? null, "stopped");
    const oldHints = hints;
    hints = new Map();
    if (typeof stopped === "string") {
      const list = rawAt(raw ?? null, "hints");
      if (Array.isArray(list)) {
        for (const hint of list) {
          const input = rawAt(hint, "input");
          const why = rawAt(hint, "why");
          if (typeof input === "string") hints.set(input, typeof why === "string" ? why : "");
        }
      }
      setStatus("stopped", stopped);
      results.classList.add("stale");
      checkText.textContent = "";
    } else {
      const now = resultsOfRun(raw ?? null);
      if (derived && derived.status === 200) {
        for (const [k, v] of resultsOfSweep(parsed(derived) ?? null)) now.set(k, v);
      }
      shown = now;
      showResults();
      results.classList.remove("stale");
      checkText.textContent =
        check?.status === 200 && check.contentType.startsWith("text/plain") ? check.text : "";
      setStatus("ok", "the run is done");
    }
    if (oldHints.size || hints.size) showAllFields();
    status.setAttribute("data-run-ms", String(Math.round(performance.now() - startedAt)));
  }

  // --- baseline and scenarios ---------------------------------------------
  baselineButton.addEventListener("click", () => {
    if (results.classList.contains("stale") || shown.size === 0) {
      notice.textContent = "the last run did not finish: a baseline needs results";
      return;
    }
    baseline = new Map(shown);
    clearBaselineButton.disabled = false;
    results.classList.add("with-baseline");
    showResults();
  });
  clearBaselineButton.disabled = true;
  clearBaselineButton.addEventListener("click", () => {
    baseline = null;
    clearBaselineButton.disabled = true;
    results.classList.remove("with-baseline");
    showResults();
  });
  scenarios.onKeep = (name) => {
    if (results.classList.contains("stale") || shown.size === 0) {
      return "the last run did not finish: a scenario needs results";
    }
    return scenarios.add(name, state.changed(), new Map(shown));
  };

  // --- the file -------------------------------------------------------------
  async function reloadCase(intoFields: boolean): Promise<void> {
    const answer = await callApi("GET", "/api/case");
    if (answer.status !== 200) {
      notice.textContent = errorMessage(answer);
      return;
    }
    const raw = parsed(answer);
    setVersion(String(rawAt(raw ?? null, "version") ?? ""));
    const inputs = textsOf(rawAt(raw ?? null, "inputs"));
    for (const key of state.inputKeys) {
      if (inputs[key] === undefined) continue;
      if (!state.differs(key)) state.good[key] = inputs[key];
      state.file[key] = inputs[key];
    }
    if (intoFields) useValues(inputs);
    else showAllFields();
  }

  async function save(versionToSend: string): Promise<void> {
    notice.replaceChildren();
    saveButton.disabled = true;
    try {
      const answer = await callApi("POST", "/api/save", {
        inputs: state.allInputs(),
        version: versionToSend,
      });
      if (answer.status === 200) {
        await reloadCase(false);
        notice.replaceChildren(h("span", { class: "ok" }, `saved ${getFileName()}`));
        return;
      }
      if (answer.status === 409) {
        const now = String(rawAt(parsed(answer) ?? null, "version") ?? "");
        const reload = button("Reload it", { name: "reload" });
        const overwrite = button("Write over it", { name: "overwrite" });
        reload.addEventListener("click", () => {
          notice.replaceChildren();
          void reloadCase(true);
        });
        overwrite.addEventListener("click", () => void save(now));
        const conflict = h("span", { class: "conflict" }, errorMessage(answer) + " ");
        notice.replaceChildren(conflict, reload, overwrite);
        return;
      }
      notice.textContent = errorMessage(answer);
    } catch {
      notice.textContent = "tambro-studio cannot be reached: nothing was saved";
    } finally {
      saveButton.disabled = false;
    }
  }
  // The file keeps seven significant digits: a value it cannot hold as typed
  // is named, with what it will hold, before anything is written.
  async function checkThenSave(): Promise<void> {
    notice.replaceChildren();
    const inputs = state.allInputs();
    let rounded: string[] = [];
    try {
      const answer = await callApi("POST", "/api/def", { inputs });
      const list = rawAt(parsed(answer) ?? null, "rounded");
      if (answer.status === 200 && Array.isArray(list)) {
        rounded = list.map((r) => {
          const key = String(rawAt(r, "input") ?? "");
          return `${key} = ${inputs[key] ?? ""} will be saved as ${String(rawAt(r, "saved") ?? "")}`;
        });
      }
    } catch {
      notice.textContent = "tambro-studio cannot be reached: nothing was saved";
      return;
    }
    if (rounded.length === 0) return save(getVersion());
    const go = button("Save as the file will hold it", { name: "save-rounded" });
    const back = button("Keep editing", { name: "keep-editing" });
    go.addEventListener("click", () => void save(getVersion()));
    back.addEventListener("click", () => notice.replaceChildren());
    const what = h(
      "span",
      { class: "rounding", "data-rounded": String(rounded.length) },
      `${getFileName()} keeps seven significant digits: ${rounded.join("; ")}. `,
    );
    notice.replaceChildren(what, go, back);
  }
  saveButton.addEventListener("click", () => void checkThenSave());

  downloadButton.addEventListener("click", async () => {
    notice.replaceChildren();
    try {
      const answer = await callApi("POST", "/api/def", { inputs: state.allInputs() });
      const text = rawAt(parsed(answer) ?? null, "text");
      if (answer.status !== 200 || typeof text !== "string") {
        notice.textContent = errorMessage(answer);
        return;
      }
      const url = URL.createObjectURL(new Blob([text], { type: "application/octet-stream" }));
      const a = h("a", { href: url, download: getFileName() });
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    } catch {
      notice.textContent = "tambro-studio cannot be reached";
    }
  });

  openInput.addEventListener("change", async () => {
    const file = openInput.files?.[0];
    openInput.value = "";
    if (!file) return;
    notice.replaceChildren();
    if (file.size > 512 * 1024) {
      notice.textContent = `${file.name} is ${file.size} bytes: too big for a case file`;
      return;
    }
    try {
      const answer = await callApi("POST", "/api/def", { text: await file.text() });
      const inputs = textsOf(rawAt(parsed(answer) ?? null, "inputs"));
      if (answer.status !== 200 || Object.keys(inputs).length === 0) {
        // The studio names its own file in the message: this one is another.
        const message = errorMessage(answer);
        const own = `${getFileName()}: `;
        const why = message.startsWith(own) ? message.slice(own.length) : message;
        notice.textContent = `${file.name}: ${why}`;
        return;
      }
      useValues(inputs);
      const opened = `opened ${file.name}: its values are in the fields (not saved)`;
      notice.replaceChildren(h("span", { class: "ok" }, opened));
    } catch {
      notice.textContent = `${file.name} cannot be read, or tambro-studio cannot be reached`;
    }
  });

  // Back on the page: a file changed on disk meanwhile is said at once, not
  // only at the next save.
  let checking = false;
  window.addEventListener("focus", async () => {
    if (checking) return;
    checking = true;
    try {
      const answer = await callApi("GET", "/api/case");
      const now = rawAt(parsed(answer) ?? null, "version");
      if (answer.status !== 200 || typeof now !== "string" || now === getVersion()) return;
      const reload = button("Reload it", { name: "reload" });
      reload.addEventListener("click", () => {
        notice.replaceChildren();
        void reloadCase(true);
      });
      notice.replaceChildren(
        h("span", { class: "conflict" }, `${getFileName()} changed on disk since it was read. `),
        reload,
      );
    } catch {
      // the studio is gone: the next run says so
    } finally {
      checking = false;
    }
  });

  window.addEventListener("beforeunload", (e) => {
    if (!state.unsaved()) return;
    e.preventDefault();
    e.returnValue = "";
  });

  // --- the link -------------------------------------------------------------
  function applyFragment(): void {
    if (!location.hash) return;
    const read = fromFragment(location.hash, allKeys);
    if (read.problems.length) notice.textContent = read.problems.join("; ");
    const values: Values = {};
    for (const key of allKeys) values[key] = state.file[key];
    Object.assign(values, read.values);
    for (const key of Object.keys(read.values)) {
      if (state.settingKeys.includes(key)) lastChanged(key);
    }
    useValues(values);
  }
  window.addEventListener("hashchange", applyFragment);

  // --- the studies ----------------------------------------------------------
  const numbers = (values: Values) =>
    Object.fromEntries(Object.entries(values).map(([k, v]) => [k, Number(v)]));
  mountStudies(studies, {
    list,
    currentCase: () => ({
      inputs: numbers(state.changed(state.inputKeys)),
      settings: numbers(state.changed(settingOrder)),
    }),
    useValues: (inputs) => {
      const values: Values = {};
      for (const [k, v] of Object.entries(inputs)) {
        const key = allKeys.find((a) => a.toLowerCase() === k.toLowerCase());
        if (key && checkNumberText(String(v)).ok) values[key] = String(v);
      }
      useValues(values);
    },
  });

  if (location.hash) applyFragment();
  else changed();
}

void start();
