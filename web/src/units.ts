// The units the page shows: SI, as the case file and the studio keep every
// number, or US customary, by the studio's table of conversions (us = si *
// scale + offset). A value typed in US units is sent and saved as the SI
// value it stands for, rounded once to single precision from the exact
// conversion of the typed decimal; a value shown in US units is the
// shortest text that converts back to the same single-precision value, so
// that a field shown and typed again changes nothing.

import { checkNumberText, floatText, readable } from "./numbers";
import type { DisplayState, PageState } from "./state";
import { h } from "./dom";
import type { LinkChoice } from "./link";
import "./units.css";

export type UnitSystem = "SI" | "US";
export const UNIT_SYSTEMS: readonly UnitSystem[] = ["SI", "US"];

// One line of the studio's table: the texts of scale and offset as it
// wrote them, so that a conversion starts from their exact decimals.
export interface UnitConversion {
  si: string;
  us: string;
  scale: string;
  offset: string;
}

// --- exact arithmetic on decimal texts ---------------------------------------

interface Ratio {
  n: bigint;
  d: bigint; // > 0
}

// Beyond these powers of ten a value is zero or infinite in single
// precision whatever its digits, for any unit's scale.
const MAX_POWER = 400;

// The exact value of a decimal text ("1.8", "-2.5e3"); null for no number
// or one beyond MAX_POWER (sign kept: +-Infinity as n = +-1, d = 0).
function ratioOf(text: string): Ratio | null {
  const m = /^([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$/.exec(text);
  if (!m) return null;
  const fraction = m[3] ?? "";
  const digits = (m[2] + fraction).replace(/^0+/, "");
  if (m[2] + fraction === "") return null;
  const sign = m[1] === "-" ? -1n : 1n;
  if (digits === "") return { n: 0n, d: 1n };
  const exponent = Number(m[4] ?? "0") - fraction.length;
  const magnitude = exponent + digits.length;
  if (magnitude < -MAX_POWER) return { n: 0n, d: 1n };
  if (magnitude > MAX_POWER) return { n: sign, d: 0n };
  const n = sign * BigInt(digits);
  return exponent >= 0 ? { n: n * 10n ** BigInt(exponent), d: 1n } : { n, d: 10n ** BigInt(-exponent) };
}

const bitLength = (x: bigint) => x.toString(2).length;

// The single-precision value nearest to n / d (d > 0), ties to even, as a
// double; +-Infinity past the largest float.
export function nearestFloat(n: bigint, d: bigint): number {
  if (n === 0n) return 0;
  const negative = n < 0n;
  const a = negative ? -n : n;
  const signed = (v: number) => (negative ? -v : v);
  // 2^e <= a / d < 2^(e + 1)
  let e = bitLength(a) - bitLength(d);
  if (e >= 0 ? a < d << BigInt(e) : a << BigInt(-e) < d) e--;
  if (e > 127) return signed(Infinity);
  // The significand as a whole number: 24 bits, fewer below the normal range.
  const shift = e < -126 ? 149 : 23 - e;
  const num = shift >= 0 ? a << BigInt(shift) : a;
  const den = shift >= 0 ? d : d << BigInt(-shift);
  let q = num / den;
  const twice = 2n * (num - q * den);
  if (twice > den || (twice === den && (q & 1n) === 1n)) q++;
  const v = Number(q) * 2 ** -shift;
  return signed(v >= 2 ** 128 ? Infinity : v);
}

// The SI value of a US value's text, exactly: (us - offset) / scale.
function siRatio(usText: string, c: UnitConversion): Ratio | null {
  const u = ratioOf(usText);
  const o = ratioOf(c.offset);
  const s = ratioOf(c.scale);
  if (!u || !o || !s || u.d === 0n || o.d === 0n || s.d === 0n || s.n === 0n) return null;
  const n = (u.n * o.d - o.n * u.d) * s.d;
  const d = u.d * o.d * s.n;
  return d < 0n ? { n: -n, d: -d } : { n, d };
}

// --- conversions --------------------------------------------------------------

// Whether a line of the table can be used: its scale and offset numbers,
// the scale not zero.
export function usable(c: UnitConversion): boolean {
  const s = ratioOf(c.scale);
  const o = ratioOf(c.offset);
  return s !== null && o !== null && s.d !== 0n && o.d !== 0n && s.n !== 0n;
}

// The text that a value typed in US units sends and saves: the SI value
// rounded once, from the exact conversion, to the float the case file
// stores, as its shortest text. A typed text that is no number is given
// back as it is, to be refused as typed; one whose SI value lies beyond
// single precision gives that value's text, to be refused as too large.
export function siTextOf(typed: string, c: UnitConversion): string {
  if (!checkNumberText(typed).ok) return typed;
  const r = siRatio(typed, c);
  if (r === null) return typed;
  if (r.d === 0n) return r.n < 0n ? "-1e+400" : "1e+400";
  if (r.n === 0n) return typed.startsWith("-") ? "-0" : "0";
  const f = nearestFloat(r.n, r.d);
  if (!Number.isFinite(f)) return String(Number(((Number(typed) - Number(c.offset)) / Number(c.scale)).toPrecision(8)));
  return floatText(f);
}

// The conversion of a difference of two values (a step, a spread, a
// change): by the scale alone, the offsets cancelling.
export function differenceOf(c: UnitConversion): UnitConversion {
  return { ...c, offset: "0" };
}

// A US value shown for an SI value: the double of si * scale + offset.
export function toUs(si: number, c: UnitConversion): number {
  return si * Number(c.scale) + Number(c.offset);
}

const shortestCache = new Map<string, string>();

// The shortest US text that siTextOf takes back to the same float as the SI
// text `siText`: what a field shows, and a result in full.
export function usTextOf(siText: string, c: UnitConversion): string {
  const key = `${c.scale}\u0000${c.offset}\u0000${siText}`;
  const kept = shortestCache.get(key);
  if (kept !== undefined) return kept;
  const f = Math.fround(Number(siText));
  let out = siText;
  if (Number.isFinite(f) && checkNumberText(siText).ok) {
    const approx = toUs(f, c);
    out = String(approx);
    for (let p = 1; p <= 17; p++) {
      const t = String(Number(approx.toPrecision(p)));
      const r = siRatio(t, c);
      if (r && r.d !== 0n && nearestFloat(r.n, r.d) === f) {
        out = t;
        break;
      }
    }
  }
  if (shortestCache.size > 4096) shortestCache.clear();
  shortestCache.set(key, out);
  return out;
}

// The conversion of an SI unit in the system shown; undefined in SI, or for
// a unit without a US counterpart.
export function conversionOf(display: Pick<DisplayState, "system" | "conversions">, siUnit: string): UnitConversion | undefined {
  return display.system === "US" ? display.conversions.get(siUnit) : undefined;
}

// The unit as shown.
export function shownUnit(display: Pick<DisplayState, "system" | "conversions">, siUnit: string): string {
  return conversionOf(display, siUnit)?.us ?? siUnit;
}

// A value shown in a field for the case's text of `key`: converted in US
// units; the text typed while it stands for the case's text.
export function fieldShown(state: PageState, key: string): string {
  const text = state.case.typed[key] ?? "";
  const typed = state.display.fieldShown.get(key);
  if (typed && typed.text === text) return typed.shown;
  const c = conversionOf(state.display, state.units.get(key) ?? "");
  return c && text !== "" ? usTextOf(text, c) : text;
}

// The case's text for a field's text typed in the units shown: its blanks
// dropped, converted to SI. The field keeps showing what was typed.
export function caseTextOf(state: PageState, key: string, typed: string): string {
  const trimmed = typed.trim();
  const c = conversionOf(state.display, state.units.get(key) ?? "");
  const text = c ? siTextOf(trimmed, c) : trimmed;
  state.display.fieldShown.set(key, { shown: typed, text });
  return text;
}

// A case's text (an input's, a setting's) as a message shows it.
export function shownValue(state: PageState, key: string, text: string): string {
  const c = conversionOf(state.display, state.units.get(key) ?? "");
  return c && text !== "" && checkNumberText(text).ok ? usTextOf(text, c) : text;
}

// A result's text from the API as shown, in the unit shown and with the
// significant figures chosen; "full" is the SI text as the run wrote it,
// or the shortest US text of the same float.
export function shownResult(display: DisplayState, siUnit: string, text: string): string {
  const c = conversionOf(display, siUnit);
  const si = Number(text);
  if (!c) return readable(si, display.digits, text);
  return readable(toUs(si, c), display.digits, usTextOf(text, c));
}

// Switches the units shown: each field shows its case's text anew.
export function setUnits(display: DisplayState, system: UnitSystem): void {
  if (display.system === system) return;
  display.system = system;
  display.fieldShown.clear();
}

// The units in a link: "US" as units=US, nothing for SI; a link that
// names none is in SI. `changed` runs after the units were taken.
export function unitsLinkChoice(changed: (state: PageState) => void): LinkChoice {
  return {
    key: "units",
    of: (state) => (state.display.system === "SI" ? "" : state.display.system),
    take: (state, text) => {
      const system = text === "" ? "SI" : UNIT_SYSTEMS.find((u) => u.toLowerCase() === text.toLowerCase());
      if (!system) return `the link's units "${text}" are neither SI nor US`;
      setUnits(state.display, system);
      changed(state);
      return "";
    },
  };
}

// --- the controls ------------------------------------------------------------

// The significant figures a reader may choose, "full" for every digit of the
// stored value.
export const DIGIT_CHOICES: readonly (number | null)[] = [3, 4, 5, 6, null];

// The toolbar's choice of units and significant figures, and its view;
// `changed` runs after each choice.
export function buildDisplayControls(state: PageState, changed: () => void) {
  const units = h(
    "select",
    { name: "units", id: "units", title: "Units shown and typed: the file and the runs keep SI" },
    ...UNIT_SYSTEMS.map((u) => h("option", { value: u }, u)),
  );
  const digits = h(
    "select",
    { name: "digits", id: "digits", title: "Significant figures of the results shown; downloads keep every digit" },
    ...DIGIT_CHOICES.map((d) => h("option", { value: d === null ? "full" : String(d) }, d === null ? "full" : String(d))),
  );
  units.addEventListener("change", () => {
    setUnits(state.display, units.value === "US" ? "US" : "SI");
    changed();
  });
  digits.addEventListener("change", () => {
    state.display.digits = digits.value === "full" ? null : Number(digits.value);
    changed();
  });
  const root = h(
    "span",
    { class: "group display-choice" },
    h("label", { for: "units" }, "Units"),
    units,
    h("label", { for: "digits" }, "Figures"),
    digits,
  );
  const show = (state: PageState) => {
    const { system, digits: d } = state.display;
    if (units.value !== system) units.value = system;
    const value = d === null ? "full" : String(d);
    if (digits.value !== value) digits.value = value;
  };
  return { root, show };
}

// Every unit label of the page: an element with data-si-unit shows that
// unit in the system shown. Written again only when the system changed.
export function unitLabelsView(root: ParentNode): (state: PageState) => void {
  let shown: UnitSystem | null = null;
  return (state) => {
    if (state.display.system === shown) return;
    shown = state.display.system;
    for (const el of root.querySelectorAll("[data-si-unit]")) {
      const text = shownUnit(state.display, el.getAttribute("data-si-unit") ?? "");
      if (el.textContent !== text) el.textContent = text;
    }
  };
}

// A unit label: its text now, and the SI unit it follows.
export function unitLabel<K extends "span" | "td">(tag: K, siUnit: string, attrs: Record<string, string> = {}) {
  return h(tag, { ...attrs, "data-si-unit": siUnit }, siUnit);
}
