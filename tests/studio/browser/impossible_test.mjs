// A case whose results or inputs cannot be, against the real tambro-studio
// in headless Chromium: it runs, the status line says so in its slot, and
// each result and field concerned is marked with why.
import assert from "node:assert/strict";
import { test } from "node:test";
import { api, kTestMs, type, withPage as withCasePage } from "./case_page.mjs";

// The page may log no error at all: no answer here is refused.
const withPage = (body) => withCasePage(body, { tolerated: null });

const status = (page) => page.locator("[data-run-status]");
const height = (locator) => locator.evaluate((el) => el.getBoundingClientRect().height);

// Every shown result's name and its data-impossible (null for none).
const marks = (page) =>
  page
    .locator("[data-result]")
    .evaluateAll((els) => els.map((e) => [e.getAttribute("data-result"), e.getAttribute("data-impossible")]));

test("B1 = 30 runs with results that cannot be: said in the status's slot, each marked with why, gone once B1 is back", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const toolbar = page.locator("header.toolbar");
    const okHeight = await height(toolbar);
    const { check } = await api(studio, "/api/run?format=full", { inputs: { B1: "30" } });
    const why = new Map(check.impossible.map((i) => [i.result, i.why]));
    assert.ok(why.size > 1, "B1 = 30 gives results that cannot be");
    const list = await api(studio, "/api/list");
    // The key figures first; by its meaning in words, or by its name if it
    // has none.
    const keyFigures = new Set(await page.locator("#key-figures [data-result]").evaluateAll((els) => els.map((e) => e.getAttribute("data-result"))));
    const name = (check.impossible.find((i) => keyFigures.has(i.result)) ?? check.impossible[0]).result;
    const first = list.results.find((r) => r.name === name)?.meaning || name;

    await type(page, "B1", "30");
    await page.waitForSelector('[data-run-status="impossible"]');
    const line = await status(page).textContent();
    assert.ok(line.startsWith(`done: ${why.size} results cannot be: ${first} `), line);
    assert.equal(await height(toolbar), okHeight, "the toolbar keeps its height");
    const box = await status(page).evaluate((el) => [el.getBoundingClientRect().height, el.parentElement.getBoundingClientRect().height]);
    assert.ok(box[0] <= box[1] + 0.5, `the status stays in its slot: ${box}`);
    const title = await status(page).getAttribute("title");
    assert.equal(title.split("\n").length, why.size + (check.impossible_inputs?.length ?? 0) + (check.look_at?.length ?? 0));

    const shown = await marks(page);
    assert.ok(shown.some(([name]) => why.has(name)), "some of them are shown");
    for (const [name, mark] of shown) assert.equal(mark, why.get(name) ?? null, name);
    assert.equal(await page.locator(".impossible-list li").count(), title.split("\n").length);

    await type(page, "B1", (await api(studio, "/api/case")).inputs.B1.toString());
    await page.waitForSelector('[data-run-status="ok"]');
    assert.deepEqual((await marks(page)).filter(([, mark]) => mark !== null), []);
    assert.equal(await status(page).getAttribute("title"), null);
  });
});

test("air.1 = -7000: the field that cannot be is marked with why, and the status names it", { timeout: kTestMs }, async (t) => {
  await withPage(async ({ page, studio }) => {
    const { check } = await api(studio, "/api/run?format=full", { inputs: { "air.1": "-7000" } });
    if (!check.impossible_inputs) return t.skip("the studio's check names no input that cannot be");
    const input = check.impossible_inputs.find((i) => i.input === "air.1");
    assert.ok(input, "air.1 = -7000 cannot be");

    const field = page.locator('input[name="air.1"]');
    await field.fill("-7000");
    await page.waitForSelector('[data-run-status="impossible"]');
    assert.match(await status(page).textContent(), /input(s)? cannot be: (.+, )?air\.1 -7000 kg\/day/);
    assert.equal(await field.getAttribute("data-impossible"), input.why);
    assert.match(await field.getAttribute("class"), /\bimpossible\b/);
    assert.ok((await page.locator("#f-air-1-m").textContent()).startsWith(`cannot be: ${input.why}`));
    // Each input to look at is named: as one that cannot be, or after "look at".
    for (const look of check.look_at ?? []) {
      assert.match(await status(page).textContent(), new RegExp(`(cannot be: |look at )(.+, )?${look.input.replace(".", "\\.")}( |,|$)`));
    }
    await field.fill(String((await api(studio, "/api/case")).inputs["air.1"]));
    await page.waitForSelector('[data-run-status="ok"]');
    assert.equal(await field.getAttribute("data-impossible"), null);
  });
});
