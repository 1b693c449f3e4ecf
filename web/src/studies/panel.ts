// What each study panel shares: its controls' errors, its Run button, the
// call of its study (a job too) and the downloads of its last answer.

import type { ApiAnswer } from "../api";
import { ControlError, controlOfMessage, type CaseValues } from "./shape";
import { button, downloadText, el, runStudy, Status, type Field } from "./ui";

export interface PanelSetup {
  id: string;
  title: string;
  path: string; // e.g. /api/sweep
  query?: string; // the run's form, e.g. ?format=chart
  file: string; // the downloads' name, without extension
  // The option names the studio's messages begin with, and the control each names.
  prefixes: Record<string, string>;
  // The control a message names, where the prefixes cannot tell.
  controlOf?: (message: string) => string;
}

export class Panel {
  readonly root: HTMLElement;
  readonly form = el("div", { class: "st-form" });
  readonly output = el("div", { class: "st-output" });
  readonly status = new Status();
  readonly actions = el("div", { class: "st-actions" });
  readonly downloads = el("div", { class: "st-downloads" });
  private readonly fields = new Map<string, Field<HTMLElement>>();
  private running = false;
  private body: unknown = null;
  answer: ApiAnswer | null = null;

  constructor(
    readonly setup: PanelSetup,
    readonly currentCase: () => CaseValues,
  ) {
    const heading = el("h3", { id: `${setup.id}-title` }, setup.title);
    this.root = el(
      "section",
      { class: "st-panel", id: setup.id, "aria-labelledby": heading.id, "data-study": setup.id },
      heading,
      this.form,
      this.actions,
      this.status.node,
      this.output,
      this.downloads,
    );
    this.downloads.hidden = true;
  }

  // A control the panel's errors may name, e.g. "from" or "lo.0".
  register(key: string, f: Field<HTMLElement>) {
    this.fields.set(key, f);
  }
  unregister(key: string) {
    this.fields.delete(key);
  }

  private clearErrors() {
    for (const f of this.fields.values()) f.setError("");
    this.status.show("");
  }

  // The error beside its control when it names one, and in the status line.
  showError(message: string, control = "") {
    const key = control || this.setup.controlOf?.(message) || controlOfMessage(message, this.setup.prefixes);
    const f = this.fields.get(key);
    if (f) f.setError(message);
    this.status.show(message, true);
  }

  // Builds the request (a ControlError names the control at fault), calls
  // the study and hands a 200 answer to `show`.
  async run(build: () => unknown, show: (answer: ApiAnswer) => void) {
    if (this.running) return;
    this.clearErrors();
    let body: unknown;
    try {
      body = build();
    } catch (e) {
      if (e instanceof ControlError) this.showError(e.message, e.control);
      else this.showError(String(e));
      return;
    }
    // The last answer stays in view, greyed, until a new one replaces it.
    this.output.classList.add("st-stale");
    const answer = await this.call(this.setup.path + (this.setup.query ?? ""), body);
    if (!answer) return;
    this.output.classList.remove("st-stale");
    this.body = body;
    this.answer = answer;
    try {
      show(answer);
      this.downloads.hidden = false;
    } catch (e) {
      this.showError(e instanceof Error ? e.message : String(e));
    }
  }

  // One call with the status line kept: null when it failed (said there).
  async call(path: string, body: unknown): Promise<ApiAnswer | null> {
    this.running = true;
    this.root.setAttribute("aria-busy", "true");
    const buttons = [...this.actions.querySelectorAll("button"), ...this.downloads.querySelectorAll("button")];
    for (const b of buttons) b.disabled = true;
    this.status.show("running…");
    try {
      const outcome = await runStudy(path, body, {
        progress: (done, total) => this.status.progress(done, total, this.cancel),
        started: (cancel) => {
          this.cancel = () => {
            this.status.show("cancelling…");
            cancel();
          };
          this.status.progress(0, 0, this.cancel);
        },
      });
      this.status.done();
      if (!outcome.ok) {
        this.showError(outcome.message);
        return null;
      }
      this.status.show("");
      return outcome.answer;
    } finally {
      for (const b of buttons) b.disabled = false;
      this.cancel = null;
      this.running = false;
      this.root.removeAttribute("aria-busy");
    }
  }
  private cancel: (() => void) | null = null;

  runButton(label: string, go: () => void): HTMLButtonElement {
    const b = button(label, go, "st-run");
    this.actions.append(b);
    return b;
  }

  // The CSV of the last request (its ?format=csv) and the JSON of its answer.
  addDownloads(json: () => string) {
    this.downloads.append(
      button("Download CSV", () => void this.downloadCsv()),
      button("Download JSON", () => {
        try {
          downloadText(`${this.setup.file}.json`, json(), "application/json");
        } catch (e) {
          this.showError(e instanceof Error ? e.message : String(e));
        }
      }),
    );
  }

  private async downloadCsv() {
    if (this.body === null || this.running) return;
    this.clearErrors();
    const answer = await this.call(`${this.setup.path}?format=csv`, this.body);
    if (answer) downloadText(`${this.setup.file}.csv`, answer.text, "text/csv");
  }
}
