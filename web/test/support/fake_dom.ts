// A small document for the views' tests, in place of a browser's: elements
// with attributes, classes, text and children, the properties the page
// sets (value, disabled, hidden, ...), events, and querySelector for
// simple selectors (tag, #id, .class, [attr], [attr="value"], joined by
// spaces). installDocument() makes it the global document.

type Kid = FakeNode | string;

class FakeNode extends EventTarget {
  parentNode: FakeElement | null = null;
  childNodes: FakeNode[] = [];

  get textContent(): string {
    return this.childNodes.map((c) => c.textContent).join("");
  }
  set textContent(text: string) {
    this.replaceChildren(...(text === "" ? [] : [text]));
  }

  private adopt(kids: Kid[]): FakeNode[] {
    return kids.map((k) => {
      const node = typeof k === "string" ? new FakeText(k) : k;
      node.remove();
      node.parentNode = this as unknown as FakeElement;
      return node;
    });
  }
  append(...kids: Kid[]): void {
    this.childNodes.push(...this.adopt(kids));
  }
  prepend(...kids: Kid[]): void {
    this.childNodes.unshift(...this.adopt(kids));
  }
  replaceChildren(...kids: Kid[]): void {
    for (const c of this.childNodes) c.parentNode = null;
    this.childNodes = [];
    this.append(...kids);
  }
  remove(): void {
    const p = this.parentNode;
    if (!p) return;
    p.childNodes = p.childNodes.filter((c) => c !== this);
    this.parentNode = null;
  }
  private besides(offset: number, kids: Kid[]): void {
    const p = this.parentNode;
    if (!p) return;
    const nodes = kids.map((k) => (typeof k === "string" ? new FakeText(k) : k));
    for (const n of nodes) n.remove();
    const at = p.childNodes.indexOf(this) + offset;
    for (const n of nodes) n.parentNode = p;
    p.childNodes.splice(at, 0, ...nodes);
  }
  before(...kids: Kid[]): void {
    this.besides(0, kids);
  }
  after(...kids: Kid[]): void {
    this.besides(1, kids);
  }
  replaceWith(...kids: Kid[]): void {
    this.besides(0, kids);
    this.remove();
  }
}

class FakeText extends FakeNode {
  constructor(private text: string) {
    super();
  }
  override get textContent(): string {
    return this.text;
  }
  override set textContent(text: string) {
    this.text = text;
  }
}

class FakeClassList {
  constructor(private readonly el: FakeElement) {}
  private get list(): string[] {
    return (this.el.getAttribute("class") ?? "").split(/\s+/).filter(Boolean);
  }
  contains(c: string): boolean {
    return this.list.includes(c);
  }
  add(...cs: string[]): void {
    this.el.setAttribute("class", [...new Set([...this.list, ...cs])].join(" "));
  }
  remove(...cs: string[]): void {
    if (this.el.hasAttribute("class")) this.el.setAttribute("class", this.list.filter((c) => !cs.includes(c)).join(" "));
  }
  toggle(c: string, force?: boolean): boolean {
    const on = force ?? !this.contains(c);
    if (on !== this.contains(c)) (on ? this.add(c) : this.remove(c));
    return on;
  }
}

// One compound selector: tag, id, classes and attributes.
interface Compound {
  tag?: string;
  id?: string;
  classes: string[];
  attrs: [string, string | undefined][];
}

function parseCompound(text: string): Compound {
  const c: Compound = { classes: [], attrs: [] };
  const re = /([a-zA-Z][\w-]*)|#([\w-]+)|\.([\w-]+)|\[([\w-]+)(?:="([^"]*)")?\]/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index !== at) throw new Error(`the fake document cannot read the selector "${text}"`);
    at = re.lastIndex;
    if (m[1]) c.tag = m[1].toUpperCase();
    else if (m[2]) c.id = m[2];
    else if (m[3]) c.classes.push(m[3]);
    else c.attrs.push([m[4], m[5]]);
  }
  if (at !== text.length) throw new Error(`the fake document cannot read the selector "${text}"`);
  return c;
}

