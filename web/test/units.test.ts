// The units shown: values typed in US units sent as the SI float of their
// exact conversion, values shown in US units that convert back unchanged,
// the studio's table read, and the units kept in a link.
import { beforeEach, describe, expect, it } from "vitest";
import { displayChanged, runAnswered, runRequest, typeField } from "../src/case_runs";
import { readCatalog } from "../src/catalog";
import { linkOf, openLink, addLinkChoice } from "../src/link";
import { checkNumberText } from "../src/numbers";
import { parseRawJson } from "../src/raw_json";
import {
  differenceOf,
  fieldShown,
  nearestFloat,
  setUnits,
  shownResult,
  siTextOf,
  unitsLinkChoice,
  usTextOf,
  type UnitConversion,
} from "../src/units";
import { newDisplayState } from "../src/state";
import { installDocument } from "./support/fake_dom";
import { pageState } from "./support/page";

// Lines of the studio's table, each number as it writes it.
const LB: UnitConversion = { si: "kg/day", us: "lb/day", scale: "2.2046226218487757", offset: "0" };
const F: UnitConversion = { si: "C", us: "F", scale: "1.8", offset: "32" };
const BTU: UnitConversion = { si: "kJ/day", us: "BTU/day", scale: "0.9478171203133172", offset: "0" };
const PSIA: UnitConversion = { si: "kPa", us: "psia", scale: "0.14503773773020923", offset: "0" };

const float = (text: string) => Math.fround(Number(text));

describe("a value typed in US units", () => {
  it.each([
    // 1 lb is 0.45359237 kg exactly: the float nearest it, by its shortest text.
    ["1", LB, 0.45359237, "0.45359236"],
    ["212", F, 100, "100"],
    ["-40", F, -40, "-40"],
    ["98.6", F, 37, "37"],
    ["32", F, 0, "0"],
    ["-0", LB, -0, "-0"],
    ["1000", BTU, 1055.05585262, "1055.0559"],
    ["14.69595", PSIA, 101.32500844253757, "101.32501"],
    // (51200151.8 - 32) / 1.8 is 28444511 exactly, half-way between two
    // floats: the even one. Worked in doubles it falls just below and rounds
    // the other way, to 28444510.
    ["51200151.8", F, 28444512, "28444512"],
  ])("%s %s is sent as the float of its exact conversion", (typed, c, exact, text) => {
    const sent = siTextOf(typed, c);
    expect(sent).toBe(text);
    expect(Object.is(float(sent), Math.fround(exact))).toBe(true);
  });

  it.each([
    ["abc", LB, "abc"],
    ["1,5", F, "1,5"],
    ["", F, ""],
  ])("%j that is no number is given back to be refused as typed", (typed, c, sent) => {
    expect(siTextOf(typed, c)).toBe(sent);
  });

  it("beyond single precision once in SI is a text the page refuses as too large", () => {
    const sent = siTextOf("3.3e38", BTU);
    expect(checkNumberText(sent)).toEqual({ ok: false, message: `${sent} is outside the single-precision range` });
  });
});

it("nearestFloat rounds an exact ratio as single precision does, ties to even, below the normal range too", () => {
  // Every double is a ratio of integers: the float nearest it is Math.fround's.
  const ratio = (x: number): [bigint, bigint] => {
    let d = 1n;
    let n = x;
    while (!Number.isInteger(n)) {
      n *= 2;
      d *= 2n;
    }
    return [BigInt(n), d];
  };
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const cases = [1, 0.5, 1 + 2 ** -24, 1 + 3 * 2 ** -24, 2 ** -149, 2 ** -150, 3 * 2 ** -150, 2 ** -126 * 0.75, 3.4028235e38, 3.4028236e38];
  for (let i = 0; i < 2000; i++) cases.push((random() - 0.5) * 10 ** Math.round(random() * 60 - 40));
  for (const x of cases) {
    const [n, d] = ratio(x);
    expect([x, nearestFloat(n, d)]).toEqual([x, Math.fround(x)]);
  }
  expect(nearestFloat(2n ** 128n, 1n)).toBe(Infinity);
});

it("a value shown in US units is the shortest text that converts back to the same float", () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  for (const c of [LB, F, BTU, PSIA]) {
    for (let i = 0; i < 500; i++) {
      const si = Math.fround((random() - 0.3) * 10 ** Math.round(random() * 12 - 4));
      const shown = usTextOf(String(si), c);
      expect([c.us, si, float(siTextOf(shown, c))]).toEqual([c.us, si, si]);
      // One digit fewer would not do.
      const digits = shown.replace(/^-|e.*$|\./g, "").replace(/^0+|0+$/g, "").length;
      if (digits > 1) {
        const shorter = String(Number(Number(shown).toPrecision(digits - 1)));
        expect(float(siTextOf(shorter, c))).not.toBe(si);
      }
    }
  }
});

describe("a difference of two values (a step, a spread, a change)", () => {
  it.each([
    // 9 F apart is 5 K apart: the offset cancels.
    ["9", F, "5"],
    ["-18", F, "-10"],
    ["0.9", F, "0.5"],
    // 5000 lb/day is 2267.96185 kg/day exactly; its float, 2267.9619140625,
    // is written 2267.962.
    ["5000", LB, "2267.962"],
  ])("%s %s is sent as the float of its exact conversion by the scale alone", (typed, c, sent) => {
    expect(siTextOf(typed, differenceOf(c))).toBe(sent);
  });

  it("is shown by the scale alone, whatever value of the same unit was shown before it", () => {
    // A value and a difference of the same SI text are different texts.
    expect(usTextOf("5", F)).toBe("41");
    expect(usTextOf("5", differenceOf(F))).toBe("9");
    expect(usTextOf("5", F)).toBe("41");
    expect(usTextOf("-10", differenceOf(F))).toBe("-18");
  });
});

