// The case as the page holds it: for every input and model setting the
// text in its field and the text in use (the last good one while the field
// holds a text that is refused), against the file's values and the
// built-in settings. A setting whose field is empty is built in: it is not
// sent, and the model takes its own value, which no text can give exactly
// (a setting typed is taken in single precision); any text typed in it,
// even the built-in value's, is what runs.

import { checkNumberText, sameStored } from "./numbers";
import type { Values } from "./fragment";

export class CaseState {
  // Each key's text in its field.
  typed: Values;
  // Each key's last text that a run took.
  good: Values;
  // A text the studio refused for a key, and its message.
  refused = new Map<string, { text: string; message: string }>();

  // The file's inputs, and "" for each setting.
  file: Values;

  constructor(
    fileInputs: Values,
    readonly inputKeys: readonly string[],
    readonly settingKeys: readonly string[],
    // Each setting's built-in value as the studio gives it, for show.
    readonly builtIn: Values = {},
  ) {
    this.file = { ...fileInputs };
    for (const key of settingKeys) this.file[key] = "";
    this.typed = { ...this.file };
    this.good = { ...this.file };
  }

  isSetting(key: string): boolean {
    return this.settingKeys.includes(key);
  }

  // Why the field's text is not in use, or "" when it is: the studio's
  // message once it gave one, else the page's own.
  problem(key: string): string {
    const text = this.typed[key] ?? "";
    const refused = this.refused.get(key);
    if (refused && refused.text === text) return refused.message;
    if (text === "" && this.isSetting(key)) return "";
    const checked = checkNumberText(text);
    return checked.ok ? "" : checked.message;
  }

  inUse(key: string): string {
    return this.problem(key) ? (this.good[key] ?? this.file[key]) : this.typed[key];
  }

  differs(key: string): boolean {
    if (this.isSetting(key)) return this.inUse(key) !== "";
    return !sameStored(Number(this.inUse(key)), Number(this.file[key]));
  }

  // The value a run takes for `key`: the text in use, or a setting's
  // built-in value.
  value(key: string): number {
    const text = this.inUse(key);
    return Number(text === "" && this.isSetting(key) ? this.builtIn[key] : text);
  }

  // The keys in use that differ from the file, and the settings typed,
  // with their texts.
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
