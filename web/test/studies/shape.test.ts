import { describe, expect, it } from "vitest";
import { parseRawJson } from "../../src/raw_json";
import {
  ControlError,
  histogramOf,
  impossibleWarning,
  monteCarloRequest,
  percentileMarks,
  readChartAnswer,
  sensitivityRequest,
  solveRequest,
  sweepChart,
  sweepRequest,
  tickTexts,
  tornadoOf,
  engineering,
  impossibleInputs,
  overlaid,
  cannotBeLines,
  type CaseValues,
  type SolveRow,
} from "../../src/studies/shape";

const edited: CaseValues = { inputs: { b1: "6", "waste.A": "-0" }, settings: { "heat.o2": "13500" } };
const plain: CaseValues = { inputs: {}, settings: {} };
const distributions = [
  { name: "normal", usage: "normal(MEAN,SD)", params: ["mean", "sd"] },
  { name: "uniform", usage: "uniform(LO,HI)", params: ["lo", "hi"] },
  { name: "triangular", usage: "triangular(LO,MODE,HI)", params: ["lo", "mode", "hi"] },
];

// The member a request builder blames, or "" when it builds.
function blamed(build: () => unknown): string {
  try {
    build();
    return "";
  } catch (e) {
    if (e instanceof ControlError) return `${e.member}: ${e.message}`;
    throw e;
  }
}

// A sweep of B1 from 1 to 2 by 1, with `change` made to its controls.
function sweep(change: Record<string, string>) {
  return sweepRequest({ input: "B1", from: "1", to: "2", step: "1", outputs: [], ...change }, plain);
}

describe("requests from the controls", () => {
  it("leaves the moved inputs out of the case, in any case of their keys", () => {
    expect(sweepRequest({ input: "B1", from: "4", to: "6", step: "0.5", outputs: [] }, edited)).toEqual({
      inputs: { "waste.A": "-0" },
      settings: { "heat.o2": "13500" },
      input: "B1",
      from: "4",
      to: "6",
      step: "0.5",
    });
    const rows: SolveRow[] = [
      { input: "B1", lo: "4", hi: "6", result: "cooling_load_1", value: "3e6" },
      { input: "waste.a", lo: "0", hi: "1", result: "cooling_load_2", value: "1" },
    ];
    expect(solveRequest(rows, edited)).toEqual({
      settings: { "heat.o2": "13500" },
      solve: [
        { input: "B1", lo: "4", hi: "6" },
        { input: "waste.a", lo: "0", hi: "1" },
      ],
      targets: [
        { result: "cooling_load_1", value: "3e6" },
        { result: "cooling_load_2", value: "1" },
      ],
    });
    expect(
      monteCarloRequest(
        { runs: "200", seed: "7", vary: [{ input: "B1", kind: "normal", params: ["5", "0.2"] }], outputs: ["x"] },
        edited,
        distributions,
      ),
    ).toEqual({
      inputs: { "waste.A": "-0" },
      settings: { "heat.o2": "13500" },
      runs: "200",
      seed: "7",
      vary: [{ input: "B1", dist: "normal", params: ["5", "0.2"] }],
      outputs: ["x"],
    });
  });

  it("moves each input of a sensitivity around the case's value, edited ones too", () => {
    expect(sensitivityRequest({ pct: "10", inputs: [], outputs: [] }, edited)).toEqual({
      inputs: { b1: "6", "waste.A": "-0" },
      settings: { "heat.o2": "13500" },
      pct: "10",
    });
    expect(sensitivityRequest({ pct: "5", inputs: ["B1"], outputs: ["y"] }, edited)).toEqual({
      inputs: { b1: "6", "waste.A": "-0" },
      settings: { "heat.o2": "13500" },
      pct: "5",
      vary: ["B1"],
      outputs: ["y"],
    });
  });

  it.each([
    ["a sweep without an input", () => sweep({ input: "" }), "input"],
    ["an empty step", () => sweep({ step: "" }), 'step: "" is not a number'],
    ["a from with a blank", () => sweep({ from: " 4" }), 'from: " 4" is not a number'],
    ["a to beyond single precision", () => sweep({ to: "1e39" }), "to: 1e39 is outside the single-precision range"],
    ["no solve at all", () => solveRequest([], plain), ""],
    [
      "a second row's bad target",
      () =>
        solveRequest(
          [
            { input: "B1", lo: "4", hi: "6", result: "r", value: "1" },
            { input: "B2", lo: "1", hi: "2", result: "r", value: "" },
          ],
          plain,
        ),
      "targets[1].value",
    ],
    [
      "an input solved for twice",
      () =>
        solveRequest(
          [
            { input: "B1", lo: "4", hi: "6", result: "r", value: "1" },
            { input: "b1", lo: "1", hi: "2", result: "s", value: "2" },
          ],
          plain,
        ),
      "solve[1].input",
    ],
    [
      "five inputs to solve for",
      () => solveRequest(Array(5).fill({ input: "B1", lo: "1", hi: "2", result: "r", value: "1" }), plain),
      "",
    ],
    [
      "a percent that is no number",
      () => sensitivityRequest({ pct: "ten", inputs: ["B1"], outputs: [] }, plain),
      "pct",
    ],
    [
      "an unknown distribution",
      () =>
        monteCarloRequest(
          { runs: "10", seed: "1", vary: [{ input: "B1", kind: "gamma", params: ["1"] }], outputs: [] },
          plain,
          distributions,
        ),
      "vary[0].dist",
    ],
    [
      "a second distribution's missing value",
      () =>
        monteCarloRequest(
          {
            runs: "10",
            seed: "1",
            vary: [
              { input: "B1", kind: "uniform", params: ["1", "2"] },
              { input: "B2", kind: "triangular", params: ["1", "", "3"] },
            ],
            outputs: [],
          },
          plain,
          distributions,
        ),
      'vary[1].params[1]: "" is not a number',
    ],
  ])("blames the control of %s", (_what, build, control) => {
    const got = blamed(build);
    expect(got).not.toBe("");
    // the member, or the member and the message
    expect(control.includes(":") ? got : got.slice(0, got.indexOf(":"))).toBe(control);
  });

  it("leaves the runs and the seed as typed for the studio to judge", () => {
    const request = monteCarloRequest({ runs: "1.5", seed: "-1", vary: [], outputs: [] }, plain, distributions);
    expect([request.runs, request.seed]).toEqual(["1.5", "-1"]);
  });

});