function matches(el: FakeElement, c: Compound): boolean {
  return (
    (!c.tag || el.tagName === c.tag) &&
    (!c.id || el.getAttribute("id") === c.id) &&
    c.classes.every((k) => el.classList.contains(k)) &&
    c.attrs.every(([k, v]) => (v === undefined ? el.hasAttribute(k) : el.getAttribute(k) === v))
  );
}

const REFLECTED: Record<string, string> = {
  id: "id",
  className: "class",
  title: "title",
  placeholder: "placeholder",
  name: "name",
  type: "type",
  htmlFor: "for",
};

class FakeElement extends FakeNode {
  readonly tagName: string;
  readonly attributes = new Map<string, string>();
  readonly classList = new FakeClassList(this);
  readonly style: Record<string, string> = {};
  private ownValue: string | null = null;

  constructor(tag: string) {
    super();
    this.tagName = tag.toUpperCase();
  }

  getAttribute(k: string): string | null {
    return this.attributes.get(k) ?? null;
  }
  setAttribute(k: string, v: string): void {
    this.attributes.set(k, String(v));
  }
  hasAttribute(k: string): boolean {
    return this.attributes.has(k);
  }
  removeAttribute(k: string): void {
    this.attributes.delete(k);
  }

  get value(): string {
    return this.ownValue ?? this.getAttribute("value") ?? "";
  }
  set value(v: string) {
    this.ownValue = String(v);
  }
  get hidden(): boolean {
    return this.hasAttribute("hidden");
  }
  set hidden(on: boolean) {
    if (on) this.setAttribute("hidden", "");
    else this.removeAttribute("hidden");
  }
  get disabled(): boolean {
    return this.hasAttribute("disabled");
  }
  set disabled(on: boolean) {
    if (on) this.setAttribute("disabled", "");
    else this.removeAttribute("disabled");
  }

  get children(): FakeElement[] {
    return this.childNodes.filter((c): c is FakeElement => c instanceof FakeElement);
  }

  click(): void {
    if (!this.disabled) this.dispatchEvent(new Event("click"));
  }

  private descendants(): FakeElement[] {
    return this.children.flatMap((c) => [c, ...c.descendants()]);
  }
  querySelectorAll(selector: string): FakeElement[] {
    const chain = selector.trim().split(/\s+/).map(parseCompound);
    const last = chain[chain.length - 1];
    return this.descendants().filter((el) => {
      if (!matches(el, last)) return false;
      let i = chain.length - 2;
      for (let p = el.parentNode; p && p !== this.parentNode && i >= 0; p = p.parentNode) {
        if (matches(p, chain[i])) i--;
      }
      return i < 0;
    });
  }
  querySelector(selector: string): FakeElement | null {
    return this.querySelectorAll(selector)[0] ?? null;
  }
}

for (const [prop, attr] of Object.entries(REFLECTED)) {
  Object.defineProperty(FakeElement.prototype, prop, {
    get(this: FakeElement) {
      return this.getAttribute(attr) ?? "";
    },
    set(this: FakeElement, v: string) {
      this.setAttribute(attr, v);
    },
  });
}

export class FakeDocument extends FakeElement {
  readonly body = new FakeElement("body");
  readonly documentElement = this;

  constructor() {
    super("html");
    this.append(this.body);
  }
  createElement(tag: string): FakeElement {
    return new FakeElement(tag);
  }
  createElementNS(_ns: string, tag: string): FakeElement {
    return new FakeElement(tag);
  }
  getElementById(id: string): FakeElement | null {
    return this.querySelector(`#${id}`);
  }
}

// A new document as the global one; the tests' elements are its.
export function installDocument(): Document {
  const doc = new FakeDocument();
  (globalThis as { document?: unknown }).document = doc;
  return doc as unknown as Document;
}
