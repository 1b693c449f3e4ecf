// The study panels' numbers in the units shown: what a typed field sends
// (SI, the float of the exact conversion), what it shows, how it follows a
// change of units without drifting, and the answers converted for the
// charts and tables (values with the offset, differences without).
import { describe, expect, it } from "vitest";
import {
  figureText,
  NumberField,
  parameterMeasure,
  sentText,
  shownText,
  statisticMeasure,
  sweepShown,
  tornadoShown,
  type Measure,
  type Units,
} from "../../src/studies/quantities";
import type { SweepChart, Tornado } from "../../src/studies/shape";
import type { UnitConversion } from "../../src/units";

const LB: UnitConversion = { si: "kg/day", us: "lb/day", scale: "2.2046226218487757", offset: "0" };
const F: UnitConversion = { si: "C", us: "F", scale: "1.8", offset: "32" };
const BTU: UnitConversion = { si: "kJ/day", us: "BTU/day", scale: "0.9478171203133172", offset: "0" };
const conversions = new Map([LB, F, BTU].map((c) => [c.si, c]));
const US: Units = { system: "US", conversions };
const SI: Units = { system: "SI", conversions };

// 1 lb is 0.45359237 kg: the definition, not the studio's table.
const kgOf = (lb: number) => Math.fround(lb * 0.45359237);

describe("a study's field typed in the units shown", () => {
  it.each<[string, "US" | "SI", string, Measure, string, number | string]>([
    // the sweep's from, to and step of air.1 in lb/day: each the float of its exact conversion
    ["from", "US", "kg/day", "value", "10000", kgOf(10000)],
    ["to", "US", "kg/day", "value", "20000", kgOf(20000)],
    ["step", "US", "kg/day", "difference", "5000", kgOf(5000)],
    // a temperature and a step of one
    ["a value", "US", "C", "value", "212", 100],
    ["a step", "US", "C", "difference", "9", 5],
    // a lognormal's mu, and a unit without a US counterpart: as typed
    ["mu", "US", "C", "si", "3.5", "3.5"],
    ["a share", "US", "% vol", "value", "20.9", "20.9"],
    // in SI the text goes as typed, digits and all
    ["SI", "SI", "kg/day", "value", "4535.92370", "4535.92370"],
    // a text that is no number is refused as typed
    ["blanks", "US", "C", "value", " 4", " 4"],
    ["a comma", "US", "kg/day", "value", "1,5", "1,5"],
  ])("%s: in %s, %s (%s) %j is sent as %s", (_what, system, unit, measure, typed, sent) => {
    const text = sentText(system === "US" ? US : SI, unit, measure, typed);
    if (typeof sent === "string") expect(text).toBe(sent);
    else expect([text, Math.fround(Number(text))]).toEqual([text, sent]);
  });

  it.each<[Measure, string, string]>([
    ["value", "100", "212"],
    ["difference", "5", "9"],
    ["si", "5", "5"],
  ])("a %s of %s C is shown as %s", (measure, si, shown) => {
    expect(shownText(US, "C", measure, si)).toBe(shown);
    expect(shownText(SI, "C", measure, si)).toBe(si);
  });
});

describe("a NumberField", () => {
  const make = (units: { now: Units }, unit: { now: string }, measure: Measure = "value") =>
    new NumberField({ value: "" } as HTMLInputElement, () => units.now, () => unit.now, measure);

  it("sends the SI text put in exactly, shown in US and back, and a text typed in US as its float", () => {
    const units = { now: SI };
    const f = make(units, { now: "kg/day" });
    f.set("4535.9237");
    units.now = US;
    f.retune();
    expect(f.input.value).toBe("10000");
    // Untouched, it sends the SI text it was given, not the float of 10000 lb/day.
    expect(f.sent()).toBe("4535.9237");
    units.now = SI;
    f.retune();
    expect([f.input.value, f.sent()]).toEqual(["4535.9237", "4535.9237"]);
    units.now = US;
    f.retune();
    f.input.value = "15000";
    expect(Math.fround(Number(f.sent()))).toBe(kgOf(15000));
    units.now = SI;
    f.retune();
    expect(Math.fround(Number(f.input.value))).toBe(kgOf(15000));
  });

  it("converts a step by the scale alone and keeps a text that is no number as it is", () => {
    const units = { now: US };
    const step = make(units, { now: "C" }, "difference");
    step.input.value = "9";
    const from = make(units, { now: "C" });
    from.input.value = "abc";
    units.now = SI;
    step.retune();
    from.retune();
    expect([step.input.value, step.sent(), from.input.value, from.sent()]).toEqual(["5", "5", "abc", "abc"]);
    // A lognormal's mu is of the log of the SI value: no unit beside it.
    units.now = US;
    expect([step.unitShown(), make(units, { now: "C" }, "si").unitShown()]).toEqual(["F", ""]);
  });

  it("reads its text in the unit it has now once the input chosen changed", () => {
    const units = { now: US };
    const unit = { now: "C" };
    const f = make(units, unit);
    f.set("100");
    expect(f.input.value).toBe("212");
    // A flow now: 212 lb/day, not the 100 C it was put in for.
    unit.now = "kg/day";
    expect(Math.fround(Number(f.sent()))).toBe(kgOf(212));
    expect(f.unitShown()).toBe("lb/day");
  });
});

