// The case file: its save (with the values it rounds named first, and the
// conflict with a file changed on disk), its download, a file opened from
// disk, a reload; and the notice under the toolbar where each says how it
// went.

import { callApi, errorMessage } from "./api";
import { useValues } from "./case_runs";
import { MAX_CASE_FILE_BYTES } from "./catalog";
import { button, h, saveText } from "./dom";
import type { Values } from "./fragment";
import { isRawObject, RawNumber, rawAt, type RawValue } from "./raw_json";
import { parsedAnswer } from "./run_case";
import type { Notice, PageState } from "./state";

// The texts of an object of numbers in a raw answer: {"B3": 2.0} gives
// {"B3": "2.0"}.
export function textsOf(v: RawValue | undefined): Values {
  const out: Values = {};
  if (!isRawObject(v)) return out;
  for (const [k, n] of Object.entries(v)) if (n instanceof RawNumber) out[k] = n.text;
  return out;
}

const plain = (text: string): Notice => ({ kind: "plain", text, offers: [] });

// What the file's actions need of the page: to show the state, and to run
// the case once values were put into the fields.
export interface FileHost {
  render(): void;
  changed(): void;
}

export class CaseFile {
  private checking = false;

  constructor(
    private readonly state: PageState,
    private readonly host: FileHost,
  ) {}

  private notice(notice: Notice | null): void {
    this.state.notice = notice;
    this.host.render();
  }

  private reloadOffer() {
    return { name: "reload", label: "Reload it", act: () => void this.reload(true) };
  }

  // Reads the file on disk again: into the fields too, or only as the file
  // the fields are compared with.
  async reload(intoFields: boolean): Promise<void> {
    this.state.notice = null;
    const answer = await callApi("GET", "/api/case").catch(() => null);
    if (answer === null) return this.notice(plain("tambro-studio cannot be reached"));
    if (answer.status !== 200) return this.notice(plain(errorMessage(answer)));
    const raw = parsedAnswer(answer);
    const c = this.state.case;
    this.state.version = String(rawAt(raw ?? null, "version") ?? "");
    const inputs = textsOf(rawAt(raw ?? null, "inputs"));
    for (const key of c.inputKeys) if (inputs[key] !== undefined) c.file[key] = inputs[key];
    if (intoFields) {
      useValues(this.state, inputs);
      this.host.changed();
    } else {
      this.host.render();
    }
  }

  private async write(version: string): Promise<void> {
    this.state.saving = true;
    this.notice(null);
    try {
      const answer = await callApi("POST", "/api/save", { inputs: this.state.case.allInputs(), version });
      if (answer.status === 200) {
        await this.reload(false);
        this.state.notice = { kind: "ok", text: `saved ${this.state.fileName}`, offers: [] };
      } else if (answer.status === 409) {
        const now = String(rawAt(parsedAnswer(answer) ?? null, "version") ?? "");
        this.state.notice = {
          kind: "conflict",
          text: errorMessage(answer) + " ",
          offers: [this.reloadOffer(), { name: "overwrite", label: "Write over it", act: () => void this.write(now) }],
        };
      } else {
        this.state.notice = plain(errorMessage(answer));
      }
    } catch {
      this.state.notice = plain("tambro-studio cannot be reached: nothing was saved");
    } finally {
      this.state.saving = false;
      this.host.render();
    }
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
        rounded = list.map((r) => {
          const key = String(rawAt(r, "input") ?? "");
          return `${key} = ${inputs[key] ?? ""} will be saved as ${String(rawAt(r, "saved") ?? "")}`;
        });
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

  // Back on the page: a file changed on disk meanwhile is said at once,
  // not only at the next save.
  async checkOnDisk(): Promise<void> {
    if (this.checking) return;
    this.checking = true;
    try {
      const answer = await callApi("GET", "/api/case");
      const now = rawAt(parsedAnswer(answer) ?? null, "version");
      if (answer.status !== 200 || typeof now !== "string" || now === this.state.version) return;
      this.notice({
        kind: "conflict",
        text: `${this.state.fileName} changed on disk since it was read. `,
        offers: [this.reloadOffer()],
      });
    } catch {
      // the studio is gone: the next run says so
    } finally {
      this.checking = false;
    }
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
    root.replaceChildren(
      h("span", attrs, notice.text),
      ...notice.offers.map((o) => button(o.label, { name: o.name }, o.act)),
    );
  };
}
