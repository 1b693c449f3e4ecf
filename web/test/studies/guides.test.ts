import { describe, expect, it } from "vitest";
import {
  cleanText,
  distributionDefaults,
  movesIt,
  noRootReason,
  previewOf,
  proposeBracket,
  sweepRuns,
} from "../../src/studies/guides";

describe("a solve's bracket", () => {
  it.each([
    // the range, the value in the case, the bracket (its ends rounded out
    // to a tenth of its size in its leading digit)
    ["a flow, bounded below", { min: 0 }, 7000, [0, 21000]],
    ["a fraction, bounded both ways", { min: 0, max: 1 }, 0.6, [0, 1]],
    ["a percentage by weight", { min: 0, max: 100 }, 58, [0, 100]],
    ["a temperature, its bound far off", { min: -273.15 }, 55, [-60, 170]],
    ["a bypass of none", { min: 0 }, 0, [0, 10]],
    ["an unbounded input", {}, -3.3, [-14, 7]],
    ["a value outside its range", { min: 0 }, -7000, [0, 10]],
    ["a value no number", { min: 0, max: 100 }, NaN, [0, 10]],
  ])("of %s", (_what, range, value, [lo, hi]) => {
    expect(proposeBracket(range, value)).toEqual({ lo, hi });
  });
});

describe("a solve's preview", () => {
  const x = [0, 1, 2, 3, 4];
  it("finds each crossing of the target between runs, linearly", () => {
    // 10, 30 cross 20 at 0.5; 30, 10 at 2.5; a run on the target is one
    expect(previewOf(x, [10, 30, 30, 10, 20], 20)).toEqual({ roots: [0.5, 2.5, 4], low: 10, high: 30, ran: 5 });
  });
  it("does not join runs across one that stopped", () => {
    expect(previewOf(x, [10, null, 30, 40, 50], 20)).toEqual({ roots: [], low: 10, high: 50, ran: 4 });
  });
  it("says why there is no root: the result's span, or no run at all", () => {
    const show = (v: number) => `${v} kJ/day`;
    expect(noRootReason(previewOf(x, [12.3, 20, 30, 40, 45.6], 0), "air.1", "0", "20000", "0", show)).toBe(
      "no value of air.1 in 0 to 20000 gives 0: the result runs from 12.3 kJ/day to 45.6 kJ/day",
    );
    expect(noRootReason(previewOf(x, [null, null, null, null, null], 0), "air.1", "0", "4", "0", show)).toBe(
      "no run of air.1 in 0 to 4 went through",
    );
    expect(noRootReason(previewOf(x, [-1, 1, 2, 3, 4], 0), "air.1", "0", "4", "0", show)).toBe("");
  });
});

describe("a varied input's parameters from its value in the case", () => {
  it.each([
    ["normal", ["mean", "sd"], 58, {}, ["58", "5.8"]],
    ["normal of a negative value", ["mean", "sd"], -40, {}, ["-40", "4"]],
    ["normal of zero", ["mean", "sd"], 0, {}, ["0", "1"]],
    ["uniform", ["lo", "hi"], 58, { min: 0, max: 100 }, ["52.2", "63.8"]],
    ["uniform at its range's end", ["lo", "hi"], 0.95, { min: 0, max: 1 }, ["0.855", "1"]],
    ["uniform of zero, bounded below", ["lo", "hi"], 0, { min: 0 }, ["0", "1"]],
    ["triangular", ["lo", "mode", "hi"], 5, {}, ["4.5", "5", "5.5"]],
    ["lognormal", ["mu", "sigma"], Math.E ** 2, {}, ["2", "0.1"]],
    ["lognormal of no positive value", ["mu", "sigma"], 0, {}, ["", ""]],
    ["an unknown value", ["lo", "hi"], NaN, {}, ["", ""]],
  ])("%s", (_what, params, value, range, texts) => {
    expect(distributionDefaults(params, value, range)).toEqual(texts);
  });
});

describe("what a tornado draws", () => {
  it.each([
    // down, up, base, largest change, drawn
    ["a change of 0.1 % of the base", -3225, 0, 3224504.5, 1e6, true],
    ["a change under 0.1 % of the base", 3000, -100, 3224504.5, 1e6, false],
    ["no change at all", 0, 0, 3224504.5, 1e6, false],
    ["against the largest change, for a base of zero", 0.5, 0, 0, 400, true],
    ["under it", 0.3, 0, 0, 400, false],
  ])("%s", (_what, down, up, base, largest, drawn) => {
    expect(movesIt({ down, up, error: "" }, base, largest)).toBe(drawn);
  });
  it("draws an input whose run stopped", () => {
    expect(movesIt({ down: NaN, up: NaN, error: "stopped" }, 1, 1)).toBe(true);
  });
});

describe("a sweep's runs", () => {
  it.each([
    [4, 6, 0.5, 5],
    [0, 20000, 0.1, 200001],
    [6, 4, -0.5, 5],
    [0, 1, 0.3, 4],
    [1, 0, 0.5, NaN],
    [0, 1, 0, NaN],
  ])("from %s to %s by %s: %s", (from, to, step, runs) => {
    expect(sweepRuns(from, to, step)).toBe(runs);
  });
  it("writes numbers without binary noise", () => {
    expect([cleanText(58 - 5.8), cleanText(0.1 + 0.2), cleanText(-0)]).toEqual(["52.2", "0.3", "0"]);
  });
});
