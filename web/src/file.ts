// The case file: its save (with the values it rounds named first, and the
// conflict with a file changed on disk settled input by input), its
// download, a file opened from disk, a reload that asks before it drops
// edits; the watch that tells, within a poll, of the file changed on disk;
// the scenario file; and the notice under the toolbar where each says how
// it went.

import "./file.css";
import { callApi, errorMessage } from "./api";
import { useValues } from "./case_runs";
import { MAX_CASE_FILE_BYTES } from "./catalog";
import { button, h, row, saveText, table } from "./dom";
import type { Values } from "./fragment";
import { sameStored } from "./numbers";
import { isRawObject, RawNumber, rawAt, type RawValue } from "./raw_json";
import { parsedAnswer } from "./run_case";
import { conversionOf, shownValue } from "./units";
import { MAX_SCENARIO_FILE_BYTES, readScenarioFile, rebase, scenarioFileText } from "./scenario_file";
import { putScenarios, rebaseScenarios } from "./scenarios";
import type { DiskFile, Merge, MergeRow, Notice, PageState } from "./state";

// The texts of an object of numbers in a raw answer: {"B3": 2.0} gives
// {"B3": "2.0"}.
export function textsOf(v: RawValue | undefined): Values {
  const out: Values = {};
  if (!isRawObject(v)) return out;
  for (const [k, n] of Object.entries(v)) if (n instanceof RawNumber) out[k] = n.text;
  return out;
}

const plain = (text: string): Notice => ({ kind: "plain", text, offers: [] });

const same = (a: string | undefined, b: string | undefined) =>
  a !== undefined && b !== undefined && sameStored(Number(a), Number(b));

// The inputs whose value in `file` is not the page's, each with both.
export function differingInputs(state: PageState, file: Values): { key: string; file: string; page: string }[] {
  const out: { key: string; file: string; page: string }[] = [];
  for (const key of state.case.inputKeys) {
    const page = state.case.inUse(key);
    if (file[key] !== undefined && !same(file[key], page)) out.push({ key, file: file[key], page });
  }
  return out;
}

// The edits a reload to `file` drops: the inputs changed on the page from
// the file as last read, to a value the file does not hold now.
export function editsLost(state: PageState, file: Values): string[] {
  const c = state.case;
  return c.inputKeys.filter((k) => !same(c.inUse(k), c.file[k]) && !same(c.inUse(k), file[k]));
}

// The rows of a save's conflict with `disk`: each input whose value there
// is not the page's. Each keeps the side that changed from the file as
// last read (the page's, when both did), or the choice `before` made.
export function mergeRows(state: PageState, disk: Values, before: readonly MergeRow[] = []): MergeRow[] {
  return differingInputs(state, disk).map(({ key, file, page }) => {
    const original = state.case.file[key] ?? "";
    const chosen = before.find((r) => r.key === key)?.keep;
    return { key, file, page, original, keep: chosen ?? (same(page, original) ? "file" : "page") };
  });
}

// The inputs a settled conflict saves: the page's as they are now (typed
// in since the conflict was shown too), but the file's where a row keeps it.
export function mergedInputs(state: PageState, merge: Merge): Values {
  const inputs = state.case.allInputs();
  for (const r of merge.rows) if (r.keep === "file") inputs[r.key] = r.file;
  return inputs;
}

// What the file's actions need of the page: to show the state, and to run
// the case once values were put into the fields.
export interface FileHost {
  render(): void;
  changed(): void;
  // The baseline and scenarios were put in place: they need their runs.
  scenariosPut?(): void;
}

// How often the watch asks for the file's version: a change on disk is
// told within two of these.
export const WATCH_MS = 1000;

// A value the file cannot hold as typed, with what it will hold: in the
// units shown, and in US units with the file's SI value beside.
export function roundedText(state: PageState, key: string, inputs: Values, saved: string): string {
  const now = inputs[key] ?? "";
  const c = conversionOf(state.display, state.units.get(key) ?? "");
  if (!c) return `${key} = ${now} will be saved as ${saved}`;
  const shown = (text: string) => `${shownValue(state, key, text)} ${c.us}`;
  return `${key} = ${shown(now)} will be saved as ${shown(saved)} (${saved} ${c.si} in the file)`;
}

