// The inputs and results as the study panels name them: in words with
// their keys and units ("Inside temp., compartment 2 (A2, C)"), in the
// groups /api/list gives (an input's group, a result's group and kind),
// each input with its range of possible values. And the filter that finds
// them by words or keys. No DOM here.

import type { Catalog } from "../catalog";
import { RawNumber, rawAt, type RawValue } from "../raw_json";

// The possible values of an input: either end absent when unbounded.
export interface Range {
  min?: number;
  max?: number;
  why?: string; // what bounds it, e.g. "a flow is 0 or more"
}

export interface NamedItem {
  name: string; // the key or the result's name
  unit: string;
  meaning: string;
  words: string; // e.g. "Inside temp., compartment 2"
  group: string; // the heading it is listed under
}

export interface InputItem extends NamedItem {
  range: Range;
}

export interface Registry {
  inputs: InputItem[];
  results: NamedItem[];
}

// The groups in the registry's order: the inputs' air, waste and
// compartments; the results' compartments and vessel.
const kGroups = ["air", "waste", "compartment 1", "compartment 2", "compartment 3", "vessel"];
const kKinds = ["flows", "temperatures", "moisture", "gas", "loads", "other"];

const textAt = (v: RawValue | undefined): string => (typeof v === "string" ? v : "");
const numberAt = (v: RawValue | undefined): number | undefined => (v instanceof RawNumber ? v.value : undefined);

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// An input in words: its label in the case's tables, with what it belongs
// to where the label does not say ("Waste water", "Air bypass,
// compartment 1"); its meaning when it has no label.
export function inputWords(label: string, group: string, meaning: string): string {
  if (!label) return capital(meaning);
  if (group.startsWith("compartment")) return `${label}, ${group}`;
  if (group === "waste") return `Waste ${label.charAt(0).toLowerCase()}${label.slice(1)}`;
  if (group === "air" && !/^air\b/i.test(label)) return `Air ${label.charAt(0).toLowerCase()}${label.slice(1)}`;
  return label;
}

// A result in words: its meaning without the registry's underscores and
// without a note that explains (one holding ";" or ":").
export function resultWords(meaning: string, name: string): string {
  const words = meaning
    .replace(/\s*\([^()]*[;:][^()]*\)/g, "")
    .replace(/_/g, " ")
    .trim();
  return words ? capital(words) : name;
}

// The name as a control shows it: words, then key and unit (its own, or
// the unit shown for it).
export function shownName(item: { words: string; name: string; unit: string }, unit = item.unit): string {
  return `${item.words} (${unit ? `${item.name}, ${unit}` : item.name})`;
}

// The longest title that fits along a chart's value axis.
export const AXIS_CHARS = 44;

// A value axis's title for the results drawn on it, each as its words and
// its key: one result by its words, or by its key when they are too long to
// fit; several by their count.
export function axisTitle(results: { words: string; name: string }[], unit: string): string {
  const words = [...new Set(results.map((r) => r.words))];
  if (words.length > 1) return `${words.length} results (${unit})`;
  const title = `${words[0] ?? ""} (${unit})`;
  return title.length <= AXIS_CHARS || !results[0] ? title : `${results[0].name} (${unit})`;
}

// The registry of the panels from /api/list (`list`, as parsed with its
// number texts) and the catalog read from it. An item the list gives no
// group is listed under "other".
export function readRegistry(catalog: Catalog, list: RawValue | undefined): Registry {
  const listed = (part: string, key: string) => {
    const byName = new Map<string, RawValue>();
    const items = rawAt(list ?? null, part);
    if (Array.isArray(items)) for (const item of items) byName.set(textAt(rawAt(item, key)), item);
    return byName;
  };
  const inputs = listed("inputs", "key");
  const results = listed("results", "name");
  return {
    inputs: catalog.inputs.map((i) => {
      const raw = inputs.get(i.name);
      const group = textAt(rawAt(raw ?? null, "group"));
      const range: Range = {};
      const min = numberAt(rawAt(raw ?? null, "range", "min"));
      const max = numberAt(rawAt(raw ?? null, "range", "max"));
      if (min !== undefined) range.min = min;
      if (max !== undefined) range.max = max;
      const why = textAt(rawAt(raw ?? null, "range", "why"));
      if (why) range.why = why;
      return {
        name: i.name,
        unit: i.unit,
        meaning: i.meaning,
        words: inputWords(i.label, group, i.meaning),
        group: group || "other",
        range,
      };
    }),
    results: catalog.results.map((r) => {
      const raw = results.get(r.name);
      const group = textAt(rawAt(raw ?? null, "group"));
      const kind = textAt(rawAt(raw ?? null, "kind"));
      return {
        ...r,
        words: resultWords(r.meaning, r.name),
        group: group ? (kind ? `${group}: ${kind}` : group) : "other",
      };
    }),
  };
}

// The rank of a group heading: the registry's order, then any other in
// the order first met.
function groupRank(group: string): number[] {
  const [head, kind] = group.split(": ");
  const g = kGroups.indexOf(head);
  const k = kind === undefined ? -1 : kKinds.indexOf(kind);
  return [g < 0 ? kGroups.length : g, k < 0 ? kKinds.length : k];
}

// The items under their group headings, the groups in the registry's order
// (inputs: air, waste, compartment 1 to 3; results: compartment 1 to 3,
// the vessel, each by kind), the items in the list's order within each.
export function groupsOf<T extends NamedItem>(items: T[]): { group: string; items: T[] }[] {
  const groups: { group: string; items: T[]; first: number }[] = [];
  items.forEach((item, i) => {
    let g = groups.find((x) => x.group === item.group);
    if (!g) groups.push((g = { group: item.group, items: [], first: i }));
    g.items.push(item);
  });
  const rank = (g: { group: string; first: number }) => [...groupRank(g.group), g.first];
  return groups
    .sort((a, b) => {
      const [p, q] = [rank(a), rank(b)];
      return p[0] - q[0] || p[1] - q[1] || p[2] - q[2];
    })
    .map(({ group, items }) => ({ group, items }));
}

// Whether an item matches a filter: every word of the filter is found in
// its words, key, unit, meaning or group, in any case.
export function matches(item: NamedItem, filter: string): boolean {
  const text = `${item.words} ${item.name} ${item.unit} ${item.meaning} ${item.group}`.toLowerCase().replace(/_/g, " ");
  const keyText = item.name.toLowerCase();
  return filter
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean)
    .every((w) => text.includes(w.replace(/_/g, " ")) || keyText.includes(w));
}
