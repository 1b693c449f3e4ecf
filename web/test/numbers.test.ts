import { describe, expect, it } from "vitest";
import {
  changeText,
  checkNumberText,
  engineering,
  floatStep,
  floatText,
  grouped,
  plainText,
  readable,
  sameResult,
  sameStored,
} from "../src/numbers";

describe("checkNumberText", () => {
  it.each(["0", "2.5", "-1", "+7", "1.", ".5", "1e5", "2.5E-3", "3.4028235e38", "-3.4028235e38", "3.40282356e38"])(
    "takes %j",
    (text) => {
      const checked = checkNumberText(text);
      expect(checked).toEqual({ ok: true, value: Number(text) });
    },
  );
  it.each([
    ["", '"" is not a number'],
    ["abc", '"abc" is not a number'],
    [" 0.5", '" 0.5" is not a number'],
    ["0.5 ", '"0.5 " is not a number'],
    // A decimal comma is answered with the text it stands for.
    ["1,5", "use a point: 1.5"],
    ["-0,25e3", "use a point: -0.25e3"],
    [",5", "use a point: .5"],
    ["1,234,5", '"1,234,5" is not a number'],
    [".", '"." is not a number'],
    ["1e", '"1e" is not a number'],
    ["0x10", '"0x10" is not a number'],
    ["inf", '"inf" is not a number'],
    ["NaN", '"NaN" is not a number'],
    ["Infinity", '"Infinity" is not a number'],
    ["1e39", "1e39 is outside the single-precision range"],
    ["-3.5e38", "-3.5e38 is outside the single-precision range"],
    ["3.4028236e38", "3.4028236e38 is outside the single-precision range"],
    ["1e400", "1e400 is outside the single-precision range"],
    // A message shows a text as the studio does: its first 20 bytes, each
    // byte of UTF-8 that is not printable ASCII as \xNN.
    ["12345678901234567890x", '"12345678901234567890..." is not a number'],
    ["1234567890123456789e9999", "1234567890123456789e... is outside the single-precision range"],
    ["\u00bd", '"\\xC2\\xBD" is not a number'],
    ["5\u0007", '"5\\x07" is not a number'],
    ["\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", `"${"\\xC3\\xA9".repeat(10)}..." is not a number`],
  ])("refuses %j: %s", (text, message) => {
    expect(checkNumberText(text)).toEqual({ ok: false, message });
  });
});

it("sameStored compares as single precision does", () => {
  expect(sameStored(0.1, 0.10000000149011612)).toBe(true);
  expect(sameStored(2, 2.0000003)).toBe(false);
  expect(sameStored(2, 2.00000001)).toBe(true);
});

describe("plainText", () => {
  it.each([
    ["7822.0034", "7822.0034"],
    ["55.0", "55.0"],
    ["6.102319e+06", "6102319"],
    ["-1.2e+03", "-1200"],
    ["1.5e-05", "0.000015"],
    ["-4.25e-01", "-0.425"],
    ["1e+00", "1"],
    ["1.25e+01", "12.5"],
    ["3.4028235e+38", "3.4028235e+38"],
    ["1e-11", "1e-11"],
  ])("%s is shown as %s", (text, shown) => {
    expect(plainText(text)).toBe(shown);
  });
});

describe("changeText", () => {
  it.each([
    [10, 10, ""],
    [12.5, 10, "+2.5 (+25 %)"],
    [7.5, 10, "\u22122.5 (\u221225 %)"],
    [5, 0, "+5"],
    [-746115.06, -747035.94, "+920.9 (+0.123 %)"],
    [6102319, 4000000, "+2\u202f102\u202f000 (+52.6 %)"],
    [-3150.109, -746115.06, "+743\u202f000 (+99.6 %)"],
    [1.0001, 1, "+1.000e-4 (+0.01 %)"],
    [NaN, 1, ""],
  ])("%d from %d: %j", (value, baseline, text) => {
    expect(changeText(value, baseline)).toBe(text);
  });
});

describe("numbers to read", () => {
  it.each([
    ["12345.6", "12\u202f345.6"],
    ["-3224504.25", "-3\u202f224\u202f504.25"],
    ["1234.5", "1234.5"],
    ["100000", "100\u202f000"],
    ["0.0001234567", "0.0001234567"],
    ["1e+25", "1e+25"],
  ])("%s is grouped as %j", (text, shown) => {
    expect(grouped(text)).toBe(shown);
  });

  it.each([
    [3224504.2, null, "3.2245042e+06", "3\u202f224\u202f504.2"],
    [3224504.2, 3, "", "3\u202f220\u202f000"],
    [0.000123456, 4, "", "0.0001235"],
    [-10.708765, 3, "", "-10.7"],
    [99.96, 3, "", "100"],
    [Infinity, 3, "inf", "inf"],
  ])("%d with %s figures reads %j", (value, digits, text, shown) => {
    expect(readable(value, digits, text || undefined)).toBe(shown);
  });

  it.each([
    [3.2e6, "3.2 M"],
    [-450000, "-450 k"],
    [0.0125, "12.5 m"],
    [999.96e3, "1 M"],
    [12, "12"],
    [-0.000002, "-2 \u00b5"],
    [0, "0"],
    [4.2e20, "4.20e+20"],
    [NaN, "NaN"],
  ])("engineering(%d) is %j", (value, text) => {
    expect(engineering(value)).toBe(text);
  });

  it("floatText is the shortest text of a float, the nearest of that length", () => {
    // 45.359237 and 45.359238 are the same float, 45.35923767...
    expect([floatText(Math.fround(0.1)), floatText(Math.fround(45.359237)), floatText(-0), floatText(16777216)]).toEqual([
      "0.1",
      "45.359238",
      "-0",
      "16777216",
    ]);
  });
});

describe("no change within a float's resolution", () => {
  it("floatStep is one step of single precision", () => {
    expect([floatStep(1), floatStep(1.9999999), floatStep(2), floatStep(-63.7), floatStep(0), floatStep(2 ** -140)]).toEqual([
      2 ** -23,
      2 ** -23,
      2 ** -22,
      2 ** -18,
      2 ** -149,
      2 ** -149,
    ]);
  });

  it.each([
    // Adjacent floats: one step apart.
    ["63.70001", "63.700005", true],
    ["63.70001", "63.70002", false],
    // Two steps apart, the same to seven digits: a run's rounding, not a change.
    ["15.732378", "15.732376", true],
    ["1234567", "1234568", false],
    // Texts with the seven digits a float is written with carry their rounding.
    ["6.102319e+06", "6.1023195e+06", true],
    ["6.102319e+06", "6.10232e+06", false],
    // A short text is the value's own: 2.0 and 2.03 differ.
    ["2.0", "2.03", false],
    ["0", "-0", true],
    ["1e-45", "0", true],
  ])("%s and %s are the same result: %s", (a, b, same) => {
    expect(sameResult(a, b)).toBe(same);
  });
});