export class CaseFile {
  private polling = false;
  // After the studio could not be reached, the polls pause for a while.
  private quietUntil = 0;
  // Why the file on disk is no case now, as last told; null when it is one.
  private problem: string | null = null;
  // Counts the saves and reloads, so that a poll answered across one is dropped.
  private epoch = 0;

  constructor(
    private readonly state: PageState,
    private readonly host: FileHost,
  ) {}

  private notice(notice: Notice | null): void {
    this.state.notice = notice;
    this.host.render();
  }

  private async readCase(): Promise<DiskFile | string> {
    const answer = await callApi("GET", "/api/case").catch(() => null);
    if (answer === null) return "tambro-studio cannot be reached";
    if (answer.status !== 200) return errorMessage(answer);
    const raw = parsedAnswer(answer) ?? null;
    return { version: String(rawAt(raw, "version") ?? ""), inputs: textsOf(rawAt(raw, "inputs")) };
  }

  // The file read is the one the page compares with (and its baseline and
  // scenarios are kept against); into the fields too when asked.
  private take(read: DiskFile, intoFields: boolean): void {
    const c = this.state.case;
    const before = { ...c.file };
    this.epoch++;
    this.state.version = read.version;
    this.state.disk = null;
    this.state.merge = null;
    for (const key of c.inputKeys) if (read.inputs[key] !== undefined) c.file[key] = read.inputs[key];
    rebaseScenarios(this.state, before);
    if (intoFields) {
      useValues(this.state, read.inputs);
      this.host.changed();
    } else {
      this.host.render();
    }
  }

  // Reads the file on disk again: into the fields too, or only as the file
  // the fields are compared with.
  async reload(intoFields: boolean): Promise<void> {
    this.state.notice = null;
    const read = await this.readCase();
    if (typeof read === "string") return this.notice(plain(read));
    this.take(read, intoFields);
  }

  // "Reload it": at once when it drops no edit, else once the user says
  // so, told how many edits it drops.
  async askReload(): Promise<void> {
    const read = await this.readCase();
    if (typeof read === "string") return this.notice(plain(read));
    const lost = editsLost(this.state, read.inputs);
    if (lost.length === 0) {
      this.state.notice = null;
      return this.take(read, true);
    }
    const edits = lost.length === 1 ? "1 unsaved edit" : `${lost.length} unsaved edits`;
    this.notice({
      kind: "confirm",
      text: `Reload ${this.state.fileName}? It drops ${edits} of this page: ${lost
        .map((k) => `${k} = ${this.state.case.inUse(k)}`)
        .join(", ")}. `,
      lost: lost.length,
      offers: [
        {
          name: "reload-confirm",
          label: "Reload and drop them",
          act: () => {
            this.state.notice = null;
            this.take(read, true);
          },
        },
        { name: "keep-edits", label: "Keep my edits", act: () => this.notice(null) },
      ],
    });
  }

  private reloadOffer() {
    return { name: "reload", label: "Reload it", act: () => void this.askReload() };
  }

  private async write(version: string, inputs: Values = this.state.case.allInputs()): Promise<void> {
    this.state.saving = true;
    this.notice(null);
    try {
      const answer = await callApi("POST", "/api/save", { inputs, version });
      if (answer.status === 200) {
        this.state.merge = null;
        // The fields show what was saved (a conflict settled with the file's values).
        if (Object.keys(inputs).some((k) => inputs[k] !== this.state.case.inUse(k))) useValues(this.state, inputs);
        await this.reload(false);
        this.state.notice = { kind: "ok", text: `saved ${this.state.fileName}`, offers: [] };
      } else if (answer.status === 409) {
        await this.conflict(errorMessage(answer));
      } else {
        this.state.notice = plain(errorMessage(answer));
      }
    } catch {
      this.state.notice = plain("tambro-studio cannot be reached: nothing was saved");
    } finally {
      this.state.saving = false;
      this.host.changed();
    }
  }

