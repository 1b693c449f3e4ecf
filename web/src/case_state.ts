// The case as the page holds it: for every input and model setting the
// text in its field and the text in use (the last good one while the field
// holds a text that is refused), against the file's values and the
// built-in settings.

import { checkNumberText, sameStored } from "./numbers";
import type { Values } from "./fragment";

export class CaseState {
  // Each key's text in its field.
  typed: Values;
  // Each key's last text that a run took.
  good: Values;
  // A text the studio refused for a key, and its message.
  refused = new Map<string, { text: string; message: string }>();

  constructor(
    public file: Values, // the file's inputs and the built-in settings
    readonly inputKeys: readonly string[],
    readonly settingKeys: readonly string[],
  ) {
    this.typed = { ...file };
    this.good = { ...file };
  }

  // Why the field's text is not in use, or "" when it is: the studio's
  // message once it gave one, else the page's own.
  problem(key: string): string {
    const text = this.typed[key] ?? "";
    const refused = this.refused.get(key);
    if (refused && refused.text === text) return refused.message;
    const checked = checkNumberText(text);
    return checked.ok ? "" : checked.message;
  }

  inUse(key: string): string {
    return this.problem(key) ? (this.good[key] ?? this.file[key]) : this.typed[key];
  }

  differs(key: string): boolean {
    return !sameStored(Number(this.inUse(key)), Number(this.file[key]));
  }

  // The keys in use that differ from the file (or from the built-in
  // setting), with their texts.
  changed(keys: readonly string[] = [...this.inputKeys, ...this.settingKeys]): Values {
    const out: Values = {};
    for (const key of keys) if (this.differs(key)) out[key] = this.inUse(key);
    return out;
  }

  // Every input's text in use: what a run, a save or a file's text is
  // made of, so that the page's fields alone fix the case.
  allInputs(): Values {
    const out: Values = {};
    for (const key of this.inputKeys) out[key] = this.inUse(key);
    return out;
  }

  // The texts in use have been taken by a run.
  accepted(): void {
    for (const key of [...this.inputKeys, ...this.settingKeys]) this.good[key] = this.inUse(key);
  }

  unsaved(): boolean {
    return this.inputKeys.some((k) => this.differs(k));
  }
}
