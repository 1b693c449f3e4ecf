// The numbers of the study panels in the units the page shows. A request
// and every download stay SI; what a panel shows and takes is converted:
// a value as the case's fields convert it (us = si * scale + offset), a
// difference (a step, a spread, a change) by the scale alone, and a
// parameter of a logarithm (a lognormal's mu and sigma) not at all. The
// DOM's data-* attributes keep the SI texts, as the studio wrote them.

import { checkNumberText, readable } from "../numbers";
import type { DisplayState } from "../state";
import type { UnitSystem } from "../units";
import { conversionOf, differenceOf, shownUnit, siTextOf, toUs, usTextOf, type UnitConversion } from "../units";
import type { SweepChart, Tornado } from "./shape";

export type Measure = "value" | "difference" | "si";

// The units a panel's numbers are in: what the page shows, and its table;
// with the significant figures its tables show (none: every digit).
export type Units = Pick<DisplayState, "system" | "conversions"> & { digits?: number | null };

// The conversion of a number of `measure` in `siUnit`; undefined when it
// is shown as in SI.
export function conversionFor(units: Units, siUnit: string, measure: Measure): UnitConversion | undefined {
  if (measure === "si") return undefined;
  const c = conversionOf(units, siUnit);
  return c && measure === "difference" ? differenceOf(c) : c;
}

// The unit a number of `measure` is shown in.
export function unitShown(units: Units, siUnit: string, measure: Measure = "value"): string {
  return measure === "si" ? siUnit : shownUnit(units, siUnit);
}

// The SI text a request carries for a text typed in the units shown: in
// SI the text as typed; converted, the float of its exact conversion. A
// text that is no number is given back, to be refused as typed.
export function sentText(units: Units, siUnit: string, measure: Measure, typed: string): string {
  const c = conversionFor(units, siUnit, measure);
  return c ? siTextOf(typed, c) : typed;
}

// The text shown for an SI text: the shortest that is sent back as the
// same float; a text that is no number as it is.
export function shownText(units: Units, siUnit: string, measure: Measure, siText: string): string {
  const c = conversionFor(units, siUnit, measure);
  return c && siText !== "" && checkNumberText(siText).ok ? usTextOf(siText, c) : siText;
}

// A number of an answer's table, already in the units shown, for a reader:
// with the figures chosen and its digits grouped, as the results are (a
// field's text is never rounded so: it is what a run is sent).
export function figureText(units: Units, text: string): string {
  const value = Number(text);
  return text === "" || !Number.isFinite(value) ? text : readable(value, units.digits ?? null, text);
}

// An SI value as a number in the units shown (for a chart).
export function shownNumber(units: Units, siUnit: string, measure: Measure, value: number): number {
  const c = conversionFor(units, siUnit, measure);
  return c ? toUs(value, c) : value;
}

// The measure of a distribution's parameter, by the name the studio gives
// it: a place of the distribution is a value, a width a difference, and
// the parameters of a logarithm stay SI.
export function parameterMeasure(name: string): Measure {
  if (["mean", "lo", "hi", "mode"].includes(name)) return "value";
  if (["sd", "spread"].includes(name)) return "difference";
  return "si";
}

// A study's text field of a number with a unit: what it shows is in the
// units shown; what a request takes of it is SI. A text the panel put in
// (a proposal, a conversion when the units changed) is kept with the SI
// text it stands for, so that the field shown in other units and back, or
// run untouched, sends that SI text exactly; a text typed is converted.
export class NumberField {
  // The units its text is in, and the SI text a text the panel put in
  // stands for (in that unit and measure).
  private system: UnitSystem;
  private put: { shown: string; si: string; unit: string; measure: Measure } | null = null;

  constructor(
    readonly input: HTMLInputElement,
    private readonly units: () => Units,
    // The SI unit of the number now (a sweep's follows the input chosen).
    readonly unit: () => string,
    readonly measure: Measure = "value",
  ) {
    this.system = units().system;
  }

  // The SI text of the field for a request.
  sent(): string {
    const typed = this.input.value;
    const p = this.put;
    if (p && p.shown === typed && p.unit === this.unit() && p.measure === this.measure) return p.si;
    return sentText({ ...this.units(), system: this.system }, this.unit(), this.measure, typed);
  }

  // Shows an SI text in the units shown.
  set(siText: string): void {
    this.system = this.units().system;
    const shown = shownText(this.units(), this.unit(), this.measure, siText);
    this.input.value = shown;
    this.put = { shown, si: siText, unit: this.unit(), measure: this.measure };
  }

  // Brings the text into the units shown now, when they changed since it
  // was written: a number keeps its SI value, any other text stays.
  retune(): void {
    const now = this.units().system;
    if (now === this.system) return;
    const si = this.sent();
    this.system = now;
    if (checkNumberText(si).ok) this.set(si);
  }

  // The unit shown beside the field: none for a parameter of a logarithm,
  // which is of no unit.
  unitShown(): string {
    return this.measure === "si" ? "" : unitShown(this.units(), this.unit(), this.measure);
  }
}

// A sweep's chart in the units shown, and the texts of its input's values:
// the values and each line's in their units, the axes by the units shown.
export function sweepShown(
  chart: SweepChart,
  xTexts: string[],
  xUnit: string,
  units: Units,
): { chart: SweepChart; xTexts: string[] } {
  const series = chart.series.map((s) => ({
    ...s,
    unit: unitShown(units, s.unit),
    y: s.y.map((v) => (v === null ? null : shownNumber(units, s.unit, "value", v))),
    texts: s.texts.map((t) => shownText(units, s.unit, "value", t)),
  }));
  return {
    chart: {
      ...chart,
      x: chart.x.map((v) => shownNumber(units, xUnit, "value", v)),
      series,
      units: [...new Set(chart.units.map((u) => unitShown(units, u)))],
    },
    xTexts: xTexts.map((t) => shownText(units, xUnit, "value", t)),
  };
}

// A tornado in the units shown: its base a value, its changes differences.
export function tornadoShown(t: Tornado, units: Units): Tornado {
  const change = (v: number) => shownNumber(units, t.unit, "difference", v);
  const changeText = (text: string) => shownText(units, t.unit, "difference", text);
  return {
    ...t,
    unit: unitShown(units, t.unit),
    base: shownNumber(units, t.unit, "value", t.base),
    baseText: shownText(units, t.unit, "value", t.baseText),
    bars: t.bars.map((b) => ({
      ...b,
      down: change(b.down),
      up: change(b.up),
      downText: changeText(b.downText),
      upText: changeText(b.upText),
    })),
  };
}

// The measure of a Monte Carlo's statistic, by its name: a spread is a
// difference, a count has no unit.
export function statisticMeasure(name: string): Measure {
  if (["mean", "p5", "p50", "p95", "min", "max"].includes(name)) return "value";
  if (name === "sd") return "difference";
  return "si";
}
