// A JSON parser that keeps the source text of every number: the API writes
// each float in the shortest form that reads back as it, and the page shows
// and compares exactly that text, which JSON.parse would lose.

export class RawNumber {
  constructor(
    readonly text: string,
    readonly value: number,
  ) {}
}

export type RawValue = null | boolean | string | RawNumber | RawValue[] | RawObject;
export interface RawObject {
  [key: string]: RawValue;
}

export class RawJsonError extends Error {}

const NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
const ESCAPES: Record<string, string> = {
  '"': '"',
  "\\": "\\",
  "/": "/",
  b: "\b",
  f: "\f",
  n: "\n",
  r: "\r",
  t: "\t",
};
// Deeper than any answer of the API; a bound keeps a hostile text from
// exhausting the stack.
const MAX_DEPTH = 64;

// The value of a JSON text. With `spans`, the place of each member's value
// of the object the text is, [from, to) in the text with the blanks after
// it: so that a member can be taken as the bytes it was sent as.
export function parseRawJson(text: string, spans?: Map<string, [number, number]>): RawValue {
  let i = 0;
  const fail = (what: string): never => {
    throw new RawJsonError(`not JSON: ${what} at character ${i + 1}`);
  };
  const space = () => {
    while (i < text.length && " \t\n\r".includes(text[i])) i++;
  };
  const string = (): string => {
    let out = "";
    i++; // the opening quote
    for (;;) {
      if (i >= text.length) fail("a text without its closing quote");
      const c = text[i++];
      if (c === '"') return out;
      if (c < " ") fail("a control character in a text");
      if (c !== "\\") {
        out += c;
        continue;
      }
      const e = text[i++];
      if (e === "u") {
        const hex = text.slice(i, i + 4);
        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail("a bad \\u escape");
        out += String.fromCharCode(parseInt(hex, 16));
        i += 4;
      } else if (e !== undefined && e in ESCAPES) {
        out += ESCAPES[e];
      } else {
        fail("a bad escape");
      }
    }
  };
  const value = (depth: number): RawValue => {
    if (depth > MAX_DEPTH) fail("nesting too deep");
    space();
    const c = text[i];
    if (c === "{") {
      i++;
      const object: RawObject = Object.create(null) as RawObject;
      space();
      if (text[i] === "}") {
        i++;
        return object;
      }
      for (;;) {
        space();
        if (text[i] !== '"') fail("a member name expected");
        const key = string();
        space();
        if (text[i] !== ":") fail("':' expected");
        i++;
        space();
        const from = i;
        object[key] = value(depth + 1);
        space();
        if (depth === 0) spans?.set(key, [from, i]);
        if (text[i] === ",") {
          i++;
          continue;
        }
        if (text[i] === "}") {
          i++;
          return object;
        }
        fail("',' or '}' expected");
      }
    }
    if (c === "[") {
      i++;
      const array: RawValue[] = [];
      space();
      if (text[i] === "]") {
        i++;
        return array;
      }
      for (;;) {
        array.push(value(depth + 1));
        space();
        if (text[i] === ",") {
          i++;
          continue;
        }
        if (text[i] === "]") {
          i++;
          return array;
        }
        fail("',' or ']' expected");
      }
    }
    if (c === '"') return string();
    for (const [word, v] of [
      ["true", true],
      ["false", false],
      ["null", null],
    ] as const) {
      if (text.startsWith(word, i)) {
        i += word.length;
        return v;
      }
    }
    NUMBER.lastIndex = i;
    const m = NUMBER.exec(text);
    if (!m) return fail("a value expected");
    i += m[0].length;
    return new RawNumber(m[0], Number(m[0]));
  };
  const result = value(0);
  space();
  if (i !== text.length) fail("text after the value");
  return result;
}

// The member at `path` (names and indices), or undefined.
export function rawAt(root: RawValue, ...path: (string | number)[]): RawValue | undefined {
  let v: RawValue | undefined = root;
  for (const step of path) {
    if (v === null || v === undefined || typeof v !== "object" || v instanceof RawNumber) {
      return undefined;
    }
    v = Array.isArray(v)
      ? typeof step === "number"
        ? v[step]
        : undefined
      : Object.prototype.hasOwnProperty.call(v, step)
        ? (v as RawObject)[String(step)]
        : undefined;
  }
  return v;
}

export function isRawObject(v: RawValue | undefined): v is RawObject {
  return typeof v === "object" && v !== null && !Array.isArray(v) && !(v instanceof RawNumber);
}
