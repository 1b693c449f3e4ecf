// Texts of numbers: what a field accepts, as tambro-report reads a --set
// value, and how a number of the API is shown (its significant figures,
// its digits grouped, its change from a baseline, a chart's engineering
// notation).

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

// A number written with a decimal comma: "1,5", "-0,25", "2,5e3".
const DECIMAL_COMMA = /^[+-]?[0-9]*,[0-9]+(?:[eE][+-]?[0-9]+)?$|^[+-]?[0-9]+,(?:[eE][+-]?[0-9]+)?$/;

// A typed text, checked as the studio and tambro-report check a value of
// an input or a setting, with their messages; a decimal comma is answered
// with the text it stands for.
export function checkNumberText(text: string): Checked {
  if (DECIMAL_COMMA.test(text)) return { ok: false, message: `use a point: ${text.replace(",", ".")}` };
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

// The text a field holds, as a value: the blanks around it are no part of
// it.
export function fieldText(typed: string): string {
  return typed.trim();
}

// The shortest text that reads back as the single-precision value `f` (a
// float, as Math.fround gives): what a file or a run takes for it.
export function floatText(f: number): string {
  if (Object.is(f, -0)) return "-0";
  for (let p = 1; p <= 9; p++) {
    const t = Number(f.toPrecision(p));
    if (Math.fround(t) === f) return String(t);
  }
  return String(f);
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
// significant digits, its digits grouped (an exponent only below 0.001),
// "" when none; the percentage when the baseline is not zero.
export function changeText(value: number, baseline: number): string {
  if (!Number.isFinite(value) || !Number.isFinite(baseline)) return "";
  const d = value - baseline;
  if (d === 0) return "";
  const abs = Math.abs(d);
  const shown = abs < 1e-3 ? abs.toExponential(3) : grouped(plainText(String(Number(abs.toPrecision(4)))));
  const sign = d > 0 ? "+" : "\u2212";
  if (baseline === 0) return sign + shown;
  const pct = (Math.abs(d / baseline) * 100).toPrecision(3);
  return `${sign}${shown} (${sign}${Number(pct)} %)`;
}

// The separator of groups of three digits: a narrow space that does not
// break, as SI writes large numbers ("12 345.6").
export const GROUP = "\u202f";

// A plain text ("-12345.6") with the whole part's digits in groups of three
// once it has five or more; four digits stay together ("1234.5"), the
// fraction is left as it is, a text with an exponent too.
export function grouped(text: string): string {
  const m = /^([+-]?)([0-9]+)((?:\.[0-9]*)?)$/.exec(text);
  if (!m || m[2].length < 5) return text;
  return m[1] + m[2].replace(/\B(?=(?:[0-9]{3})+$)/g, GROUP) + m[3];
}

// A value for a reader: with `digits` significant figures (null: the text
// as given, `text`, or the value's own shortest text), written without an
// exponent and grouped.
export function readable(value: number, digits: number | null, text = String(value)): string {
  if (!Number.isFinite(value)) return text;
  const shown = digits === null ? text : String(Number(value.toPrecision(digits)));
  return grouped(plainText(shown));
}

const PREFIXES = ["p", "n", "\u00b5", "m", "", "k", "M", "G", "T"];

// A value in engineering notation for a chart's ticks and labels: three
// significant figures at most and the prefix of its power of a thousand
// ("3.2 M", "-450 k", "12.5 m", "0"); beyond the prefixes, an exponent.
export function engineering(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return "0";
  let power = Math.floor(Math.log10(Math.abs(value)) / 3);
  let mantissa = Number((value / 1000 ** power).toPrecision(3));
  // Rounding may reach the next thousand: 999.7 k is 1 M.
  if (Math.abs(mantissa) >= 1000) {
    power += 1;
    mantissa = Number((value / 1000 ** power).toPrecision(3));
  }
  const prefix = PREFIXES[power + 4];
  if (prefix === undefined) return value.toExponential(2);
  return prefix ? `${mantissa} ${prefix}` : String(mantissa);
}

// The rounding a number's text may hold: half a unit of its last digit
// when it has the seven significant digits single precision is written
// with ("6.102319e+06" carries 0.5), none when it has fewer: then it is
// the value's own shortest text ("2.0" is 2 exactly).
function textRounding(text: string): number {
  const m = /^[+-]?([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$/.exec(text);
  if (!m) return 0;
  const fraction = m[2] ?? "";
  const significant = (m[1] + fraction).replace(/^0+/, "").length;
  if (significant < 7) return 0;
  return 0.5 * 10 ** (Number(m[3] ?? 0) - fraction.length);
}

// One step of single precision at `value`: the distance to the next float
// away from zero.
export function floatStep(value: number): number {
  const f = Math.abs(Math.fround(value));
  if (!Number.isFinite(f)) return Infinity;
  const exponent = f === 0 ? -126 : Math.max(-126, Math.floor(Math.log2(f)));
  // log2 may land on the wrong side of a power of two.
  const at = 2 ** exponent > f ? exponent - 1 : exponent;
  return 2 ** (Math.max(at, -126) - 23);
}

// Whether two results' texts, as a run gave them, are the same value: a
// difference within one step of single precision, within the rounding
// either text carries, or below their seventh significant digit, is none.
export function sameResult(a: string, b: string): boolean {
  const x = Math.fround(Number(a));
  const y = Math.fround(Number(b));
  if (!Number.isFinite(x) || !Number.isFinite(y)) return a === b;
  const tolerance = Math.max(floatStep(x), floatStep(y), textRounding(a), textRounding(b));
  // The file and the reports keep seven significant digits: values that
  // agree to those differ only by the run's rounding (a few float steps).
  return Math.abs(x - y) <= tolerance || x.toPrecision(7) === y.toPrecision(7);
}
