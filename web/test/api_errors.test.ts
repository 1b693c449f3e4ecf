import { describe, expect, test } from "vitest";
import { errorOf } from "../src/api";

describe("errorOf", () => {
  test.each([
    [400, '{"error": "\\"abc\\" is not a number", "member": "inputs.A1"}', '"abc" is not a number', "inputs.A1"],
    [422, '{"error": "no root in the bracket", "member": "solve[1]"}', "no root in the bracket", "solve[1]"],
    [400, '{"error": "the body is not JSON"}', "the body is not JSON", ""],
    [409, '{"error": "DIGESTER.DEF changed on disk", "version": "v2"}', "DIGESTER.DEF changed on disk", ""],
    [400, '{"error": "x", "member": 3}', "x", ""],
    [500, "<html>fault</html>", "the studio answered 500", ""],
    [502, "", "the studio answered 502", ""],
    [400, '{"stopped": "the run stopped"}', "the studio answered 400", ""],
    [400, "null", "the studio answered 400", ""],
    [401, '{"error": "open the address"}', "Open the address that tambro-studio printed when it started.", ""],
  ])("%i %s", (status, text, message, member) => {
    expect(errorOf({ status, contentType: "application/json", text })).toEqual({ message, member });
  });
});
