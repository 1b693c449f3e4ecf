// The case file against a fake studio: the watch tells of a file changed
// on disk once, with the inputs that differ; a reload asks before it drops
// edits; a save's conflict shows the three values and saves each choice.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startSession } from "../src/api";
import { edit } from "../src/case_runs";
import { CaseFile, mergeView, roundedText } from "../src/file";
import type { PageState } from "../src/state";
import { setUnits } from "../src/units";
import { installDocument } from "./support/fake_dom";
import { pageState } from "./support/page";

// A studio whose file holds `disk` at `version`; each call is noted, and a
// save with another version than the file's is refused as the studio does.
function fakeStudio(disk: { version: string; inputs: Record<string, string>; error?: string }) {
  const calls: { path: string; body: unknown }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string, init: RequestInit) => {
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      calls.push({ path, body });
      const answer = (status: number, json: unknown) =>
        new Response(JSON.stringify(json), { status, headers: { "Content-Type": "application/json" } });
      if (path === "/api/version") {
        return answer(200, disk.error ? { version: null, error: disk.error } : { version: disk.version });
      }
      if (path === "/api/case") {
        // Numbers as the studio writes them: their texts, not strings.
        const inputs = Object.entries(disk.inputs).map(([k, v]) => `"${k}": ${v}`).join(", ");
        return new Response(`{"file": "DIGESTER.DEF", "version": "${disk.version}", "inputs": {${inputs}}}`, { status: 200 });
      }
      if (path === "/api/save") {
        if (body.version !== disk.version) return answer(409, { error: "DIGESTER.DEF changed on disk since it was read; nothing was written", version: disk.version });
        disk.inputs = { ...body.inputs };
        disk.version += "+";
        return answer(200, { version: disk.version, rounded: [] });
      }
      return answer(404, { error: "no such call" });
    }),
  );
  return calls;
}

function caseFile(state: PageState) {
  const host = { render: vi.fn(), changed: vi.fn() };
  return { file: new CaseFile(state, host), host };
}

