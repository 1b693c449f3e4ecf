// Texts of numbers: what a field accepts, as tambro-report reads a --set
// value, and how a number of the API is shown.

// The grammar tambro-report takes: a sign, digits with at most one point
// (at least one digit), and an exponent; no blanks, no hexadecimal, no
// "inf" or "nan".
const NUMBER_TEXT = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
// Half-way between the largest float and the next power of two: from here a
// value rounds to infinity in single precision.
const FLOAT_EDGE = 2 ** 128 - 2 ** 103;
// The most bytes of a text that a message shows whole.
const SHOWN_BYTES = 20;

const utf8 = new TextEncoder();

// A text as the studio's messages show it: its UTF-8 bytes, printable ASCII
// as it is and every other byte as "\xNN", the first 20 bytes and "..."
// after them when there are more.
export function shownText(text: string): string {
  const bytes = utf8.encode(text);
  let shown = "";
  for (const b of bytes.subarray(0, SHOWN_BYTES)) {
    shown += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : "\\x" + b.toString(16).toUpperCase().padStart(2, "0");
  }
  return bytes.length > SHOWN_BYTES ? shown + "..." : shown;
}

export type Checked = { ok: true; value: number } | { ok: false; message: string };

// A typed text, checked as the studio and tambro-report check a value of
// an input or a setting, with their messages.
export function checkNumberText(text: string): Checked {
  if (!NUMBER_TEXT.test(text)) return { ok: false, message: `"${shownText(text)}" is not a number` };
  const value = Number(text);
  if (!(Math.abs(value) < FLOAT_EDGE)) {
    return { ok: false, message: `${shownText(text)} is outside the single-precision range` };
  }
  return { ok: true, value };
}

// Whether two values are the same once kept in single precision, as the case
// keeps them.
export function sameStored(a: number, b: number): boolean {
  return Math.fround(a) === Math.fround(b);
}

// A number's text from the API written out without an exponent, its digits
// as they are (no rounding): "6.102319e+06" gives "6102319".
export function plainText(text: string): string {
  const m = /^([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$/.exec(text);
  if (!m || m[4] === undefined) return text;
  const sign = m[1] === "-" ? "-" : "";
  const exponent = Number(m[4]);
  // Beyond these a row of zeros is harder to read than the exponent.
  if (exponent > 20 || exponent < -10) return text;
  let digits = m[2] + (m[3] ?? "");
  let point = m[2].length + exponent;
  if (point <= 0) {
    digits = "0".repeat(1 - point) + digits;
    point = 1;
  } else if (point > digits.length) {
    digits += "0".repeat(point - digits.length);
  }
  let whole = digits.slice(0, point).replace(/^0+(?=[0-9])/, "");
  const fraction = digits.slice(point).replace(/0+$/, "");
  if (whole === "") whole = "0";
  return sign + whole + (fraction ? "." + fraction : "");
}

// The change of a value from its baseline, for a reader: signed, with four
// significant digits, "" when none; the percentage when the baseline is
// not zero.
export function changeText(value: number, baseline: number): string {
  if (!Number.isFinite(value) || !Number.isFinite(baseline)) return "";
  const d = value - baseline;
  if (d === 0) return "";
  const abs = Math.abs(d);
  const shown =
    abs >= 1e6 || abs < 1e-3 ? abs.toExponential(3) : String(Number(abs.toPrecision(4)));
  const sign = d > 0 ? "+" : "\u2212";
  if (baseline === 0) return sign + shown;
  const pct = (Math.abs(d / baseline) * 100).toPrecision(3);
  return `${sign}${shown} (${sign}${Number(pct)} %)`;
}
