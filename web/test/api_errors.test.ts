import { describe, expect, test } from "vitest";
import { errorMessage } from "../src/api";

describe("errorMessage", () => {
  test.each([
    [400, '{"error": "A1=abc: not a number"}', "A1=abc: not a number"],
    [409, '{"error": "DIGESTER.DEF changed on disk", "version": "v2"}', "DIGESTER.DEF changed on disk"],
    [500, "<html>fault</html>", "the studio answered 500"],
    [502, "", "the studio answered 502"],
    [400, '{"stopped": "the run stopped"}', "the studio answered 400"],
    [400, "null", "the studio answered 400"],
  ])("%i %s", (status, text, message) => {
    expect(errorMessage({ status, contentType: "application/json", text })).toBe(message);
  });
});
