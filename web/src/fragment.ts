// The URL's fragment: the inputs and model settings that differ from the
// file, as KEY=VALUE joined by "&" ("#B3=2.5&air.3=0.55"), so that a link
// opens the same case.

import { checkNumberText } from "./numbers";

export type Values = Record<string, string>;

// The fragment of `values` (texts as typed), keys in the order given.
export function toFragment(values: Values): string {
  const parts = Object.entries(values).map(
    ([key, text]) => `${encodeURIComponent(key)}=${encodeURIComponent(text)}`,
  );
  return parts.length ? "#" + parts.join("&") : "";
}

export interface ReadFragment {
  values: Values;
  problems: string[]; // one line for each part left out
}

// The values of a fragment, each key one of `known` (its case as listed);
// a part with an unknown key, no "=" or a value that is no number is left
// out and named among the problems.
export function fromFragment(fragment: string, known: readonly string[]): ReadFragment {
  const values: Values = {};
  const problems: string[] = [];
  const byLower = new Map(known.map((k) => [k.toLowerCase(), k]));
  const body = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  for (const part of body.split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    let key: string, text: string;
    try {
      key = decodeURIComponent(eq < 0 ? part : part.slice(0, eq));
      text = eq < 0 ? "" : decodeURIComponent(part.slice(eq + 1));
    } catch {
      problems.push(`the link's part "${part}" is not well encoded`);
      continue;
    }
    const name = byLower.get(key.toLowerCase());
    if (eq < 0) {
      problems.push(`the link's part "${key}" has no "=VALUE"`);
    } else if (name === undefined) {
      problems.push(`the link names no input or setting "${key}"`);
    } else {
      const checked = checkNumberText(text);
      if (checked.ok) values[name] = text;
      else problems.push(`the link's ${name}: ${checked.message}`);
    }
  }
  return { values, problems };
}