describe("chart data", () => {
  const units: Record<string, string> = { a: "kJ/day", b: "C", c: "kJ/day" };
  const sweep = parseRawJson(
    '{"input":"A1","results":["a","b","c"],"runs":3,"stopped":1,"x":[90.0,100.0,125.0],' +
      '"y":[[1.5e+06,-3.722299e+10,null],[40.0,55.0,null],[7,8,9]],"errors":["","","the run stopped"]}',
  );

  it("gives one y axis per unit and a gap for each stopped run", () => {
    const chart = sweepChart(sweep, (n) => units[n] ?? "");
    expect(chart.units).toEqual(["kJ/day", "C"]);
    expect(chart.series.map((s) => s.unit)).toEqual(["kJ/day", "C", "kJ/day"]);
    expect(chart.x).toEqual([90, 100, 125]);
    expect(chart.series[0].y).toEqual([1.5e6, -3.722299e10, null]);
    expect(chart.series[2].y).toEqual([7, 8, null]); // a value beside a stopped run is no point
    expect(chart.series[0].texts).toEqual(["1.5e+06", "-3.722299e+10", ""]);
    expect(chart.series[1].texts).toEqual(["40.0", "55.0", ""]);
  });

  it("ranks the tornado by the larger change, ties in the studio's order, stopped rows last", () => {
    const t = tornadoOf(
      parseRawJson(
        '{"result":"r","unit":"C","base":3.2245045e+06,"rows":[' +
          '{"input":"p","low_change":1.0,"high_change":-2.0},' +
          '{"input":"q","low_change":null,"high_change":5.0,"error":"stopped"},' +
          '{"input":"s","low_change":-730654.75,"high_change":730120.5},' +
          '{"input":"u","low_change":2.0,"high_change":0.5},' +
          '{"input":"v","low_change":0.0,"high_change":-3.0}]}',
      ),
    );
    expect(t.bars.map((b) => b.input)).toEqual(["s", "v", "p", "u", "q"]);
    expect(t.bars[0]).toMatchObject({ down: -730654.75, up: 730120.5, downText: "-730654.75" });
    expect(t.bars[4].error).toBe("stopped");
    expect(t.baseText).toBe("3.2245045e+06");
  });

  it.each([
    ["inside", { from: 0, to: 40 }, '{"p5":4.0,"p50":20,"p95":38.0}', [0.1, 0.5, 0.95], "4.0"],
    ["beyond both ends", { from: 10, to: 20 }, '{"p5":5,"p50":15,"p95":25}', [0, 0.5, 1], "5"],
    ["of one value", { from: 40, to: 40 }, '{"p5":40.0,"p50":40.0,"p95":40.0}', [0, 0, 0], "40.0"],
  ])("marks P5, P50 and P95 %s", (_what, span, stats, at, p5Text) => {
    const h = { ...span, counts: Array(40).fill(1) };
    const marks = percentileMarks(h, parseRawJson(stats));
    expect(marks.map((m) => m.label)).toEqual(["P5", "P50", "P95"]);
    marks.forEach((m, i) => expect(m.at).toBeCloseTo(at[i], 12));
    expect(marks[0].text).toBe(p5Text);
  });

  it("reads a histogram, and nothing from a broken one", () => {
    expect(histogramOf(parseRawJson('{"from":1.5,"to":2.5e+06,"counts":[1,0,3]}'))).toEqual({
      from: 1.5,
      to: 2.5e6,
      counts: [1, 0, 3],
    });
    expect(histogramOf(parseRawJson('{"from":1.5,"counts":[1]}'))).toBeNull();
    expect(histogramOf(parseRawJson('{"from":1,"to":2,"counts":[]}'))).toBeNull();
  });

  it.each([
    ["millions, one prefix for all", [3.2094e6, 3.217e6, 3.2246e6, 3.2321e6, 3.2397e6], ["3.209 M", "3.217 M", "3.225 M", "3.232 M", "3.240 M"]],
    ["round millions", [0, 2e6, 4e6, 6e6], ["0", "2 M", "4 M", "6 M"]],
    ["the prefix of the largest", [-5e5, 0, 5e5, 1e6], ["-0.5 M", "0", "0.5 M", "1.0 M"]],
    ["ten thousands", [0, 5000, 10000, 15000, 20000], ["0", "5 k", "10 k", "15 k", "20 k"]],
    ["plain below ten thousand", [0, 2500, 5000, 7500], ["0", "2500", "5000", "7500"]],
    ["quarters", [0, 0.25, 0.5], ["0", "0.25", "0.50"]],
    ["negative temperatures", [-50, 0, 50, 100, 150], ["-50", "0", "50", "100", "150"]],
    ["thousandths", [0.0002, 0.0004, 0.0006], ["200 \u00b5", "400 \u00b5", "600 \u00b5"]],
    ["billions", [-3.7e10, -3.6e10], ["-37 G", "-36 G"]],
  ])("writes axis ticks in engineering notation: %s", (_what, values, texts) => {
    expect(tickTexts(values)).toEqual(texts);
  });

  it.each([
    [3.2e6, "3.2 M"],
    [-871.27, "-870"],
    [6102319, "6.1 M"],
    [20000, "20 k"],
    [0.25, "0.25"],
    [0, "0"],
    [1.5e-5, "15 \u00b5"],
  ])("writes %s as %s", (v, text) => {
    expect(engineering(v, 2)).toBe(text);
  });
  it("rounds to the digits asked", () => {
    expect([engineering(3.2245045e6), engineering(3.2245045e6, 5), engineering(-871.27, 4)]).toEqual(["3.22 M", "3.2245 M", "-871.3"]);
  });
});

