import { describe, expect, it } from "vitest";
import { parseRawJson, rawAt, RawNumber } from "../src/raw_json";

describe("parseRawJson", () => {
  it("keeps each number's text as written", () => {
    const v = parseRawJson('{"a": 55.0, "b": [7822.0034, -1.5e-05, 6.102319e+06, 0], "c": {"d": 1E3}}');
    const texts = [rawAt(v, "a"), rawAt(v, "b", 0), rawAt(v, "b", 1), rawAt(v, "b", 2), rawAt(v, "b", 3), rawAt(v, "c", "d")].map(
      (n) => (n as RawNumber).text,
    );
    expect(texts).toEqual(["55.0", "7822.0034", "-1.5e-05", "6.102319e+06", "0", "1E3"]);
    expect((rawAt(v, "b", 1) as RawNumber).value).toBe(-1.5e-5);
  });

  it("reads texts, escapes, literals and empty containers", () => {
    expect(parseRawJson(' {"s": "a\\"b\\\\c\\n\\u00e9", "t": true, "f": false, "n": null, "o": {}, "l": []} ')).toEqual({
      s: 'a"b\\c\né',
      t: true,
      f: false,
      n: null,
      o: {},
      l: [],
    });
  });

  it("keeps a member named __proto__ as a member", () => {
    const v = parseRawJson('{"__proto__": 1}');
    expect((rawAt(v, "__proto__") as RawNumber).text).toBe("1");
    expect(rawAt(v, "toString")).toBeUndefined();
  });

  it.each([
    ["", "a value expected at character 1"],
    ["{", "a member name expected at character 2"],
    ['{"a" 1}', "':' expected at character 6"],
    ["[1 2]", "',' or ']' expected at character 4"],
    ['{"a": 1,}', "a member name expected at character 9"],
    ["01", "text after the value at character 2"],
    ["1.", "text after the value at character 2"],
    ["NaN", "a value expected at character 1"],
    ['"abc', "a text without its closing quote"],
    ['"\\x"', "a bad escape"],
    ['"\\u12g4"', "a bad \\u escape"],
    ["[1] 2", "text after the value"],
    ["[".repeat(100), "nesting too deep"],
  ])("refuses %j: %s", (text, message) => {
    expect(() => parseRawJson(text)).toThrow(message);
  });
});
