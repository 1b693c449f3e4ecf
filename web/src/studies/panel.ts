// What each study panel shares: its state (in the page's state), its Run
// button, the call of its study (a job too), the error beside the controls
// of the member it is about, its status line, and the downloads of its
// last answer.

import type { ApiAnswer } from "../api";
import { button, h, saveFile } from "../dom";
import type { PanelState } from "../state";
import type { MemberControls } from "./rows";
import { ControlError } from "./shape";
import { runStudy, type Field } from "./ui";

export interface PanelSetup {
  id: string;
  title: string;
  path: string; // e.g. /api/sweep, asked for ?format=chart
  file: string; // the downloads' name, without extension
  // The forms of tambro-report that an answer for the chart holds, each
  // as its bytes (a sweep's JSON, when it holds every run; a solve's CSV
  // and JSON). The others are asked for when downloaded.
  formsOf: (answer: string) => Partial<Record<Form, string>>;
  // The form its answers are asked for in ("chart" without it).
  format?: string;
}

export type Form = "csv" | "json";

// The event a panel's root gets when its tab shows it.
export const kShownEvent = "st-shown";

// The downloads each form of an answer gives.
const kForms: { form: Form; label: string; type: string }[] = [
  { form: "csv", label: "Download CSV", type: "text/csv" },
  { form: "json", label: "Download JSON", type: "application/json" },
];

// The longest form kept as a text; a longer one is kept as a Blob.
const kKeptAsText = 1 << 20;

