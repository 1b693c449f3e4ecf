// The views: a state in, the DOM it shows out.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startSession } from "../src/api";
import { clearBaseline, edit, keepBaseline, runAnswered, runRequest, step } from "../src/case_runs";
import { buildCaseTables, buildSettings, showFields, type Field } from "../src/case_view";
import { noticeView } from "../src/file";
import { ResultSlots } from "../src/result_slots";
import type { RunOutcome } from "../src/run_case";
import { buildKeyFigures, resultsViewOf } from "../src/results_view";
import { buildScenarios, keepScenario } from "../src/scenarios";
import { newPanelState, type PageState } from "../src/state";
import { Panel, type PanelSetup } from "../src/studies/panel";
import { RowList, type Row } from "../src/studies/rows";
import { field, textInput, type Field as StudyField } from "../src/studies/ui";
import { buildToolbar } from "../src/toolbar";
import { installDocument } from "./support/fake_dom";
import { ok, pageState } from "./support/page";

beforeEach(() => {
  installDocument();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The case's fields, the toolbar and the results of `state`, and a show()
// that brings them all up to date.
function mount(state: PageState) {
  const unit = (key: string) => state.units.get(key) ?? "";
  const inputs = state.case.inputKeys.map((name) => ({ name, unit: unit(name), meaning: name, label: name }));
  const settings = state.case.settingKeys.map((name) => ({ name, unit: unit(name), meaning: name, builtIn: state.case.builtIn[name] }));
  const heatO2 = { low: 12500, high: 14800, unit: "kJ/kg O2" };
  const fields: Field[] = [...buildCaseTables(inputs).fields, ...buildSettings({ settings, heatO2 }).fields];
  const noop = () => undefined;
  const toolbar = buildToolbar({
    step: noop,
    backToFile: noop,
    save: noop,
    download: noop,
    open: noop,
    keepBaseline: noop,
    clearBaseline: noop,
  });
  const slots = new ResultSlots();
  const figures = buildKeyFigures(slots, () => "kJ/day");
  const section = document.createElement("section");
  const check = document.createElement("pre");
  section.append(figures, check);
  const results = resultsViewOf({ slots, section, check });
  const show = () => {
    showFields(fields, state);
    toolbar.show(state);
    results(state);
  };
  show();
  const input = (key: string) => fields.find((f) => f.key === key)!;
  const status = toolbar.root.querySelector("output")!;
  const button = (name: string) => toolbar.root.querySelector(`button[name="${name}"]`) as HTMLButtonElement;
  const figure = (name: string) => figures.querySelector(`[data-result="${name}"]`)!;
  return { show, input, status, button, figure, section, check, file: toolbar.root.querySelector(".file")! };
}

describe("the case's view", () => {
  it("shows an edit as changed, and its undo as the file's again", () => {
    const state = pageState();
    const page = mount(state);
    expect([page.button("undo").disabled, page.file.textContent]).toEqual([true, "DIGESTER.DEF"]);
    edit(state, "B3", "2.5");
    page.show();
    const b3 = page.input("B3");
    expect([b3.input.value, b3.input.classList.contains("changed"), page.button("undo").disabled]).toEqual([
      "2.5",
      true,
      false,
    ]);
    expect([page.file.textContent, page.file.classList.contains("unsaved")]).toEqual(["DIGESTER.DEF (changed)", true]);
    step(state, "undo");
    page.show();
    expect([b3.input.value, b3.input.classList.contains("changed"), page.button("redo").disabled]).toEqual([
      "2.0",
      false,
      false,
    ]);
    expect(page.file.textContent).toBe("DIGESTER.DEF");
  });

  it("says why a field's text is refused and what is in use, the studio's message once it gave one", () => {
    const state = pageState();
    const page = mount(state);
    const b3 = page.input("B3");
    edit(state, "B3", "abc");
    page.show();
    expect([b3.input.getAttribute("aria-invalid"), b3.message.className, b3.message.textContent]).toEqual([
      "true",
      "msg error",
      '"abc" is not a number; in use: 2.0',
    ]);
    const pressure = page.input("pressure");
    edit(state, "pressure", "-5");
    runAnswered(state, runRequest(state), { kind: "refused", message: "below 0", member: "settings.pressure" }, 1);
    page.show();
    expect([pressure.input.getAttribute("aria-invalid"), pressure.message.textContent]).toEqual(["true", "below 0; in use: "]);
    edit(state, "B3", "2.5");
    page.show();
    expect([b3.input.getAttribute("aria-invalid"), b3.message.className, b3.message.textContent]).toEqual([
      "false",
      "msg",
      "",
    ]);
  });

  it("shows a stopped run: its message, the results greyed, and the field it stopped on", () => {
    const state = pageState();
    const page = mount(state);
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3224504.5" }), 5);
    page.show();
    expect([page.status.getAttribute("data-run-status"), page.section.classList.contains("stale")]).toEqual([
      "ok",
      false,
    ]);
    expect(page.check.textContent).toBe("CLOSURE OF COMPARTMENT 1");
    edit(state, "air.3", "60");
    state.run.busy = true;
    page.show();
    expect(page.status.getAttribute("data-busy")).toBe("true");
    const hints = new Map([["air.3", ""]]);
    runAnswered(state, runRequest(state), { kind: "stopped", message: "the run stopped at compartment 3", hints }, 7);
    page.show();
    expect([
      page.status.getAttribute("data-run-status"),
      page.status.className,
      page.status.textContent,
      page.status.hasAttribute("data-busy"),
      page.status.getAttribute("data-run-ms"),
    ]).toEqual(["stopped", "run-status stopped", "the run stopped at compartment 3", false, "7"]);
    expect([page.section.classList.contains("stale"), page.check.textContent]).toEqual([true, ""]);
    expect(page.figure("cooling_load_1").getAttribute("data-value")).toBe("3224504.5");
    const air = page.input("air.3");
    expect([air.input.classList.contains("hint"), air.input.classList.contains("warn"), air.message.className]).toEqual([
      true,
      true,
      "msg warning",
    ]);
    expect(air.message.textContent).toBe("a fraction (0 to 1): 0.6 for 60 %, not 60");
    // A run the studio refused counts as stopped.
    runAnswered(state, runRequest(state), { kind: "failed", message: "the studio answered 500" }, 1);
    page.show();
    expect([page.status.getAttribute("data-run-status"), page.status.className]).toEqual(["stopped", "run-status error"]);
  });

  it("shows the run's warning on the reaction heat beside the setting of the heat per kg of O2", () => {
    const state = pageState();
    const page = mount(state);
    const note = (key: string) => {
      const f = page.input(key);
      return [f.input.classList.contains("warn"), f.message.className, f.message.textContent];
    };
    expect(page.input("heat.o2").input.title).toMatch(/; measured in composting: 12500 to 14800 kJ\/kg O2$/);
    edit(state, "heat.organics", "30000");
    runAnswered(state, runRequest(state), ok({}, "the reaction heat, 20.753 MJ per kg O2, is outside"), 1);
    page.show();
    expect(note("heat.o2")).toEqual([true, "msg warning", "the reaction heat, 20.753 MJ per kg O2, is outside"]);
    expect(note("heat.organics")).toEqual([false, "msg", ""]);
    runAnswered(state, runRequest(state), ok({}), 1);
    page.show();
    expect(note("heat.o2")).toEqual([false, "msg", ""]);
  });

  it("shows each result's change from a baseline, and none once it is cleared", () => {
    const state = pageState();
    const page = mount(state);
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.0e+06", cooling_load_2: "2.0" }), 1);
    keepBaseline(state);
    page.show();
    expect(page.button("clear-baseline").disabled).toBe(false);
    runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.3e+06", cooling_load_2: "2.0" }), 1);
    page.show();
    const load = page.figure("cooling_load_1");
    expect([load.getAttribute("data-value"), load.textContent]).toEqual(["3.3e+06", "3\u202f300\u202f000"]);
    const change = (name: string) => page.figure(name).parentNode!.querySelector(".chg")!.textContent;
    expect([change("cooling_load_1"), change("cooling_load_2")]).toEqual(["+300\u202f000 (+10 %)", ""]);
    expect(page.section.classList.contains("with-baseline")).toBe(true);
    clearBaseline(state);
    page.show();
    expect([change("cooling_load_1"), page.section.classList.contains("with-baseline")]).toEqual(["", false]);
    expect(page.button("clear-baseline").disabled).toBe(true);
    // A result the run did not give shows none.
    expect([page.figure("moisture_OUT_1").hasAttribute("data-value"), page.figure("moisture_OUT_1").textContent]).toEqual([
      false,
      "\u2013",
    ]);
  });
});

it("marks a result that cannot be, with why, until a run gives it as it can be", () => {
  const state = pageState();
  const page = mount(state);
  const impossible: RunOutcome = {
    kind: "ok",
    results: new Map([["cooling_load_2", "-1.0"]]),
    check: {
      text: "",
      impossible: new Map([["cooling_load_2", "negative flow"]]),
      impossibleInputs: new Map(),
      lookAt: new Map(),
      warning: "",
    },
  };
  runAnswered(state, runRequest(state), impossible, 1);
  page.show();
  const load = page.figure("cooling_load_2");
  expect([load.classList.contains("impossible"), load.getAttribute("data-impossible"), load.getAttribute("title")]).toEqual([
    true,
    "negative flow",
    "cannot be: negative flow",
  ]);
  expect(page.figure("cooling_load_1").classList.contains("impossible")).toBe(false);
  runAnswered(state, runRequest(state), ok({ cooling_load_2: "1.0" }), 1);
  page.show();
  expect([load.classList.contains("impossible"), load.hasAttribute("data-impossible")]).toEqual([false, false]);
});

it("shows the scenarios side by side, each opened and removed by its buttons", () => {
  const state = pageState();
  const opened: unknown[] = [];
  const removed: number[] = [];
  const view = buildScenarios(new Map([["cooling_load_1", "kJ/day"]]), {
    keep: () => undefined,
    open: (values) => opened.push(values),
    remove: (i) => removed.push(i),
    download: () => undefined,
    openFile: () => undefined,
  });
  view.show(state);
  expect(view.root.querySelector("caption")!.textContent).toMatch(/^No scenario yet/);
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.0" }), 1);
  keepScenario(state, "as the file");
  edit(state, "B3", "2.5");
  runAnswered(state, runRequest(state), ok({ cooling_load_1: "3.5" }), 1);
  keepScenario(state, "B3 2.5");
  view.show(state);
  const values = [...view.root.querySelectorAll('.scenarios [data-result="cooling_load_1"]')].map((e) => e.getAttribute("data-value"));
  expect(values).toEqual(["3.0", "3.5"]);
  expect(view.root.querySelector("tr.inputs")!.textContent).toBe("Inputs changed from the filenoneB3 = 2.5");
  (view.root.querySelector('button[name="open-scenario-2"]') as HTMLButtonElement).click();
  (view.root.querySelector('button[name="remove-scenario-1"]') as HTMLButtonElement).click();
  expect([opened, removed]).toEqual([[{ B3: "2.5" }], [0]]);
});

it("shows a notice's buttons, each doing what it offers", () => {
  const state = pageState();
  const root = document.createElement("div");
  const show = noticeView(root);
  const done: string[] = [];
  state.notice = {
    kind: "rounding",
    text: "DIGESTER.DEF keeps seven significant digits: A1 = 1.23456789 will be saved as 1.234568. ",
    rounded: 1,
    offers: [
      { name: "save-rounded", label: "Save as the file will hold it", act: () => done.push("save") },
      { name: "keep-editing", label: "Keep editing", act: () => done.push("keep") },
    ],
  };
  show(state);
  expect(root.querySelector(".rounding")!.getAttribute("data-rounded")).toBe("1");
  (root.querySelector('button[name="keep-editing"]') as HTMLButtonElement).click();
  expect(done).toEqual(["keep"]);
  state.notice = { kind: "plain", text: "the link names no input or setting \"x\"", offers: [] };
  show(state);
  expect([root.textContent, root.querySelectorAll("button").length]).toEqual([state.notice.text, 0]);
  state.notice = null;
  show(state);
  expect(root.childNodes).toHaveLength(0);
});

describe("a study panel", () => {
  interface Bracket extends Row {
    input: StudyField<HTMLInputElement>;
    lo: StudyField<HTMLInputElement>;
    hi: StudyField<HTMLInputElement>;
  }

  // A panel of brackets and a list of outputs whose studio answers each
  // POST with `answers` in turn, noting the calls; its answers hold the
  // forms `formsOf` finds in them.
  function panelOf(answers: { status: number; body: string }[], formsOf: PanelSetup["formsOf"] = () => ({})) {
    startSession({ pathname: "/", search: `?token=${"d".repeat(64)}`, hash: "" }, null, () => undefined);
    const calls: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (path: string, init: RequestInit = {}) => {
        calls.push(`${init.method} ${path}`);
        const next = answers.shift() ?? { status: 500, body: '{"error":"no more answers"}' };
        return new Response(next.body, { status: next.status, headers: { "Content-Type": "application/json" } });
      }),
    );
    const saved: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      saved.push(String((blob as Blob).size));
      return "blob:x";
    });
    const state = newPanelState();
    const panel = new Panel({ id: "p", title: "P", path: "/api/solve", file: "p", formsOf }, state);
    const outputs = field("Results", textInput("outputs", "r"));
    panel.control("outputs", outputs);
    const rows = new RowList<Bracket, string>(
      {
        max: 3,
        cls: "st-solve-row",
        legend: (i) => `Input ${i + 1}`,
        make: (key) => {
          const input = field("Input", textInput("in", key));
          const lo = field("From", textInput("lo", `${key} from`));
          const hi = field("To", textInput("hi", `${key} to`));
          return {
            input,
            lo,
            hi,
            parts: [input.wrap, lo.wrap, hi.wrap],
            members: (i) => [
              [`solve[${i}].input`, input],
              [`solve[${i}]`, lo],
              [`solve[${i}]`, hi],
            ],
          };
        },
      },
      "Add an input",
      "",
    );
    for (const key of ["B1", "D1"]) rows.append(key);
    panel.rows(rows);
    panel.form.append(outputs.wrap, rows.list, rows.add);
    const run = () => panel.run(() => ({ solve: rows.rows.map((r) => ({ input: r.input.control.value })) }), () => undefined);
    const invalid = () => [...panel.root.querySelectorAll('[aria-invalid="true"]')].map((e) => e.getAttribute("value"));
    const errors = () =>
      [...panel.root.querySelectorAll(".st-error")].map((e) => e.textContent).filter((t) => t !== "");
    const click = (label: string) =>
      [...panel.downloads.querySelectorAll("button")].find((b) => b.textContent === label)!.click();
    return { panel, state, rows, run, calls, saved, invalid, errors, click };
  }

  it("marks the controls of the member the studio names, in whichever row it moved to, its message beside the last", async () => {
    const noRoot = { status: 422, body: '{"error":"no root in the bracket","member":"solve[1]"}' };
    const p = panelOf([noRoot, { ...noRoot, body: noRoot.body.replace("solve[1]", "solve[0]") }]);
    await p.run();
    expect(p.calls).toEqual(["POST /api/solve?format=chart"]);
    expect(p.invalid()).toEqual(["D1 from", "D1 to"]);
    expect(p.errors()).toEqual(["no root in the bracket"]);
    expect(p.rows.controlsOf("solve[1]")[1].wrap.textContent).toMatch(/no root in the bracket$/);
    // The first row removed, D1's row is the first: the same error is its.
    p.rows.list.querySelector("fieldset")!.querySelector("button")!.click();
    await p.run();
    expect(p.state.error).toEqual({ member: "solve[0]", message: "no root in the bracket" });
    expect(p.rows.list.querySelector("legend")!.textContent).toBe("Input 1");
    expect(p.invalid()).toEqual(["D1 from", "D1 to"]);
    expect(p.panel.root.querySelector(".st-status")!.classList.contains("st-bad")).toBe(true);
    expect(p.panel.downloads.hidden).toBe(true);
  });

  it.each([
    ["an item of a list, whose list has the control", "outputs[2]", ["r"]],
    ["a member of no control", "inputs", []],
    ["the body as a whole", "", []],
  ])("puts an error about %s where it belongs", async (_what, member, marked) => {
    const body = JSON.stringify({ error: "refused", ...(member ? { member } : {}) });
    const p = panelOf([{ status: 400, body }]);
    await p.run();
    expect([p.invalid(), p.panel.root.querySelector(".st-status-text")!.textContent]).toEqual([marked, "refused"]);
  });

  it("downloads the forms its answer holds as they came, and asks for another form once", async () => {
    const answer = '{"csv": "a,b\\n1,2\\n", "report": {"runs": 10}}';
    const p = panelOf(
      [
        { status: 200, body: answer },
        { status: 200, body: '{"runs": 10, "x": [1.0]}\n' },
      ],
      () => ({ csv: "a,b\n1,2\n" }),
    );
    await p.run();
    expect(p.panel.downloads.hidden).toBe(false);
    p.click("Download CSV");
    p.click("Download CSV");
    expect(p.calls).toEqual(["POST /api/solve?format=chart"]);
    expect(p.saved).toEqual(["8", "8"]);
    p.click("Download JSON");
    await vi.waitFor(() => expect(p.saved).toHaveLength(3));
    p.click("Download JSON");
    expect(p.calls).toEqual(["POST /api/solve?format=chart", "POST /api/solve?format=json"]);
    expect(p.saved).toEqual(["8", "8", "25", "25"]);
  });
});