  // A save refused: the file on disk is read, and each input it holds
  // otherwise than the page is shown to keep one or the other.
  private async conflict(message: string): Promise<void> {
    const read = await this.readCase();
    if (typeof read === "string") {
      this.state.notice = plain(`${message} ${read}`);
      return;
    }
    this.state.disk = read;
    this.state.merge = { version: read.version, rows: mergeRows(this.state, read.inputs, this.state.merge?.rows) };
    const overwrite = () => {
      this.keep(null, "page");
      void this.saveMerged();
    };
    this.state.notice = {
      kind: "conflict",
      text: message + " ",
      offers: [this.reloadOffer(), { name: "overwrite", label: "Write over it", act: overwrite }],
    };
  }

  // The choice of one row of the conflict, or of all.
  keep(key: string | null, side: "file" | "page"): void {
    const merge = this.state.merge;
    if (!merge) return;
    this.state.merge = { ...merge, rows: merge.rows.map((r) => (key === null || r.key === key ? { ...r, keep: side } : r)) };
    this.host.render();
  }

  // Saves the page's values with each row's choice, over the file on disk.
  saveMerged(): Promise<void> {
    const merge = this.state.merge;
    if (!merge) return Promise.resolve();
    return this.write(merge.version, mergedInputs(this.state, merge));
  }

  cancelMerge(): void {
    this.state.merge = null;
    this.notice(null);
  }

  // The file keeps seven significant digits: a value it cannot hold as
  // typed is named, with what it will hold, before anything is written.
  async save(): Promise<void> {
    this.notice(null);
    const inputs = this.state.case.allInputs();
    let rounded: string[] = [];
    try {
      const answer = await callApi("POST", "/api/def", { inputs });
      const list = rawAt(parsedAnswer(answer) ?? null, "rounded");
      if (answer.status === 200 && Array.isArray(list)) {
        rounded = list.map((r) => roundedText(this.state, String(rawAt(r, "input") ?? ""), inputs, String(rawAt(r, "saved") ?? "")));
      }
    } catch {
      return this.notice(plain("tambro-studio cannot be reached: nothing was saved"));
    }
    if (rounded.length === 0) return this.write(this.state.version);
    this.notice({
      kind: "rounding",
      text: `${this.state.fileName} keeps seven significant digits: ${rounded.join("; ")}. `,
      rounded: rounded.length,
      offers: [
        { name: "save-rounded", label: "Save as the file will hold it", act: () => void this.write(this.state.version) },
        { name: "keep-editing", label: "Keep editing", act: () => this.notice(null) },
      ],
    });
  }

  async download(): Promise<void> {
    this.notice(null);
    try {
      const answer = await callApi("POST", "/api/def", { inputs: this.state.case.allInputs() });
      const text = rawAt(parsedAnswer(answer) ?? null, "text");
      if (answer.status !== 200 || typeof text !== "string") return this.notice(plain(errorMessage(answer)));
      saveText(this.state.fileName, text, "application/octet-stream");
    } catch {
      this.notice(plain("tambro-studio cannot be reached"));
    }
  }

  async open(file: File): Promise<void> {
    this.notice(null);
    if (file.size > MAX_CASE_FILE_BYTES) {
      return this.notice(plain(`${file.name} is ${file.size} bytes: too big for a case file`));
    }
    try {
      const answer = await callApi("POST", "/api/def", { text: await file.text() });
      const inputs = textsOf(rawAt(parsedAnswer(answer) ?? null, "inputs"));
      if (answer.status !== 200 || Object.keys(inputs).length === 0) {
        return this.notice(plain(`${file.name}: ${errorMessage(answer)}`));
      }
      useValues(this.state, inputs);
      this.state.notice = {
        kind: "ok",
        text: `opened ${file.name}: its values are in the fields (not saved)`,
        offers: [],
      };
      this.host.changed();
    } catch {
      this.notice(plain(`${file.name} cannot be read, or tambro-studio cannot be reached`));
    }
  }

