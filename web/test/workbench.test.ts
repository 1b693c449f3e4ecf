// The workbench's own logic: the keys of its tabs, and what the printed
// report's heading says of the case.
import { describe, expect, test } from "vitest";
import { edit } from "../src/case_runs";
import { changedLines, printDate } from "../src/print";
import { tabAfterKey } from "../src/tabs";
import { pageState } from "./support/page";

describe("tabAfterKey", () => {
  test.each([
    ["ArrowRight", 0, 8, 1],
    ["ArrowRight", 7, 8, 0],
    ["ArrowDown", 3, 8, 4],
    ["ArrowLeft", 0, 8, 7],
    ["ArrowUp", 5, 8, 4],
    ["Home", 6, 8, 0],
    ["End", 1, 8, 7],
    ["End", 0, 1, 0],
    ["Tab", 2, 8, null],
    ["Enter", 2, 8, null],
    ["a", 2, 8, null],
  ])("%s from %i of %i", (key, at, count, to) => {
    expect(tabAfterKey(key, at, count)).toBe(to);
  });
});

describe("the printed report's heading", () => {
  test("names each input and setting changed, with its unit and the file's value", () => {
    const state = pageState();
    expect(changedLines(state)).toEqual([]);
    edit(state, "B3", "2.5");
    edit(state, "pressure", "95");
    // A text that cannot be in use is not a change of the case.
    edit(state, "A1", "4x");
    expect(changedLines(state)).toEqual(["B3 = 2.5 % vol (in the file: 2.0)", "pressure = 95 kPa (built in)"]);
    edit(state, "B3", "2.0");
    expect(changedLines(state)).toEqual(["pressure = 95 kPa (built in)"]);
  });

  test.each([
    [new Date(2027, 0, 3, 9, 5), "2027-01-03 09:05"],
    [new Date(2026, 11, 31, 23, 59), "2026-12-31 23:59"],
  ])("dates %s as %s", (when, text) => {
    expect(printDate(when)).toBe(text);
  });
});
