// What each study panel shares: its state (in the page's state), its Run
// button, the call of its study (a job too), the error beside the control
// it is about, its status line, and the downloads of its last answer.

import type { ApiAnswer } from "../api";
import { button, h, saveText } from "../dom";
import { studyMemberOf, type StudyName, type StudyRequestParts } from "../message_members";
import type { PanelState } from "../state";
import type { MemberControls } from "./rows";
import { ControlError, type CaseValues } from "./shape";
import { runStudy, type Field } from "./ui";

export interface PanelSetup {
  id: string;
  title: string;
  study: StudyName;
  path: string; // e.g. /api/sweep
  query?: string; // the run's form, e.g. ?format=chart
  file: string; // the downloads' name, without extension
  // The JSON of an answer as tambro-report writes it, when the run's form
  // is another (a chart's answer holds it).
  jsonOf?: (answer: string) => string;
}

// The downloads each form of an answer gives.
const kForms = [
  { form: "csv", label: "Download CSV", type: "text/csv" },
  { form: "json", label: "Download JSON", type: "application/json" },
];

export class Panel {
  readonly root: HTMLElement;
  readonly form = h("div", { class: "st-form" });
  readonly output = h("div", { class: "st-output" });
  readonly actions = h("div", { class: "st-actions" });
  readonly downloads = h("div", { class: "st-downloads" });
  private readonly statusNode = h("div", { class: "st-status", "aria-live": "polite" });
  private readonly statusText = h("span", { class: "st-status-text" });
  private readonly bar = h("progress", { max: "1", value: "0", "aria-label": "progress of the study" });
  private readonly cancelButton = button("Cancel", { class: "st-button st-cancel" }, () => this.cancel());
  private readonly buttons: HTMLButtonElement[] = [];
  // The controls of the request's members that stand alone ("from",
  // "runs"); `rowsOf` finds those of rows ("solve[1].lo").
  private readonly fields = new Map<string, Field<HTMLElement>>();
  private rowList: MemberControls | null = null;
  private cancelJob: (() => void) | null = null;

  constructor(
    readonly setup: PanelSetup,
    readonly state: PanelState,
    readonly currentCase: () => CaseValues,
  ) {
    const heading = h("h3", { id: `${setup.id}-title` }, setup.title);
    this.statusNode.append(this.statusText, this.bar, this.cancelButton);
    this.root = h(
      "section",
      { class: "st-panel", id: setup.id, "aria-labelledby": heading.id, "data-study": setup.id },
      heading,
      this.form,
      this.actions,
      this.statusNode,
      this.output,
      this.downloads,
    );
    for (const { form, label } of kForms) {
      this.downloads.append(this.addButton(button(label, { class: "st-button" }, () => void this.download(form))));
    }
    this.show();
  }

  // The control of a member of the request standing alone.
  control(member: string, f: Field<HTMLElement>): void {
    this.fields.set(member, f);
  }

  // The panel's rows, whose controls are found by member too.
  rows(list: MemberControls): void {
    this.rowList = list;
  }

  // The control of `member`: the one place that maps the request's
  // members to the panel's controls.
  controlOf(member: string): Field<HTMLElement> | undefined {
    return this.fields.get(member) ?? this.rowList?.controlOf(member);
  }

  private addButton(b: HTMLButtonElement): HTMLButtonElement {
    this.buttons.push(b);
    return b;
  }

  runButton(label: string, go: () => void): HTMLButtonElement {
    const b = this.addButton(button(label, { class: "st-button st-run" }, go));
    this.actions.append(b);
    return b;
  }

  // A button beside the downloads, e.g. a chart's PNG.
  downloadButton(label: string, go: () => void): HTMLButtonElement {
    const b = this.addButton(button(label, { class: "st-button" }, go));
    this.downloads.prepend(b);
    return b;
  }

  private fail(message: string, member = ""): void {
    this.state.error = { member, message };
    this.state.status = "";
  }

