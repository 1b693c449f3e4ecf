import { describe, expect, it } from "vitest";
import { fromLink, toLink, type LinkContent } from "../src/fragment";

const KNOWN = ["air.1", "air.3", "B3", "pressure"];

describe("the link with a baseline and scenarios", () => {
  it.each<[string, LinkContent, string]>([
    ["a case alone, as links were", { values: { B3: "2.5" }, baseline: null, scenarios: [] }, "#B3=2.5"],
    ["nothing", { values: {}, baseline: null, scenarios: [] }, ""],
    ["a baseline as the file", { values: {}, baseline: {}, scenarios: [] }, "#@baseline"],
    [
      "all of them, names encoded",
      {
        values: { B3: "2.5" },
        baseline: { B3: "2.0", pressure: "95" },
        scenarios: [
          { name: "Wet & hot", values: { "air.3": "0.95" } },
          { name: "as the file", values: {} },
        ],
      },
      "#B3=2.5&@baseline&B3=2.0&pressure=95&@scenario=Wet%20%26%20hot&air.3=0.95&@scenario=as%20the%20file",
    ],
  ])("%s", (_, content, link) => {
    expect(toLink(content)).toBe(link);
    expect(fromLink(link, KNOWN)).toEqual({ ...content, problems: [] });
  });

  it("opens an old link's case as before, keys in any case", () => {
    expect(fromLink("#b3=2.5&AIR.3=0.55", KNOWN)).toEqual({
      values: { B3: "2.5", "air.3": "0.55" },
      baseline: null,
      scenarios: [],
      problems: [],
    });
  });

  it.each([
    ["#@scenario&B3=3", '"@scenario"'],
    ["#@scenario=%20&B3=3", '"@scenario=%20"'],
    ["#@scenario=%E0%A4&B3=3", '"@scenario=%E0%A4"'],
    ["#@sceanrio=x&B3=3", '"@sceanrio=x"'],
    ["#@baseline=x&B3=3", '"@baseline=x"'],
  ])("leaves out the marker %s and its values", (link, part) => {
    const read = fromLink(link + "&@scenario=kept&B3=4", KNOWN);
    expect(read.problems).toEqual([`the link's part ${part} is not a baseline or a scenario of its own name`]);
    expect([read.values, read.baseline, read.scenarios]).toEqual([{}, null, [{ name: "kept", values: { B3: "4" } }]]);
  });

  it("leaves out a second baseline or a scenario named twice, and a bad value where it is", () => {
    const read = fromLink("#@baseline&B3=1&@baseline&B3=2&@scenario=a&B3=x&air.1=7&@scenario=a&B3=5", KNOWN);
    expect(read.baseline).toEqual({ B3: "1" });
    expect(read.scenarios).toEqual([{ name: "a", values: { "air.1": "7" } }]);
    expect(read.problems).toEqual([
      "the link's part \"@baseline\" is not a baseline or a scenario of its own name",
      'the link\'s B3: "x" is not a number',
      "the link's part \"@scenario=a\" is not a baseline or a scenario of its own name",
    ]);
  });
});
