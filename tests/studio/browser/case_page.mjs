// What the browser tests of the scenarios and of the file watch share: a
// page on a studio of its own, tambro-report's numbers for a case, and the
// studio's API with the token.
import assert from "node:assert/strict";
import { openPage, report, startStudio } from "./harness.mjs";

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

// Runs `body` with a studio on a copy of the example and a page on it
// (the address with `fragment`); both end whatever happens, and the page
// may log no error but the answers it expects (400, 409).
export async function withPage(body, { fragment = "" } = {}) {
  const studio = await startStudio();
  let browser;
  try {
    const opened = await openPage(studio.url + fragment);
    browser = opened.browser;
    opened.page.setDefaultTimeout(kWaitMs);
    await opened.page.waitForSelector('[data-run-status="ok"]');
    await body({ ...opened, studio });
    const errors = opened.errors.filter((e) => !/^Failed to load resource: .* status of 40[09] /.test(e));
    assert.deepEqual(errors, [], "the page logged errors");
  } finally {
    await browser?.close();
    await studio.stop();
  }
}

export async function type(page, key, text) {
  await page.locator(`input[name="${key}"]`).fill(text);
}