describe("what cannot be in an answer", () => {
  const sweepOf = () => parseRawJson('{"input":"air.1","results":["a"],"x":[0,1,2,3],"y":[[1,2,3,4]],"errors":["","","",""]}');
  it.each([
    ["a flag for each run", "[false,true,false,true]", [false, true, false, true]],
    ["the runs' indices", "[3,1]", [false, true, false, true]],
    ["no marks", "null", [false, false, false, false]],
    ["indices beyond the runs", "[7,-1,1.5]", [false, false, false, false]],
  ])("marks the sweep's runs from %s", (_what, marks, flags) => {
    expect(sweepChart(sweepOf(), () => "kg", "", parseRawJson(marks)).impossible).toEqual(flags);
  });

  it("draws other cases beside the case, each named, only of the same runs", () => {
    const own = sweepChart(sweepOf(), () => "kg");
    const other = sweepChart(parseRawJson('{"input":"air.1","results":["a"],"x":[0,1,2,3],"y":[[5,6,7,8]],"errors":["","","",""]}'), () => "kg", "Scenario 1");
    const short = sweepChart(parseRawJson('{"input":"air.1","results":["a"],"x":[0,1],"y":[[5,6]],"errors":["",""]}'), () => "kg");
    const chart = overlaid(own, [
      { of: "Scenario 1", chart: other },
      { of: "Scenario 2", chart: short },
    ]);
    expect(chart.series.map((s) => [s.name, s.of, s.y])).toEqual([
      ["a", "", [1, 2, 3, 4]],
      ["a", "Scenario 1", [5, 6, 7, 8]],
    ]);
  });

  const solve = (extra: string) => parseRawJson(`{"inputs":{"air.1":-871.27,"B1":5.5}${extra}}`);
  const range = (key: string, v: number) => (key === "air.1" && v < 0 ? "below its least possible value, 0" : "");
  it("takes the inputs found outside their range from the answer, else from their ranges", () => {
    expect(impossibleInputs(solve(',"impossible_inputs":[{"input":"air.1","value":"-871.27","why":"negative flow"}]'), range)).toEqual([
      { input: "air.1", value: "-871.27", why: "negative flow" },
    ]);
    // the answer's list is the studio's word, even when empty
    expect(impossibleInputs(solve(',"impossible_inputs":[]'), range)).toEqual([]);
    expect(impossibleInputs(solve(""), range)).toEqual([{ input: "air.1", value: "-871.27", why: "below its least possible value, 0" }]);
  });
});