  // Builds the request (a ControlError names the member at fault), calls
  // the study and hands a 200 answer's text to `show`.
  async run(build: () => unknown, show: (answer: string) => void): Promise<void> {
    if (this.state.running) return;
    this.state.error = null;
    this.state.status = "";
    let request: unknown;
    try {
      request = build();
    } catch (e) {
      this.fail(e instanceof Error ? e.message : String(e), e instanceof ControlError ? e.member : "");
      return this.show();
    }
    // The last answer stays in view, greyed, until a new one replaces it.
    this.state.stale = true;
    const answer = await this.call(this.setup.path + (this.setup.query ?? ""), request);
    if (answer) {
      this.state.stale = false;
      this.state.request = request;
      try {
        this.state.forms = new Map([["json", this.setup.jsonOf ? this.setup.jsonOf(answer.text) : answer.text]]);
        show(answer.text);
      } catch (e) {
        this.fail(e instanceof Error ? e.message : String(e));
      }
    }
    this.show();
  }

  // One call with the status kept: null when it failed (said there).
  private async call(path: string, request: unknown): Promise<ApiAnswer | null> {
    this.state.running = true;
    this.state.status = "running\u2026";
    this.show();
    try {
      const outcome = await runStudy(path, request, {
        progress: (done, total) => {
          this.state.progress = { done, total };
          this.show();
        },
        started: (cancel) => {
          this.cancelJob = cancel;
          this.state.progress ??= { done: 0, total: 0 };
          this.show();
        },
      });
      if (!outcome.ok) {
        this.fail(outcome.message, studyMemberOf(this.setup.study, outcome.message, request as StudyRequestParts));
        return null;
      }
      this.state.status = "";
      return outcome.answer;
    } finally {
      this.cancelJob = null;
      this.state.running = false;
      this.state.cancelling = false;
      this.state.progress = null;
    }
  }

  private cancel(): void {
    if (!this.cancelJob) return;
    this.state.cancelling = true;
    this.cancelJob();
    this.show();
  }

  // A download of the last answer in `form`. The studio gives one form for
  // each request: a form not yet received is asked for once, with the same
  // request, and kept.
  private async download(form: string): Promise<void> {
    const { type } = kForms.find((f) => f.form === form)!;
    const name = `${this.setup.file}.${form}`;
    const kept = this.state.forms.get(form);
    if (kept !== undefined) return saveText(name, kept, type);
    if (this.state.request === null || this.state.running) return;
    const forms = this.state.forms;
    this.state.error = null;
    const answer = await this.call(`${this.setup.path}?format=${form}`, this.state.request);
    if (answer && this.state.forms === forms) {
      forms.set(form, answer.text);
      saveText(name, answer.text, type);
    }
    this.show();
  }

  // Brings the panel's parts up to date from its state.
  show(): void {
    const s = this.state;
    for (const b of this.buttons) b.disabled = s.running;
    if (s.running) this.root.setAttribute("aria-busy", "true");
    else this.root.removeAttribute("aria-busy");
    this.output.classList.toggle("st-stale", s.stale);
    this.downloads.hidden = s.forms.size === 0;
    const blamed = s.error ? this.controlOf(s.error.member) : undefined;
    for (const f of [...this.fields.values(), ...(this.rowList?.controls() ?? [])]) {
      f.setError(f === blamed ? s.error!.message : "");
    }
    const text = s.error?.message ?? (s.cancelling ? "cancelling\u2026" : s.progress ? `${s.progress.done} of ${s.progress.total} runs` : s.status);
    if (this.statusText.textContent !== text) this.statusText.textContent = text;
    this.statusNode.classList.toggle("st-bad", s.error !== null);
    this.statusNode.setAttribute("data-state", s.error ? "error" : text ? "busy" : "");
    this.bar.hidden = s.progress === null;
    if (s.progress) {
      this.bar.max = Math.max(s.progress.total, 1);
      this.bar.value = Math.min(s.progress.done, s.progress.total);
      this.bar.setAttribute("data-done", String(s.progress.done));
    }
    this.cancelButton.hidden = s.progress === null || this.cancelJob === null;
  }
}