it.each<[string, Measure, Measure]>([
  ["mean", "value", "value"],
  ["lo", "value", "si"],
  ["mode", "value", "si"],
  ["hi", "value", "si"],
  ["sd", "difference", "difference"],
  ["mu", "si", "si"],
  ["sigma", "si", "si"],
  ["p95", "si", "value"],
  ["runs", "si", "si"],
])("%s is a %s as a distribution's parameter and a %s as a statistic", (name, parameter, statistic) => {
  expect([parameterMeasure(name), statisticMeasure(name)]).toEqual([parameter, statistic]);
});

describe("an answer shown in US units", () => {
  it("draws a sweep's input and lines converted, a stopped run kept, an axis per unit shown", () => {
    const chart: SweepChart = {
      input: "A1",
      x: [0, 100],
      series: [
        { name: "cooling_load_1", unit: "kJ/day", of: "", y: [1000, null], texts: ["1000", ""] },
        { name: "air_temperature_OUT_1", unit: "C", of: "", y: [-40, null], texts: ["-40", ""] },
      ],
      units: ["kJ/day", "C"],
      errors: ["", "stopped"],
      impossible: [false, false],
    };
    const shown = sweepShown(chart, ["0", "100"], "C", US);
    expect(shown.xTexts).toEqual(["32", "212"]);
    expect(shown.chart.x).toEqual([32, 212]);
    expect(shown.chart.units).toEqual(["BTU/day", "F"]);
    expect(shown.chart.series.map((s) => [s.unit, s.y[1], s.texts[0]])).toEqual([
      ["BTU/day", null, "947.8171"],
      ["F", null, "-40"],
    ]);
    expect(shown.chart.series[0].y[0]).toBeCloseTo(947.8171203, 6);
    expect(sweepShown(chart, ["0", "100"], "C", SI).chart).toEqual(chart);
  });

  it("gives a tornado's base with the offset and its changes by the scale alone", () => {
    const t: Tornado = {
      result: "air_temperature_OUT_1",
      title: "",
      unit: "C",
      base: 40,
      baseText: "40",
      bars: [{ input: "A1", down: -5, up: 10, downText: "-5", upText: "10", error: "" }],
    };
    const shown = tornadoShown(t, US);
    expect([shown.unit, shown.base, shown.baseText]).toEqual(["F", 104, "104"]);
    expect(shown.bars).toEqual([{ input: "A1", down: -9, up: 18, downText: "-9", upText: "18", error: "" }]);
  });
});

describe("a number of an answer's table for a reader", () => {
  it.each([
    // every digit, grouped as the results are
    ["4330460", null, "4\u202f330\u202f460"],
    ["-1.1340006e+06", null, "-1\u202f134\u202f000.6"],
    // the figures chosen
    ["4330460", 3, "4\u202f330\u202f000"],
    ["0.0012345678", 4, "0.001235"],
    ["+490100", 2, "490\u202f000"],
    // a text that is no number, or none, as it is
    ["", 3, ""],
    ["stopped", 3, "stopped"],
  ])("%s with %s figures reads %j", (text, digits, shown) => {
    expect(figureText({ ...SI, digits: digits as number | null }, text)).toBe(shown);
  });
});