describe("a chart answer", () => {
  const report = '{\n  "runs": 200,\n  "note": "a } and a \\" in a text",\n  "results": {"x": [1, 2]}\n}\n';
  it("holds the CSV's text and the report's bytes as they were sent", () => {
    const histograms = '{"a":{"from":1.0,"to":2.0,"counts":[1,2]},"b\\"}":{"from":0,"to":1,"counts":[]}}';
    const answer = readChartAnswer(`{"histograms":${histograms},"csv":"a,b\\n1,2\\n","report":${report}}`);
    expect([answer.json, answer.csv]).toEqual([report, "a,b\n1,2\n"]);
    expect(Object.keys(answer.raw as object)).toEqual(["histograms", "csv", "report"]);
  });
  it.each([
    ["no report", '{"csv":""}'],
    ["no CSV", `{"report":${report}}`],
    ["more after it", `{"csv":"","report":${report}}x`],
  ])("refuses an answer with %s", (_what, answer) => {
    expect(() => readChartAnswer(answer)).toThrow();
  });
});

describe("impossibleWarning", () => {
  const result = (name: string, value: string) =>
    parseRawJson(`{"result": "${name}", "value": ${value}, "why": "negative mass"}`);
  it("says nothing of an answer that can be", () => {
    expect(impossibleWarning([])).toBe("");
  });
  it("names the results that cannot be with their values as sent, the first five", () => {
    expect(impossibleWarning([result("solid_carbon_OUT_1", "-55.966858")])).toMatch(
      /^The targets are met, but the answer gives 1 result that cannot be: solid_carbon_OUT_1 = -55\.966858 \(negative mass\)\. /,
    );
    const seven = ["a", "b", "c", "d", "e", "f", "g"].map((n) => result(n, "-1.0"));
    const text = impossibleWarning(seven);
    expect(text).toMatch(/gives 7 results that cannot be: a = -1\.0 \(negative mass\), b = .*e = -1\.0 \(negative mass\) and 2 more\./);
    expect(text).not.toMatch(/f = /);
  });
});

describe("a Monte Carlo's runs that cannot be", () => {
  const inputs: Record<string, { range: { min?: number; max?: number }; unit: string }> = {
    "waste.3": { range: { min: 0, max: 100 }, unit: "% by weight" },
    "air.1": { range: { min: 0 }, unit: "kg/day" },
  };
  const lines = (json: string) => cannotBeLines(parseRawJson(json), (k) => inputs[k]).map((l) => [l.text, l.bad]);
  it("says how many runs went through with results that cannot be, and whose draws left their range", () => {
    expect(
      lines(
        '{"runs":1000,"impossible_runs":12,"out_of_range":[{"input":"waste.3","draws":7},{"input":"air.1","draws":3},{"input":"B9","draws":1},{"input":"A1","draws":0}]}',
      ),
    ).toEqual([
      ["12 of 1000 runs went through with results that cannot be: the statistics count them.", true],
      ["7 of 1000 draws of waste.3 left its range (0 to 100 % by weight): such a case cannot be.", true],
      ["3 of 1000 draws of air.1 left its range (0 and up kg/day): such a case cannot be.", true],
      ["1 of 1000 draws of B9 left its range: such a case cannot be.", true],
    ]);
  });
  it("says none cannot be when the answer counts none, and nothing when it does not count", () => {
    expect(lines('{"runs":10,"impossible_runs":0,"out_of_range":[]}')).toEqual([["No run gave a result that cannot be.", false]]);
    expect(lines('{"runs":10}')).toEqual([]);
  });
});
