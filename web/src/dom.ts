// The page's one kit of DOM helpers: elements built from attributes and
// children, the one table builder, buttons and files saved. No HTML is
// ever parsed from a string.

export type Child = Node | string | null | undefined | false;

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

const SVG = "http://www.w3.org/2000/svg";

export function s(tag: string, attrs: Record<string, string | number> = {}, ...children: Child[]) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  for (const c of children) if (c) el.append(c);
  return el;
}

// The parts of a table: its caption, its rows of column headings (a text
// is a <th scope="col">, an element goes in as it is), its body's rows and
// its foot's.
export interface TableParts {
  caption?: Child;
  head?: (string | HTMLTableCellElement)[][];
  rows: Node[];
  foot?: Node[];
}

// Every table of the page is built here.
export function table(attrs: Record<string, string>, parts: TableParts): HTMLTableElement {
  const heads = (parts.head ?? []).map((cells) =>
    h("tr", {}, ...cells.map((c) => (typeof c === "string" ? h("th", { scope: "col" }, c) : c))),
  );
  return h(
    "table",
    attrs,
    parts.caption !== undefined && h("caption", {}, parts.caption),
    heads.length > 0 && h("thead", {}, ...heads),
    h("tbody", {}, ...parts.rows),
    parts.foot && h("tfoot", {}, ...parts.foot),
  );
}

// A row of a table: its heading cell, then its cells (a text is a <td>).
export function row(attrs: Record<string, string>, heading: Child, ...cells: (string | Node)[]) {
  return h(
    "tr",
    attrs,
    h("th", { scope: "row" }, heading),
    ...cells.map((c) => (typeof c === "string" ? h("td", {}, c) : c)),
  );
}

export function button(
  label: string,
  attrs: Record<string, string> = {},
  onClick?: () => void,
): HTMLButtonElement {
  const b = h("button", { type: "button", ...attrs }, label);
  if (onClick) b.addEventListener("click", onClick);
  return b;
}

// Saves bytes as a file through an <a download>.
export function saveFile(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const a = h("a", { href: url, download: name, hidden: "" });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

export function saveText(name: string, text: string, type: string): void {
  saveFile(name, new Blob([text], { type }));
}

export function savePng(canvas: HTMLCanvasElement, name: string): void {
  canvas.toBlob((blob) => {
    if (blob) saveFile(name, blob);
  }, "image/png");
}