describe("a result shown", () => {
  const display = newDisplayState();
  display.conversions = new Map([
    ["kJ/day", BTU],
    ["C", F],
  ]);
  it.each([
    ["SI", null, "kJ/day", "3.2245042e+06", "3\u202f224\u202f504.2"],
    ["SI", 3, "kJ/day", "3.2245042e+06", "3\u202f220\u202f000"],
    ["SI", 4, "% vol", "-10.708765", "-10.71"],
    ["SI", null, "C", "1.5e-05", "0.000015"],
    ["US", null, "C", "55.0", "131"],
    ["US", 4, "C", "37.123", "98.82"],
    ["US", 5, "kJ/day", "1000", "947.82"],
    // The float of -747074.8 is -747074.8125: the fewest digits that keep it.
    ["US", null, "kJ/day", "-747074.8", "-708\u202f090.3"],
    // No US counterpart: as in SI.
    ["US", null, "% vol", "20.9", "20.9"],
  ])("in %s with %s figures, %s %s is %j", (system, digits, unit, text, shown) => {
    display.system = system as "SI" | "US";
    display.digits = digits;
    expect(shownResult(display, unit, text)).toBe(shown);
  });
});

describe("the fields in US units", () => {
  beforeEach(() => {
    installDocument();
  });

  const usState = () => {
    const state = pageState();
    state.display.conversions = new Map([["C", F]]);
    return state;
  };

  it("send what was typed in SI, show it as typed, and change nothing untouched going back and forth", () => {
    const state = usState();
    setUnits(state.display, "US");
    expect([fieldShown(state, "A1"), fieldShown(state, "B3")]).toEqual(["104", "2.0"]);
    typeField(state, "A1", " 98.6 ");
    expect([state.case.typed.A1, fieldShown(state, "A1"), runRequest(state).inputs.A1]).toEqual(["37", " 98.6 ", "37"]);
    setUnits(state.display, "SI");
    expect([fieldShown(state, "A1"), fieldShown(state, "B3")]).toEqual(["37", "2.0"]);
    setUnits(state.display, "US");
    typeField(state, "A1", "104");
    setUnits(state.display, "SI");
    // Back at the file's value, as the file wrote it.
    expect([state.case.typed.A1, state.case.differs("A1"), fieldShown(state, "A1")]).toEqual(["40", false, "40"]);
  });

  it("take a text with blanks around it in SI too, and refuse a decimal comma without sending it", () => {
    const state = usState();
    typeField(state, "B3", "\t2.5 ");
    expect([state.case.inUse("B3"), fieldShown(state, "B3")]).toEqual(["2.5", "\t2.5 "]);
    typeField(state, "B3", "1,5");
    expect([state.case.problem("B3"), state.case.inUse("B3"), runRequest(state).inputs.B3]).toEqual([
      "use a point: 1.5",
      "2.5",
      "2.5",
    ]);
  });

  it("say the run's impossible values in the units shown", () => {
    const state = usState();
    state.display.results = new Map([["air_temperature_OUT_1", { unit: "C", meaning: "temperature of the air leaving compartment 1" }]]);
    const outcome = {
      kind: "ok" as const,
      results: new Map([["air_temperature_OUT_1", "-300.0"]]),
      check: {
        text: "",
        impossible: new Map([["air_temperature_OUT_1", "below absolute zero"]]),
        impossibleInputs: new Map([["A1", { value: "-300", why: "below absolute zero" }]]),
        lookAt: new Map(),
        warning: "",
      },
    };
    runAnswered(state, runRequest(state), outcome, 1);
    expect(state.run.message).toBe(
      "done: 1 result cannot be: temperature of the air leaving compartment 1 -300 C; 1 input cannot be: A1 -300 C",
    );
    setUnits(state.display, "US");
    displayChanged(state);
    expect(state.run.message).toBe(
      "done: 1 result cannot be: temperature of the air leaving compartment 1 -508 F; 1 input cannot be: A1 -508 F",
    );
  });
});

it("reads the studio's table of units, leaving out a line it cannot convert with", () => {
  const c = readCatalog(
    parseRawJson(`{"units": [
      {"si": "C", "us": "F", "scale": 1.8, "offset": 32},
      {"si": "kg", "us": "lb", "scale": 2.2046226218487757},
      {"si": "kPa", "us": "psia", "scale": 0, "offset": 0},
      {"si": "kJ", "us": "BTU", "scale": "1", "offset": 0},
      {"si": "", "us": "x", "scale": 1, "offset": 0}
    ]}`),
  );
  expect([...c.units.values()]).toEqual([
    { si: "C", us: "F", scale: "1.8", offset: "32" },
    { si: "kg", us: "lb", scale: "2.2046226218487757", offset: "0" },
  ]);
});

it("keeps the units in the link, and says a link's units it cannot take", () => {
  installDocument();
  const taken: string[] = [];
  addLinkChoice(unitsLinkChoice((s) => taken.push(s.display.system)));
  const state = pageState();
  state.display.conversions = new Map([["C", F]]);
  openLink(state, "#B3=2.5&units=US");
  expect([state.display.system, state.case.typed.B3, linkOf(state)]).toEqual(["US", "2.5", "#B3=2.5&units=US"]);
  openLink(state, "#units=metric");
  expect([state.display.system, state.notice?.text]).toEqual(["US", 'the link\'s units "metric" are neither SI nor US']);
  openLink(state, "#A1=45");
  expect([state.display.system, linkOf(state)]).toEqual(["SI", "#A1=45"]);
  expect(taken).toEqual(["US", "SI"]);
});
