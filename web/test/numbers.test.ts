import { describe, expect, it } from "vitest";
import { changeText, checkNumberText, plainText, sameStored } from "../src/numbers";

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
    ["1,5", '"1,5" is not a number'],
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
    [6102319, 4000000, "+2.102e+6 (+52.6 %)"],
    [1.0001, 1, "+1.000e-4 (+0.01 %)"],
    [NaN, 1, ""],
  ])("%d from %d: %j", (value, baseline, text) => {
    expect(changeText(value, baseline)).toBe(text);
  });
});
