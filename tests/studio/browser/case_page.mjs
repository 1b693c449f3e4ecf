// What the browser tests of the case page share: a page on a studio of its
// own, tambro-report's numbers for a case, the studio's API with the token,
// and a value typed in a field.
import assert from "node:assert/strict";
import { report, withStudioPage } from "./harness.mjs";

export const kTestMs = 60000;
export const kWaitMs = 10000;

// A JSON text with each number replaced by the text it was written as.
export function rawJson(text) {
  return JSON.parse(
    text.replace(/"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g, (t) => (t.startsWith('"') ? t : JSON.stringify(t))),
  );
}

// tambro-report's text of result `name` of compartment k for `sets`.
export function resultOf(dir, k, name, sets = {}) {
  const args = ["DIGESTER.DEF", "--format", "json"];
  for (const [key, text] of Object.entries(sets)) args.push("--set", `${key}=${text}`);
  return rawJson(report(dir, args)).compartments[String(k)].results[name];
}

export const coolingLoad = (dir, k, sets = {}) => resultOf(dir, k, "CoolingLoad", sets);

export function api(studio, path, body) {
  return fetch(new URL(path, studio.url), {
    method: body === undefined ? "GET" : "POST",
    headers: { Authorization: `Bearer ${studio.token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then((r) => r.json());
}

// The inputs of /api/case as texts, as the page shows them.
export async function caseInputs(studio) {
  const r = await fetch(new URL("/api/case", studio.url), { headers: { Authorization: `Bearer ${studio.token}` } });
  return rawJson(await r.text()).inputs;
}

// The page's answers of 400 and 409: ones it expects and shows.
const kExpectedAnswers = /^Failed to load resource: .* status of 40[09] /;

// Runs `body` with a studio on a copy of the example and a page on it (the
// address with `fragment`, the window `size`) once `ready` is on the page;
// both end whatever happens, and the page may log no error but those
// `tolerated` matches (none for null).
export function withPage(
  body,
  { fragment = "", size, ready = '[data-run-status="ok"]', tolerated = kExpectedAnswers } = {},
) {
  return withStudioPage(
    async (opened) => {
      await body(opened);
      const errors = tolerated ? opened.errors.filter((e) => !tolerated.test(e)) : opened.errors;
      assert.deepEqual(errors, [], "the page logged errors");
    },
    { fragment, size, ready, waitMs: kWaitMs },
  );
}

// Types `text` in the field of input `key`.
export async function type(page, key, text) {
  await page.locator(`input[name="${key}"]`).fill(text);
}