  // The baseline and the scenarios as a file of their own, named after the
  // case file.
  downloadScenarios(): void {
    const s = this.state;
    const keys = [...s.case.inputKeys, ...s.case.settingKeys];
    const text = scenarioFileText(
      {
        file: { name: s.fileName, inputs: Object.fromEntries(s.case.inputKeys.map((k) => [k, s.case.file[k]])) },
        baseline: s.baselineValues,
        scenarios: s.scenarios.map((x) => ({ name: x.name, values: x.values })),
      },
      keys,
    );
    saveText(s.fileName.replace(/\.[^.]*$/, "") + ".scenarios.json", text, "application/json");
  }

  // A scenario file opened: checked whole, its values moved from the file
  // it names onto this one, in place of the page's baseline and scenarios.
  async openScenarios(file: File): Promise<void> {
    this.notice(null);
    if (file.size > MAX_SCENARIO_FILE_BYTES) {
      return this.notice(plain(`${file.name} is ${file.size} bytes: too big for a scenario file`));
    }
    let text: string;
    try {
      text = await file.text();
    } catch {
      return this.notice(plain(`${file.name} cannot be read`));
    }
    const c = this.state.case;
    const read = readScenarioFile(text, c.inputKeys, c.settingKeys);
    if (!read.ok) return this.notice(plain(`${file.name}: ${read.message}; nothing was opened`));
    const move = (v: Values) => rebase(v, read.set.file.inputs, c.file, c.inputKeys, c.settingKeys);
    putScenarios(
      this.state,
      read.set.baseline && move(read.set.baseline),
      read.set.scenarios.map((x) => ({ name: x.name, values: move(x.values) })),
    );
    const n = read.set.scenarios.length;
    const what = [read.set.baseline ? "the baseline" : "", n ? `${n} scenario${n === 1 ? "" : "s"}` : ""].filter(Boolean);
    this.state.notice = { kind: "ok", text: `opened ${file.name}: ${what.join(" and ") || "no scenario"}`, offers: [] };
    this.host.render();
    this.host.scenariosPut?.();
  }

  // Asks for the file's version, and when it is neither the one read nor
  // one told of already, reads the file and says which inputs differ.
  async checkOnDisk(): Promise<void> {
    if (this.polling || this.state.saving || Date.now() < this.quietUntil) return;
    this.polling = true;
    const epoch = this.epoch;
    try {
      const answer = await callApi("GET", "/api/version");
      const raw = parsedAnswer(answer) ?? null;
      const now = rawAt(raw, "version");
      const problem = rawAt(raw, "error");
      if (answer.status !== 200 || epoch !== this.epoch || this.state.saving) return;
      if (typeof problem === "string") {
        // Gone, or caught while it is written: said once, asked again.
        const text = `${problem} (the file on disk now): the page keeps its values`;
        if (problem !== this.problem) this.notice(plain(text));
        this.problem = problem;
        return;
      }
      if (typeof now !== "string") return;
      if (this.problem !== null) {
        if (this.state.notice?.text.startsWith(this.problem)) this.notice(null);
        this.problem = null;
      }
      if (now === this.state.version) {
        // Back as it was read (an undo in an editor): nothing to tell.
        if (this.state.disk) {
          this.state.disk = null;
          if (this.state.notice?.kind === "conflict" && !this.state.merge) this.notice(null);
        }
        return;
      }
      if (now === this.state.disk?.version) return;
      const read = await this.readCase();
      if (typeof read === "string" || epoch !== this.epoch || this.state.saving) return;
      this.state.disk = read;
      if (this.state.merge) {
        await this.conflict(`${this.state.fileName} changed on disk again; nothing was written.`);
        return this.host.render();
      }
      this.notice(this.changedNotice(read));
    } catch {
      // The studio is gone (the next run says so): fewer failed calls.
      this.quietUntil = Date.now() + 10 * WATCH_MS;
    } finally {
      this.polling = false;
    }
  }

  private changedNotice(read: DiskFile): Notice {
    const differ = differingInputs(this.state, read.inputs);
    const name = this.state.fileName;
    return {
      kind: "conflict",
      text: differ.length
        ? `${name} changed on disk since it was read. `
        : `${name} changed on disk since it was read; its values are the page's. `,
      items: differ.map((d) => {
        const mine = same(d.file, this.state.case.file[d.key]) ? " (edited here)" : "";
        return { key: d.key, text: `${d.key}: ${d.file} in the file, ${d.page} here${mine}` };
      }),
      offers: [this.reloadOffer(), { name: "dismiss", label: "Keep the page's", act: () => this.notice(null) }],
    };
  }

