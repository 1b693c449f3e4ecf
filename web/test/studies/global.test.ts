import { describe, expect, it } from "vitest";
import type { Distribution } from "../../src/catalog";
import { globalRequest, readMorris, readSobol, runsOf, unsettled, unsettledNote, type SobolResultView } from "../../src/studies/global";
import { ControlError } from "../../src/studies/shape";

const distributions: Distribution[] = [
  { name: "uniform", params: ["lo", "hi"], usage: "uniform(LO,HI)" },
  { name: "normal", params: ["mean", "sd"], usage: "normal(MEAN,SD)" },
];

const edited = { inputs: { "WASTE.3": "60", B1: "4" }, settings: { pressure: "100" } };

describe("a global sensitivity's request", () => {
  it.each([
    [
      "Sobol over the default design: no vary, the whole case kept, the base as typed",
      { method: "sobol" as const, size: "1024", seed: "7", vary: [], outputs: [] },
      { inputs: { "WASTE.3": "60", B1: "4" }, settings: { pressure: "100" }, seed: "7", base: "1024" },
    ],
    [
      "Morris over varied inputs: the varied ones (in any case) out of the case, the trajectories",
      {
        method: "morris" as const,
        size: "20",
        seed: "1",
        vary: [{ input: "waste.3", kind: "uniform", params: ["53", "63"] }],
        outputs: ["cooling_load_1"],
      },
      {
        inputs: { B1: "4" },
        settings: { pressure: "100" },
        seed: "1",
        vary: [{ input: "waste.3", dist: "uniform", params: ["53", "63"] }],
        outputs: ["cooling_load_1"],
        trajectories: "20",
      },
    ],
  ])("%s", (_what, controls, body) => {
    expect(globalRequest(controls, edited, distributions)).toEqual(body);
  });

  it.each([
    ["an input varied twice", [{ input: "B1", kind: "normal", params: ["5", "1"] }, { input: "b1", kind: "uniform", params: ["4", "6"] }], "vary[1].input"],
    ["a parameter that is no number", [{ input: "B1", kind: "normal", params: ["5", "x"] }], "vary[0].params[1]"],
    ["an unknown distribution", [{ input: "B1", kind: "beta", params: [] }], "vary[0].dist"],
  ])("refuses %s at its member, as the Monte Carlo does", (_what, vary, member) => {
    const build = () => globalRequest({ method: "sobol", size: "64", seed: "1", vary, outputs: [] }, edited, distributions);
    expect(build).toThrow(ControlError);
    try {
      build();
    } catch (e) {
      expect((e as ControlError).member).toBe(member);
    }
  });

  it.each([
    ["sobol", "1024", 3, 1024 * 5],
    ["morris", "20", 3, 20 * 4],
    ["sobol", " 8 ", 0, 16],
    ["morris", "1e3", 3, NaN],
    ["sobol", "", 3, NaN],
  ] as const)("%s of %j over %d inputs makes %d runs", (method, size, k, runs) => {
    expect(runsOf(method, size, k)).toBe(runs);
  });
});

// A Sobol answer as tambro-report writes it: c's ST is none (no rows), a
// and b are tied, d explains the most.
const sobolJson = `{
  "sobol": {"base": 64, "seed": 3, "runs": 384, "stopped": 2, "stopped_by": {"the energy balance does not close": 2},
    "bootstrap": 1000, "level": 0.95,
    "inputs": [{"key": "a", "dist": "uniform(1,2)"}, {"key": "b", "dist": "normal(5,0.5)"},
               {"key": "c", "dist": "uniform(0,1)"}, {"key": "d", "dist": "uniform(3,4)"}],
    "results": {
      "r2": {"mean": 1.5, "variance": 2.0e-01, "rows": 63, "indices": {
        "a": {"S1": 0.2, "S1_interval": [0.1, 0.30000001], "ST": 0.25, "ST_interval": [0.2, 0.3]},
        "b": {"S1": 0.1, "S1_interval": [0.0, 0.2], "ST": 0.25, "ST_interval": [0.22, 0.28]},
        "c": {"S1": null, "S1_interval": [null, null], "ST": null, "ST_interval": [null, null]},
        "d": {"S1": 0.5, "S1_interval": [0.4, 0.6], "ST": 0.6, "ST_interval": [0.5, 0.7]}}},
      "r1": {"mean": 2, "variance": 1, "rows": 64, "indices": {
        "a": {"S1": 0.9, "S1_interval": [0.8, 1.0], "ST": 0.9, "ST_interval": [0.85, 0.95]},
        "b": {"S1": 0.01, "S1_interval": [-0.1, 0.1], "ST": 0.05, "ST_interval": [0.001, 0.09]},
        "c": {"S1": 0.0, "S1_interval": [-0.1, 0.1], "ST": 0.001, "ST_interval": [0.0005, 0.002]},
        "d": {"S1": 0.0, "S1_interval": [-0.1, 0.1], "ST": 0.0008, "ST_interval": [0.0004, 0.0015]}}}}}}
`;

