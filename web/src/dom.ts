// A small builder of elements: attributes as texts, children as nodes or
// texts. No HTML is ever parsed from a string.

type Child = Node | string | null | undefined | false;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Record<string, string> = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  for (const c of children) if (c) el.append(c);
  return el;
}

// A table of class `cls` with a caption, one row of column headings and its
// body; `after` (a foot) follows the body.
export function headedTable(
  cls: string,
  title: string,
  headings: string[],
  rows: Node[],
  after: Child = null,
): HTMLTableElement {
  return h(
    "table",
    { class: cls },
    h("caption", {}, title),
    h("thead", {}, h("tr", {}, ...headings.map((t) => h("th", { scope: "col" }, t)))),
    h("tbody", {}, ...rows),
    after,
  );
}

const SVG = "http://www.w3.org/2000/svg";

export function s(tag: string, attrs: Record<string, string | number> = {}, ...children: Child[]) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  for (const c of children) if (c) el.append(c);
  return el;
}
