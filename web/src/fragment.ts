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

// The link of the page: the case's values, then the baseline's and each
// scenario's, each set after a marker part: "@baseline", "@scenario=NAME"
// ("#B3=2.5&@baseline&B3=2.0&@scenario=Wet&B3=3"). A link without markers
// is a case alone, as links were before they held any.
export interface LinkContent {
  values: Values;
  baseline: Values | null;
  scenarios: { name: string; values: Values }[];
}

export interface ReadLink extends LinkContent {
  problems: string[];
}

export function toLink(content: LinkContent): string {
  const sets = [toFragment(content.values).slice(1)];
  if (content.baseline) sets.push("@baseline", toFragment(content.baseline).slice(1));
  for (const s of content.scenarios) sets.push(`@scenario=${encodeURIComponent(s.name)}`, toFragment(s.values).slice(1));
  const body = sets.filter((p) => p !== "").join("&");
  return body ? "#" + body : "";
}

// The sets of a link, each read as fromFragment reads a case; a marker it
// does not know, or a scenario without a name or named twice, is left out
// and named among the problems, with its values.
export function fromLink(fragment: string, known: readonly string[]): ReadLink {
  const body = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  const read: ReadLink = { values: {}, baseline: null, scenarios: [], problems: [] };
  let into: Values | null = read.values;
  let parts: string[] = [];
  const flush = () => {
    const got = fromFragment(parts.join("&"), known);
    read.problems.push(...got.problems);
    if (into) Object.assign(into, got.values);
    parts = [];
  };
  for (const part of body.split("&")) {
    if (!part.startsWith("@")) {
      parts.push(part);
      continue;
    }
    flush();
    const eq = part.indexOf("=");
    const marker = eq < 0 ? part : part.slice(0, eq);
    let name = "";
    try {
      name = eq < 0 ? "" : decodeURIComponent(part.slice(eq + 1)).trim();
    } catch {
      name = "";
    }
    into = null;
    if (marker === "@baseline" && eq < 0 && read.baseline === null) {
      read.baseline = {};
      into = read.baseline;
    } else if (marker === "@scenario" && name !== "" && !read.scenarios.some((s) => s.name === name)) {
      const s = { name, values: {} };
      read.scenarios.push(s);
      into = s.values;
    } else {
      read.problems.push(`the link's part "${part}" is not a baseline or a scenario of its own name`);
    }
  }
  flush();
  return read;
}
