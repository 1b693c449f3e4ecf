// The page in US units and its numbers to read, against the real
// tambro-studio in headless Chromium: a value typed in US units is sent and
// saved as the float of its exact conversion, a field not typed in keeps
// its text, the units are kept in the link; a text with blanks around it is
// taken, a decimal comma is answered and sends nothing.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { api, kTestMs, type, withPage as withCasePage } from "./case_page.mjs";

// 1 lb is 0.45359237 kg, 1 F is 1/1.8 K: the definitions, not the studio's table.
const kKgPerLb = 0.45359237;

// The page is ready once its first run answers, whether or not its results can be.
const kReady = '[data-run-status="ok"], [data-run-status="impossible"]';

// The page may log no error at all: no answer here is refused.
const withPage = (body, options) => withCasePage(body, { ready: kReady, tolerated: null, ...options });

// The inputs of each run the page asks for, as sent.
function runsSent(page) {
  const sent = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === "/api/run") sent.push(JSON.parse(r.postData()).inputs);
  });
  return sent;
}

const fields = (page) =>
  page.locator(".case-tables input").evaluateAll((els) => Object.fromEntries(els.map((e) => [e.name, e.value])));
const unitOfRow = (page, key) => page.locator(`tr[data-key="${key}"] [data-si-unit]`).textContent();
const idle = (page) => page.waitForFunction(() => !document.querySelector("[data-run-status]").hasAttribute("data-busy"));

test("typed in US units, a value is saved as the float of its exact conversion; back in SI nothing else changed", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const inSi = await fields(page);
    const sent = runsSent(page);
    await page.locator('select[name="units"]').selectOption("US");
    assert.equal(await unitOfRow(page, "air.1"), "lb/day");
    const inUs = await fields(page);
    assert.ok(Math.abs(Number(inUs["air.1"]) / Number(inSi["air.1"]) - 1 / kKgPerLb) < 1e-6, `air.1 shows ${inUs["air.1"]} lb/day`);
    assert.ok(Math.abs(Number(inUs["A1"]) - (Number(inSi["A1"]) * 1.8 + 32)) < 1e-4, `A1 shows ${inUs["A1"]} F`);
    assert.equal(inUs["B3"], inSi["B3"], "% vol has no US counterpart");
    await page.waitForFunction(() => location.hash === "#units=US");

    await type(page, "air.1", "15000");
    await page.waitForFunction(() => location.hash.includes("air.1="));
    await idle(page);
    const run = sent.at(-1);
    assert.equal(Math.fround(Number(run["air.1"])), Math.fround(15000 * kKgPerLb), `air.1 is sent as ${run["air.1"]} kg/day`);
    for (const [key, text] of Object.entries(inSi)) {
      if (key !== "air.1") assert.equal(run[key], text, `${key} is sent as the file's text`);
    }

    await page.locator('button[name="save"]').click();
    // The file keeps seven digits: it says what it will hold first.
    await page.getByRole("button", { name: "Save as the file will hold it" }).click();
    await page.getByText("saved DIGESTER.DEF").waitFor();
    const expected = await api(studio, "/api/def", { inputs: { ...inSi, "air.1": String(Math.fround(15000 * kKgPerLb)) } });
    assert.equal(readFileSync(studio.file, "utf8"), expected.text);

    await page.locator('select[name="units"]').selectOption("SI");
    assert.equal(await unitOfRow(page, "air.1"), "kg/day");
    const back = await fields(page);
    assert.deepEqual(back, { ...inSi, "air.1": back["air.1"] });
    assert.equal(Math.fround(Number(back["air.1"])), Math.fround(15000 * kKgPerLb));
    await page.waitForFunction(() => !location.hash.includes("units="));
  });
});

test("a link with units=US opens in US units, its results converted and their texts kept in data-value", { timeout: kTestMs }, async () => {
  await withPage(
    async ({ page }) => {
      assert.equal(await page.locator('select[name="units"]').inputValue(), "US");
      const load = page.locator('#key-figures [data-result="cooling_load_1"]');
      const si = Number(await load.getAttribute("data-value"));
      const us = Number((await load.textContent()).replace(/\u202f/g, ""));
      assert.ok(Math.abs(us / si - 1 / 1.05505585262) < 1e-6, `cooling_load_1 ${si} kJ/day shows ${us}`);
      assert.match(await page.locator("#key-figures thead").textContent(), /BTU\/day/);
      await page.locator('select[name="digits"]').selectOption("3");
      const three = (await load.textContent()).replace(/\u202f/g, "");
      assert.equal(three, String(Number(us.toPrecision(3))));
      assert.equal(Number(await load.getAttribute("data-value")), si);
    },
    { fragment: "#units=US" },
  );
});

test("a text with blanks around it is taken; a decimal comma is answered and sends nothing", { timeout: kTestMs }, async () => {
  await withPage(async ({ page }) => {
    const sent = runsSent(page);
    const field = page.locator('input[name="B3"]');
    await field.fill(" 2.5 ");
    await page.waitForFunction(() => document.querySelector('input[name="B3"]').getAttribute("aria-invalid") === "false");
    await idle(page);
    assert.equal(sent.at(-1).B3, "2.5");
    assert.equal(await field.inputValue(), " 2.5 ");
    const asked = sent.length;
    await field.fill("1,5");
    await page.waitForFunction(() => document.querySelector('input[name="B3"]').getAttribute("aria-invalid") === "true");
    assert.equal(await page.locator("#f-B3-m").textContent(), "use a point: 1.5; in use: 2.5");
    await page.waitForTimeout(200);
    assert.equal(sent.length, asked, "nothing is sent for a decimal comma");
  });
});
