// The case as the page holds it: for every input and model setting the
// text in its field and the text in use, against the file's values and the
// built-in settings. A setting whose field is empty is built in: it is not
// sent, and the model takes its own value, which no text can give exactly
// (a setting typed is taken in single precision); any text typed in it,
// even the built-in value's, is what runs.
//
// A field's text is in use once the page's check takes it (the studio's
// own rules, numbers.ts) and while the studio has not refused it (a
// setting out of its range). Else the field's text in use is the one in use
// before it was typed, unless the studio refused that one too: then the
// last text a run took.

import { checkNumberText, sameStored } from "./numbers";
import type { Values } from "./fragment";

export class CaseState {
  // Each key's text in its field.
  typed: Values;
  // Each key's text in use before its field was last changed.
  before: Values;
  // Each key's last text that a run took.
  taken: Values;
  // The texts the studio refused for each key, with its message.
  refused = new Map<string, Map<string, string>>();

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
    this.before = { ...this.file };
    this.taken = { ...this.file };
  }

  isSetting(key: string): boolean {
    return this.settingKeys.includes(key);
  }

  // Why `text` cannot be in use for `key`, "" when it can: the studio's
  // message once it refused it, else the page's own.
  problemOf(key: string, text: string): string {
    const refused = this.refused.get(key)?.get(text);
    if (refused !== undefined) return refused;
    if (text === "" && this.isSetting(key)) return "";
    const checked = checkNumberText(text);
    return checked.ok ? "" : checked.message;
  }

  // Why the field's text is not in use, or "" when it is.
  problem(key: string): string {
    return this.problemOf(key, this.typed[key] ?? "");
  }

  inUse(key: string): string {
    const typed = this.typed[key] ?? "";
    if (!this.problemOf(key, typed)) return typed;
    const before = this.before[key] ?? "";
    return this.problemOf(key, before) ? this.taken[key] : before;
  }

  // Sets the text of a field, the text in use so far kept to fall back on.
  // A setting's refusals go with it: the settings are judged together (two
  // of them exclude each other), so that a change of one may let another
  // through.
  type(key: string, text: string): void {
    if (this.typed[key] === text) return;
    this.before[key] = this.inUse(key);
    this.typed[key] = text;
    if (this.isSetting(key)) for (const k of this.settingKeys) this.refused.delete(k);
    else this.refused.delete(key);
  }

  // The studio refused `text` for `key`.
  refuse(key: string, text: string, message: string): void {
    const texts = this.refused.get(key) ?? new Map<string, string>();
    texts.set(text, message);
    this.refused.set(key, texts);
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

  // A run took the texts of its request: its inputs, and its settings
  // (one it does not name is built in).
  took(inputs: Values, settings: Values): void {
    for (const key of this.inputKeys) if (inputs[key] !== undefined) this.taken[key] = inputs[key];
    for (const key of this.settingKeys) this.taken[key] = settings[key] ?? "";
  }

  unsaved(): boolean {
    return this.inputKeys.some((k) => this.differs(k));
  }
}