beforeEach(() => {
  installDocument();
  startSession({ pathname: "/", search: `?token=${"e".repeat(64)}`, hash: "" }, null, () => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const FILE = { "air.3": "0.6", B3: "2.0", A1: "40.0" };

it("asks only for the version while the file is as read, and tells of a change once, input by input", async () => {
  const state = pageState();
  const disk = { version: "v1", inputs: { ...FILE } };
  const calls = fakeStudio(disk);
  const { file } = caseFile(state);
  await file.checkOnDisk();
  expect([calls.map((c) => c.path), state.notice]).toEqual([["/api/version"], null]);
  Object.assign(disk, { version: "v2", inputs: { ...FILE, B3: "2.5", A1: "41" } });
  edit(state, "A1", "41");
  edit(state, "air.3", "0.7");
  await file.checkOnDisk();
  expect(calls.map((c) => c.path)).toEqual(["/api/version", "/api/version", "/api/case"]);
  expect(state.notice?.text).toBe("DIGESTER.DEF changed on disk since it was read. ");
  // A1 is the same on both sides; air.3 differs by the page's edit alone.
  expect(state.notice?.items).toEqual([
    { key: "air.3", text: "air.3: 0.6 in the file, 0.7 here (edited here)" },
    { key: "B3", text: "B3: 2.5 in the file, 2.0 here" },
  ]);
  // The same version again: told already.
  state.notice = null;
  await file.checkOnDisk();
  expect([calls.length, state.notice]).toEqual([4, null]);
  // The page's version still: the save is the one to settle it.
  expect([state.version, state.case.file.B3]).toEqual(["v1", "2.0"]);
});

it("reloads at once when no edit is lost, else asks with how many", async () => {
  const state = pageState();
  const disk = { version: "v2", inputs: { ...FILE, B3: "2.5" } };
  fakeStudio(disk);
  const { file, host } = caseFile(state);
  // A1 changed here and not in the file, air.3 changed to the file's value.
  edit(state, "A1", "45");
  edit(state, "air.3", "0.60");
  await file.askReload();
  expect([state.notice?.kind, state.notice?.lost, state.case.inUse("A1")]).toEqual(["confirm", 1, "45"]);
  expect(state.notice?.text).toBe("Reload DIGESTER.DEF? It drops 1 unsaved edit of this page: A1 = 45. ");
  state.notice!.offers.find((o) => o.name === "reload-confirm")!.act();
  expect([state.case.inUse("A1"), state.case.inUse("B3"), state.version, state.notice]).toEqual(["40.0", "2.5", "v2", null]);
  expect(host.changed).toHaveBeenCalled();
  // Nothing to drop now: no question.
  disk.inputs.B3 = "3.0";
  disk.version = "v3";
  await file.askReload();
  expect([state.case.inUse("B3"), state.notice]).toEqual(["3.0", null]);
});

it("settles a save's conflict input by input and saves each choice", async () => {
  const state = pageState();
  const disk = { version: "v1", inputs: { ...FILE } };
  const calls = fakeStudio(disk);
  const { file } = caseFile(state);
  edit(state, "B3", "2.5");
  edit(state, "A1", "45");
  // Behind the page: A1 and air.3 change in the file.
  Object.assign(disk, { version: "v2", inputs: { "air.3": "0.7", B3: "2.0", A1: "50.0" } });
  await file.save();
  expect(state.notice?.text).toBe("DIGESTER.DEF changed on disk since it was read; nothing was written ");
  expect(state.merge?.rows).toEqual([
    { key: "air.3", file: "0.7", page: "0.6", original: "0.6", keep: "file" },
    { key: "B3", file: "2.0", page: "2.5", original: "2.0", keep: "page" },
    { key: "A1", file: "50.0", page: "45", original: "40.0", keep: "page" },
  ]);
  file.keep("A1", "file");
  // Typed in meanwhile: the page's value is the one in the field now.
  edit(state, "B3", "2.6");
  await file.saveMerged();
  expect(calls.at(-2)!.body).toEqual({ inputs: { "air.3": "0.7", B3: "2.6", A1: "50.0" }, version: "v2" });
  expect([state.merge, state.notice?.text, state.version]).toEqual([null, "saved DIGESTER.DEF", "v2+"]);
  expect([state.case.inUse("A1"), state.case.unsaved()]).toEqual(["50.0", false]);
});

it("says once that the file on disk is no case now, and no more once it is one", async () => {
  const state = pageState();
  const disk: { version: string; inputs: Record<string, string>; error?: string } = { version: "v1", inputs: { ...FILE } };
  const calls = fakeStudio(disk);
  const { file } = caseFile(state);
  disk.error = "DIGESTER.DEF: File not found";
  await file.checkOnDisk();
  const told = "DIGESTER.DEF: File not found (the file on disk now): the page keeps its values";
  expect(state.notice?.text).toBe(told);
  const shown = state.notice;
  await file.checkOnDisk();
  expect(state.notice).toBe(shown);
  // Back as it was read: the notice goes, and nothing else is asked.
  delete disk.error;
  await file.checkOnDisk();
  expect([state.notice, calls.map((c) => c.path)]).toEqual([null, ["/api/version", "/api/version", "/api/version"]]);
});

it("pauses its polls for a while once the studio cannot be reached", async () => {
  const state = pageState();
  const fetch = vi.fn(async () => {
    throw new TypeError("Failed to fetch");
  });
  vi.stubGlobal("fetch", fetch);
  const { file } = caseFile(state);
  await file.checkOnDisk();
  await file.checkOnDisk();
  expect([fetch.mock.calls.length, state.notice]).toEqual([1, null]);
});

it("writes over the file with every value of the page", async () => {
  const state = pageState();
  const disk = { version: "v2", inputs: { ...FILE, A1: "50.0" } };
  const calls = fakeStudio(disk);
  const { file } = caseFile(state);
  edit(state, "B3", "2.5");
  await file.save();
  state.notice!.offers.find((o) => o.name === "overwrite")!.act();
  await vi.waitFor(() => expect(state.notice?.text).toBe("saved DIGESTER.DEF"));
  expect(calls.find((c) => c.path === "/api/save" && (c.body as { version: string }).version === "v2")!.body).toEqual({
    inputs: { "air.3": "0.6", B3: "2.5", A1: "40.0" },
    version: "v2",
  });
});

it("shows a conflict's rows with the three values, the page's as typed now, and takes each choice", () => {
  const state = pageState();
  edit(state, "B3", "2.5");
  state.merge = {
    version: "v2",
    rows: [
      { key: "B3", file: "3.0", page: "2.5", original: "2.0", keep: "page" },
      { key: "A1", file: "50.0", page: "40.0", original: "40.0", keep: "file" },
    ],
  };
  const root = document.createElement("div");
  const kept: [string | null, string][] = [];
  const show = mergeView(root, { keep: (k, side) => kept.push([k, side]), save: () => undefined, cancel: () => undefined });
  const cells = () =>
    [...root.querySelectorAll("tbody tr")].map((tr) => [
      tr.getAttribute("data-input"),
      ...["file", "page", "original"].map((side) => tr.querySelector(`[data-side="${side}"]`)!.textContent),
      ...[...tr.querySelectorAll("input")].map((i) => (i as HTMLInputElement).checked),
    ]);
  show(state);
  expect(cells()).toEqual([
    ["B3", "3.0", "2.5", "2.0", false, true],
    ["A1", "50.0", "40.0", "40.0", true, false],
  ]);
  edit(state, "B3", "2.6");
  show(state);
  expect(cells()[0]).toEqual(["B3", "3.0", "2.6", "2.0", false, true]);
  root.querySelector('input[id="keep-file-B3"]')!.dispatchEvent(new Event("change"));
  (root.querySelector('button[name="keep-page-all"]') as HTMLButtonElement).click();
  expect(kept).toEqual([["B3", "file"], [null, "page"]]);
  state.merge = null;
  show(state);
  expect(root.childNodes).toHaveLength(0);
});

describe("a value the file rounds, as the save names it", () => {
  const F = { si: "C", us: "F", scale: "1.8", offset: "32" };
  // The float of 100.00001 is 100.0000076...: 212.00001 F is the fewest
  // digits that keep it.
  it.each([
    ["SI", "A1", "100.00001", "100", "A1 = 100.00001 will be saved as 100"],
    ["US", "A1", "100.00001", "100", "A1 = 212.00001 F will be saved as 212 F (100 C in the file)"],
    ["US", "A1", "1.2345678E+02", "1.234568E+02", "A1 = 254.2222 F will be saved as 254.22224 F (1.234568E+02 C in the file)"],
    ["US, an input without a US unit", "B3", "2.00000001", "2", "B3 = 2.00000001 will be saved as 2"],
  ])("in %s: %s = %s", (system, key, typed, saved, text) => {
    const state = pageState();
    state.display.conversions = new Map([["C", F]]);
    setUnits(state.display, system.startsWith("US") ? "US" : "SI");
    expect(roundedText(state, key, { [key]: typed }, saved)).toBe(text);
  });
});