describe("a Sobol answer", () => {
  const s = readSobol(sobolJson);

  it("keeps the design and each result in the answer's order, with the studio's texts", () => {
    expect(s).toMatchObject({ base: 64, runs: 384, stopped: 2, seed: "3", level: "0.95", bootstrap: "1000" });
    expect(s.stoppedBy).toEqual([["the energy balance does not close", 2]]);
    expect(s.inputs.map((i) => `${i.key} ~ ${i.dist}`)).toEqual(["a ~ uniform(1,2)", "b ~ normal(5,0.5)", "c ~ uniform(0,1)", "d ~ uniform(3,4)"]);
    expect(s.results.map((r) => [r.result, r.rows, r.varianceText])).toEqual([
      ["r2", 63, "2.0e-01"],
      ["r1", 64, "1"],
    ]);
    const a = s.results[0].ranked.find((x) => x.input === "a")!;
    expect(a.s1.texts).toEqual(["0.2", "0.1", "0.30000001"]);
  });

  it("ranks the inputs by ST, largest first, ties in the inputs' order, none last", () => {
    expect(s.results.map((r) => r.ranked.map((x) => x.input))).toEqual([
      ["d", "a", "b", "c"],
      ["a", "b", "c", "d"],
    ]);
    const c = s.results[0].ranked[3];
    expect([c.st.value, c.st.lo, c.st.texts[0]]).toEqual([NaN, NaN, ""]);
  });

  it("finds the steps of the ranking not settled, past those of inputs that explain less than 1 %", () => {
    // r2: a and b overlap (b and c, c having none, do not); r1: b and c
    // overlap but c's interval lies below 0.01, d's and c's both do.
    expect(unsettled(s.results[0])).toEqual({ pairs: [["a", "b"]], widest: "a" });
    expect(unsettled(s.results[1])).toEqual({ pairs: [["b", "c"]], widest: "b" });
  });

  it("settles a ranking whose intervals part, and names the widest of several overlaps", () => {
    const view = (intervals: [number, number][]): SobolResultView => ({
      result: "r",
      meanText: "",
      varianceText: "",
      rows: 8,
      ranked: intervals.map(([lo, hi], i) => {
        const e = { value: (lo + hi) / 2, lo, hi, texts: ["", "", ""] as [string, string, string] };
        return { input: `x${i}`, s1: e, st: e };
      }),
    });
    expect(unsettled(view([[0.6, 0.7], [0.3, 0.5], [0.1, 0.2]]))).toBeNull();
    // touching ends overlap, as tambro-report judges them
    expect(unsettled(view([[0.6, 0.7], [0.3, 0.6], [0.25, 0.35]]))).toEqual({ pairs: [["x0", "x1"], ["x1", "x2"]], widest: "x1" });
  });

  it.each([
    [64, "a base N of 256 (4 times the base)"],
    [262144, "a base N of 1048576 (4 times the base)"],
    [262145, "4 times the base, 1048580, beyond the largest base, 1048576"],
  ])("tells a base of %d what halves the widest interval", (base, more) => {
    expect(unsettledNote({ pairs: [["a", "b"], ["b", "c"]], widest: "b" }, base)).toBe(
      `The ST intervals overlap for a and b, b and c: their order is not settled. The widest of them (b's) narrows to half with ${more}.`,
    );
  });

  it.each([
    ["no sobol member", `{"morris": {}}`],
    ["no JSON", "SOBOL INDICES: base 64"],
  ])("refuses an answer with %s", (_what, text) => {
    expect(() => readSobol(text)).toThrow();
  });
});

describe("a Morris answer", () => {
  const m = readMorris(`{"morris": {"trajectories": 4, "levels": 4, "seed": 1, "runs": 12, "stopped": 0, "stopped_by": {},
    "inputs": [{"key": "a", "dist": "uniform(1,2)"}, {"key": "b", "dist": "uniform(0,1)"}],
    "results": {"r": {"a": {"mu": -3.5, "mu_star": 3.5, "sigma": 0.25, "effects": 4},
                      "b": {"mu": 10, "mu_star": 12.0, "sigma": 6, "effects": 3}}}}}`);

  it("ranks the inputs by mu*, keeping each number's text", () => {
    expect(m).toMatchObject({ trajectories: 4, levels: "4", runs: 12, stopped: 0 });
    expect(m.results[0].ranked.map((x) => [x.input, x.muStar, x.texts.mu_star, x.texts.mu, x.effects])).toEqual([
      ["b", 12, "12.0", "10", 3],
      ["a", 3.5, "3.5", "-3.5", 4],
    ]);
  });
});
