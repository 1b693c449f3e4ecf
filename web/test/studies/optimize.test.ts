import { describe, expect, it } from "vitest";
import { parseRawJson } from "../../src/raw_json";
import { proposeAround } from "../../src/studies/guides";
import { optimizeRequest, pathChart, type OptimizeControls } from "../../src/studies/optimize";
import { ControlError } from "../../src/studies/shape";

describe("an optimisation's bracket", () => {
  it.each([
    // the range, the value in the case, the bracket: half the value either
    // way, within the range, its ends rounded out
    ["a flow, bounded below", { min: 0 }, 7000, [3500, 10500]],
    ["a set point of a few per cent", { min: 0, max: 100 }, 2, [1, 3]],
    ["a fraction", { min: 0, max: 1 }, 0.6, [0.3, 0.9]],
    ["a temperature, rounded out", { min: -273.15 }, 55, [27, 83]],
    ["near the top of its range", { min: 0, max: 100 }, 98, [49, 100]],
    ["a bypass of none", { min: 0 }, 0, [0, 5]],
    ["a value the case does not have", { min: 0, max: 1 }, NaN, [0, 1]],
  ])("%s", (_name, range, value, [lo, hi]) => {
    expect(proposeAround(range, value)).toEqual({ lo, hi });
  });
});

const good: OptimizeControls = {
  objective: "air.1",
  maximize: false,
  over: [
    { input: "air.1", lo: "3500", hi: "10500" },
    { input: "B3", lo: "1", hi: "3" },
  ],
  limits: [{ result: "moisture_OUT_3", relation: ">=", value: "65" }],
  starts: "8",
  seed: "1",
};

describe("an optimisation's request", () => {
  it("carries the case less the inputs moved (in any case), the brackets, the limits' texts and the front", () => {
    const body = optimizeRequest(good, { inputs: { "AIR.1": "7000", B1: "4" }, settings: { pressure: "100" } }, { second: "cooling_load_total", maximize: true, points: "12" });
    expect(body).toEqual({
      inputs: { B1: "4" },
      settings: { pressure: "100" },
      minimize: "air.1",
      over: good.over,
      limits: ["moisture_OUT_3>=65"],
      starts: "8",
      seed: "1",
      front: { maximize: "cooling_load_total" },
      points: "12",
    });
  });

  it.each([
    // what is wrong, the controls, the member blamed
    ["no input moved", { ...good, over: [] }, "over"],
    ["an input moved twice", { ...good, over: [...good.over, { input: "b3", lo: "0", hi: "1" }] }, "over[2].input"],
    ["a bracket's end no number", { ...good, over: [good.over[0], { input: "B3", lo: "1", hi: "x" }] }, "over[1].hi"],
    ["no objective, made greatest", { ...good, objective: "", maximize: true }, "maximize"],
    ["a limit on no result", { ...good, limits: [{ result: "", relation: "<=", value: "1" }] }, "limits[0]"],
    ["a limit's value no number", { ...good, limits: [...good.limits, { result: "B3", relation: "=", value: "1e" }] }, "limits[1]"],
  ] as [string, OptimizeControls, string][])("%s: refused at %s", (_what, controls, member) => {
    const call = () => optimizeRequest(controls, { inputs: {}, settings: {} });
    expect(call).toThrow(ControlError);
    try {
      call();
    } catch (e) {
      expect((e as ControlError).member).toBe(member);
    }
  });

  it("refuses a front whose second objective is the first", () => {
    expect(() => optimizeRequest(good, { inputs: {}, settings: {} }, { second: "air.1", maximize: false, points: "10" })).toThrow(
      expect.objectContaining({ member: "front" }),
    );
  });
});

describe("the path of the best search", () => {
  it("draws each run's objective and violation as the studio wrote them, a stopped run a gap in both", () => {
    const path = parseRawJson('[{"objective": 8704.89, "violation": 0.0047064065}, {"objective": 0.0, "violation": 1000.0}, {"objective": 3000.0, "violation": 0.0}]');
    const chart = pathChart(path, { name: "air.1", unit: "kg/day" });
    expect(chart.x).toEqual([1, 2, 3]);
    expect(chart.series.map((s) => s.y)).toEqual([
      [8704.89, null, 3000],
      [0.0047064065, null, 0],
    ]);
    expect(chart.series[1].texts).toEqual(["0.0047064065", "", "0.0"]);
    expect(chart.errors.map(Boolean)).toEqual([false, true, false]);
    expect(chart.units).toHaveLength(2);
  });
});