  // Polls the version every `ms` while the page is in view, and at once
  // when it comes back into view.
  watch(ms = WATCH_MS): void {
    setInterval(() => {
      if (document.visibilityState === "visible") void this.checkOnDisk();
    }, ms);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") void this.checkOnDisk();
    });
  }
}

// The notice: built again only when the state holds another.
export function noticeView(root: HTMLElement): (state: PageState) => void {
  let shown: Notice | null = null;
  return (state) => {
    const notice = state.notice;
    if (notice === shown) return;
    shown = notice;
    if (notice === null) return root.replaceChildren();
    if (notice.kind === "plain") return root.replaceChildren(notice.text);
    const attrs: Record<string, string> = { class: notice.kind };
    if (notice.rounded !== undefined) attrs["data-rounded"] = String(notice.rounded);
    if (notice.lost !== undefined) attrs["data-lost"] = String(notice.lost);
    const items = notice.items?.length
      ? h("ul", { class: "differ" }, ...notice.items.map((i) => h("li", { "data-input": i.key }, i.text)))
      : null;
    root.replaceChildren(
      h("span", attrs, notice.text),
      ...notice.offers.map((o) => button(o.label, { name: o.name }, o.act)),
      ...(items ? [items] : []),
    );
  };
}

export interface MergeActions {
  keep(key: string | null, side: "file" | "page"): void;
  save(): void;
  cancel(): void;
}

// The conflict of a save, input by input: the file's value now, the
// page's (as it is now: the fields may be typed in meanwhile) and the
// file's when last read, and the one to keep.
export function mergeView(root: HTMLElement, act: MergeActions): (state: PageState) => void {
  let shown: Merge | null = null;
  let pages = "";
  return (state) => {
    const merge = state.merge;
    const now = merge ? merge.rows.map((r) => state.case.inUse(r.key)).join("\n") : "";
    if (merge === shown && now === pages) return;
    shown = merge;
    pages = now;
    if (merge === null) return root.replaceChildren();
    const rows = merge.rows.map((r) => {
      const choice = (side: "file" | "page", label: string) => {
        const id = `keep-${side}-${r.key}`;
        const input = h("input", { type: "radio", name: `keep-${r.key}`, id, value: side });
        input.checked = r.keep === side;
        input.addEventListener("change", () => act.keep(r.key, side));
        return h("span", { class: "choice" }, input, h("label", { for: id }, label));
      };
      return row(
        { "data-input": r.key },
        r.key,
        h("td", { class: "num-cell", "data-side": "file" }, r.file),
        h("td", { class: "num-cell", "data-side": "page" }, state.case.inUse(r.key)),
        h("td", { class: "num-cell", "data-side": "original" }, r.original),
        h("td", {}, choice("file", "the file's"), " ", choice("page", "the page's")),
      );
    });
    const none = merge.rows.length === 0 ? h("p", { class: "note" }, "The file holds the page's values: saving changes nothing but its time.") : null;
    root.replaceChildren(
      h(
        "section",
        { class: "panel merge", "aria-label": "The file changed on disk" },
        h("h2", {}, `Save over ${state.fileName} as it is now`),
        merge.rows.length
          ? table(
              { class: "merge-table" },
              {
                caption: "Each input the file on disk holds otherwise than the page: keep one or the other",
                head: [["Input", "In the file now", "On the page", "When the page read it", "Keep"]],
                rows,
              },
            )
          : none,
        h(
          "div",
          { class: "row" },
          button("Keep the file's for all", { name: "keep-file-all" }, () => act.keep(null, "file")),
          button("Keep the page's for all", { name: "keep-page-all" }, () => act.keep(null, "page")),
          button("Save these values", { name: "save-merged" }, act.save),
          button("Cancel", { name: "cancel-merge" }, act.cancel),
        ),
      ),
    );
  };
}