// A member's list, when the member is one of its items: "outputs[2]" is
// one of "outputs".
const listOfItem = (member: string) => /^(.*)\[[0-9]+\]$/.exec(member)?.[1];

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
  private readonly formButtons = new Map<Form, HTMLButtonElement>();
  // The controls of the request's members that stand alone ("from",
  // "runs"); `rowList` finds those of rows ("solve[1].lo").
  private readonly fields = new Map<string, Field<HTMLElement>>();
  private rowList: MemberControls | null = null;
  // Shows the last answer again, as it was shown (the units changed).
  private showAgain: (() => void) | null = null;
  private cancelJob: (() => void) | null = null;
  private runButtonNode: HTMLButtonElement | null = null;
  // The question asked before a study or an action goes on, in the page.
  private readonly ask = h("div", { class: "st-confirm", role: "group", "aria-label": "confirm" });
  private answerAsk: ((answer: boolean) => void) | null = null;

  constructor(
    readonly setup: PanelSetup,
    readonly state: PanelState,
  ) {
    const heading = h("h3", { id: `${setup.id}-title` }, setup.title);
    this.statusNode.append(this.statusText, this.bar, this.cancelButton);
    this.root = h(
      "section",
      { class: "st-panel", id: setup.id, "aria-labelledby": heading.id, "data-study": setup.id },
      heading,
      this.form,
      this.actions,
      this.ask,
      this.statusNode,
      this.output,
      this.downloads,
    );
    for (const { form, label } of kForms) {
      const b = this.addButton(button(label, { class: "st-button", "data-form": form }, () => void this.download(form)));
      this.formButtons.set(form, b);
      this.downloads.append(b);
    }
    this.ask.hidden = true;
    // Enter in a field of the study runs it (not in a box that finds names).
    this.form.addEventListener("keydown", (e) => {
      const t = e.target as HTMLInputElement;
      if (e.key !== "Enter" || e.isComposing || t.tagName !== "INPUT" || t.type !== "text") return;
      e.preventDefault();
      this.runButtonNode?.click();
    });
    this.show();
  }

  // Asks in the panel, beside the control pressed, whether to go on: true for
  // `yes`, false for the other button (or another question asked). The
  // question's first button takes the focus; the focus comes back after.
  // The question stands below the panel's run button, or after `near`.
  confirm(question: string, yes: string, no = "Cancel", near?: HTMLElement): Promise<boolean> {
    const back = (document.activeElement ?? null) as HTMLElement | null;
    this.answerAsk?.(false);
    if (near) near.after(this.ask);
    else this.actions.after(this.ask);
    return new Promise((resolve) => {
      const done = (answer: boolean) => {
        this.answerAsk = null;
        this.ask.hidden = true;
        this.ask.replaceChildren();
        if (back?.isConnected) back.focus();
        resolve(answer);
      };
      this.answerAsk = done;
      const go = button(yes, { class: "st-button st-run", "data-confirm": "yes" }, () => done(true));
      this.ask.replaceChildren(
        h("p", { class: "st-question" }, question),
        go,
        button(no, { class: "st-button", "data-confirm": "no" }, () => done(false)),
      );
      this.ask.hidden = false;
      go.focus();
    });
  }
  // The control of a member of the request standing alone.
  control(member: string, f: Field<HTMLElement>): void {
    this.fields.set(member, f);
  }

  // The panel's rows, whose controls are found by member too.
  rows(list: MemberControls): void {
    this.rowList = list;
  }

  // The controls of `member`: the one place that maps the request's
  // members to the panel's controls. An item of a list that has no control
  // of its own is its list's ("vary[1]" of a sensitivity is its inputs).
  controlsOf(member: string): Field<HTMLElement>[] {
    const alone = this.fields.get(member);
    if (alone) return [alone];
    const inRows = this.rowList?.controlsOf(member) ?? [];
    if (inRows.length > 0) return inRows;
    const list = listOfItem(member);
    return list === undefined ? [] : this.controlsOf(list);
  }

  private addButton(b: HTMLButtonElement): HTMLButtonElement {
    this.buttons.push(b);
    return b;
  }

  runButton(label: string, go: () => void): HTMLButtonElement {
    const b = this.addButton(button(label, { class: "st-button st-run" }, go));
    this.runButtonNode = b;
    this.actions.append(b);
    return b;
  }

  // A further button of the study beside its run button, held while it
  // runs; Enter in a field still presses the run button.
  actionButton(label: string, go: () => void): HTMLButtonElement {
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

  // What the downloads of a form say they send, e.g. that they ask the
  // studio for all the runs of which the chart draws a few.
  describeDownload(form: Form, label: string, title: string): void {
    const b = this.formButtons.get(form)!;
    b.textContent = label;
    b.title = title;
  }

  private fail(message: string, member = ""): void {
    this.state.error = { member, message };
    this.state.status = "";
  }

  // Builds the request (a ControlError names the member at fault), calls
  // the study for its chart and hands a 200 answer's text to `show`.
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
    const called = await this.call(`${this.setup.path}?format=${this.setup.format ?? "chart"}`, request);
    const answer = called && (called.blob ? await called.blob.text() : called.text);
    if (answer !== null) {
      this.state.stale = false;
      this.state.request = request;
      try {
        const forms = this.setup.formsOf(answer);
        this.state.forms = new Map();
        for (const { form } of kForms) if (forms[form] !== undefined) this.state.forms.set(form, forms[form]);
        show(answer);
        this.state.shown = true;
        this.showAgain = () => show(answer);
      } catch (e) {
        this.state.shown = false;
        this.showAgain = null;
        this.fail(e instanceof Error ? e.message : String(e));
      }
    }
    this.show();
  }

  // A further call for the answer shown (another case's sweep, say), with
  // the status kept and the buttons held: its text, or null when it failed
  // (said there).
  async more(path: string, request: unknown): Promise<string | null> {
    if (this.state.running) return null;
    const called = await this.call(path, request);
    const text = called && (called.blob ? await called.blob.text() : called.text);
    this.show();
    return text;
  }

  // One call with the status kept: its answer, or null when it failed
  // (said there).
  // Shows the answer in view again, from what was received: the units
  // shown changed, and the answer is SI.
  redraw(): void {
    if (!this.state.shown || !this.showAgain) return;
    try {
      this.showAgain();
    } catch (e) {
      this.state.shown = false;
      this.showAgain = null;
      this.fail(e instanceof Error ? e.message : String(e));
    }
    this.show();
  }

  private async call(path: string, request: unknown): Promise<ApiAnswer | null> {
    // The buttons are disabled while it runs, which drops the focus of the
    // one pressed: it is given back once the study is done.
    const focused = (document.activeElement ?? null) as HTMLElement | null;
    const back = focused && typeof focused.focus === "function" && this.root.contains?.(focused) ? focused : null;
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
        this.fail(outcome.message, outcome.member);
        return null;
      }
      this.state.status = "";
      return outcome.answer;
    } finally {
      this.cancelJob = null;
      this.state.running = false;
      this.state.cancelling = false;
      this.state.progress = null;
      this.show();
      const now = document.activeElement ?? null;
      if (back?.isConnected && (now === null || now === document.body || now === back)) back.focus();
    }
  }

  private cancel(): void {
    if (!this.cancelJob) return;
    this.state.cancelling = true;
    this.cancelJob();
    this.show();
  }

  // A download of the last answer in `form`: the bytes received, or a form
  // the answer did not hold asked for once, with the same request, and kept
  // (a large one as bytes apart from the page's texts).
  private async download(form: Form): Promise<void> {
    const { type } = kForms.find((f) => f.form === form)!;
    const name = `${this.setup.file}.${form}`;
    const save = (bytes: string | Blob) => saveFile(name, typeof bytes === "string" ? new Blob([bytes], { type }) : bytes);
    const kept = this.state.forms.get(form);
    if (kept !== undefined) return save(kept);
    if (this.state.request === null || this.state.running) return;
    const forms = this.state.forms;
    this.state.error = null;
    const answer = await this.call(`${this.setup.path}?format=${form}`, this.state.request);
    if (answer !== null && this.state.forms === forms) {
      const bytes = answer.blob ?? (answer.text.length > kKeptAsText ? new Blob([answer.text], { type }) : answer.text);
      forms.set(form, bytes);
      save(bytes);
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
    this.downloads.hidden = !s.shown;
    const blamed = s.error ? this.controlsOf(s.error.member) : [];
    const all = new Set([...this.fields.values(), ...(this.rowList?.controls() ?? [])]);
    for (const f of all) {
      const i = blamed.indexOf(f);
      f.setError(i >= 0 && i === blamed.length - 1 ? s.error!.message : "", i >= 0);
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
