import { describe, expect, it } from "vitest";
import { fromFragment, toFragment } from "../src/fragment";

const KNOWN = ["air.1", "air.3", "waste.A", "B3", "heat.o2", "pressure"];

describe("the URL's fragment", () => {
  it.each([
    [{}, ""],
    [{ B3: "2.5" }, "#B3=2.5"],
    [{ B3: "2.5", "air.3": "0.55" }, "#B3=2.5&air.3=0.55"],
    [{ "waste.A": "-1e-3", "heat.o2": "13000" }, "#waste.A=-1e-3&heat.o2=13000"],
    [{ B3: "+2" }, "#B3=%2B2"],
  ])("%j <-> %s", (values, fragment) => {
    expect(toFragment(values)).toBe(fragment);
    expect(fromFragment(fragment, KNOWN)).toEqual({ values, problems: [] });
  });

  it("takes keys in any case, as tambro-report does, under their listed names", () => {
    expect(fromFragment("#b3=2.5&AIR.3=0.5", KNOWN).values).toEqual({ B3: "2.5", "air.3": "0.5" });
  });

  it.each([
    ["#Z9=1", 'the link names no input or setting "Z9"'],
    ["#B3", 'the link\'s part "B3" has no "=VALUE"'],
    ["#B3=abc", 'the link\'s B3: "abc" is not a number'],
    ["#B3=1e39", "the link's B3: 1e39 is outside the single-precision range"],
    ["#B3=%E0%A4%A", 'the link\'s part "B3=%E0%A4%A" is not well encoded'],
    ["#token=" + "a".repeat(64), 'the link names no input or setting "token"'],
  ])("leaves out %s: %s", (fragment, problem) => {
    const read = fromFragment(fragment + "&air.1=7100", KNOWN);
    expect(read.problems).toEqual([problem]);
    expect(read.values).toEqual({ "air.1": "7100" });
  });
});
