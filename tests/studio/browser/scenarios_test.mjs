// Scenarios beside the baseline in headless Chromium against the real
// tambro-studio: each figure tambro-report's for its case, with its
// difference from the baseline; a link that holds them opens them; a
// scenario file downloaded opens again, and a malformed one is refused.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { caseInputs, coolingLoad, kTestMs, type, withPage } from "./case_page.mjs";

// The texts of cooling_load_3 in the scenarios' table, column by column
// (the baseline's first), and the differences beside them.
async function table(page) {
  return page.evaluate(() => ({
    values: [...document.querySelectorAll('.scenarios [data-result="cooling_load_3"]')].map((e) =>
      e.getAttribute("data-value"),
    ),
    changes: [...document.querySelectorAll('.scenarios [data-result="cooling_load_3"] + .chg')].map((e) =>
      e.getAttribute("data-change"),
    ),
    heads: [...document.querySelectorAll(".scenarios thead .scenario-name")].map((e) => e.textContent),
  }));
}

// Waits until the table shows `n` values of cooling_load_3.
const shownFor = (page, n) =>
  page.waitForFunction((n) => document.querySelectorAll('.scenarios [data-result="cooling_load_3"]').length === n, n);

// A change "+1234 kJ/day (+5.6 %)" read back as its number and its percentage.
function changeOf(text) {
  // Its digits grouped with narrow spaces: read without them.
  const m = /^([+\u2212])([0-9.e+-]+) (\S+) \(([+\u2212])([0-9.e+-]+) %\)$/.exec(text.replaceAll("\u202f", ""));
  assert.ok(m, `the change reads "${text}"`);
  const sign = (s) => (s === "+" ? 1 : -1);
  return { value: sign(m[1]) * Number(m[2]), unit: m[3], pct: sign(m[4]) * Number(m[5]) };
}

function expectChange(text, now, base) {
  const d = Number(now) - Number(base);
  const got = changeOf(text);
  assert.ok(Math.abs(got.value - d) <= 1e-3 * Math.abs(d), `${text} for ${now} - ${base}`);
  // The percentage of the baseline's magnitude, signed as the change.
  const pct = (100 * d) / Math.abs(Number(base));
  assert.ok(Math.abs(got.pct - pct) <= 1e-2 * Math.abs(pct), text);
  assert.equal(got.unit, "kJ/day");
}

test("a link with a baseline and scenarios opens them, each run as tambro-report runs it", { timeout: kTestMs }, async () => {
  const link = "#B3=2.5&@baseline&B3=2.0&@scenario=Wet%20air&air.3=0.9&@scenario=As%20the%20baseline";
  await withPage(
    async ({ page, studio }) => {
      assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.5");
      await shownFor(page, 3);
      const base = coolingLoad(studio.dir, 3);
      const wet = coolingLoad(studio.dir, 3, { "air.3": "0.9" });
      const got = await table(page);
      assert.deepEqual(got.heads, ["Baseline", "Wet air", "As the baseline"]);
      assert.deepEqual(got.values, [base, wet, base]);
      expectChange(got.changes[0], wet, base);
      assert.equal(got.changes[1], "none", "the baseline's own case differs in nothing");
      // The page's own link holds them again (B3 = 2.0 is the file's: not written).
      await page.waitForFunction((l) => location.hash === l, link.replace("@baseline&B3=2.0", "@baseline"));
    },
    { fragment: link },
  );
  // An old link: the case alone, no scenario.
  await withPage(
    async ({ page }) => {
      assert.equal(await page.locator('input[name="air.3"]').inputValue(), "0.55");
      assert.match(await page.locator(".scenarios caption").textContent(), /^No scenario yet/);
      await page.waitForFunction(() => location.hash === "#air.3=0.55");
    },
    { fragment: "#air.3=0.55" },
  );
});

test("a scenario file downloaded opens again on a fresh page; a malformed one is refused", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    await page.getByRole("button", { name: "Keep as baseline" }).click();
    await type(page, "B3", "2.5");
    await page.waitForFunction(() => !document.querySelector("[data-run-status]").hasAttribute("data-busy"));
    await page.getByRole("tab", { name: "Scenarios" }).click();
    await page.locator('input[name="scenario-name"]').fill("B3 2.5");
    await page.getByRole("button", { name: "Keep as scenario" }).click();
    await shownFor(page, 2);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Download scenarios" }).click(),
    ]);
    assert.equal(download.suggestedFilename(), "DIGESTER.scenarios.json");
    const saved = join(studio.dir, "kept.scenarios.json");
    await download.saveAs(saved);
    const kept = JSON.parse(readFileSync(saved, "utf8"));
    assert.deepEqual(kept, {
      tambro_scenarios: 1,
      file: { name: "DIGESTER.DEF", inputs: await caseInputs(studio) },
      baseline: { values: {} },
      scenarios: [{ name: "B3 2.5", values: { B3: "2.5" } }],
    });

    // A fresh page: no scenario, then the file's.
    await page.goto(new URL("/", studio.url).href);
    await page.waitForSelector('[data-run-status="ok"]');
    await page.getByRole("tab", { name: "Scenarios" }).click();
    assert.match(await page.locator(".scenarios caption").textContent(), /^No scenario yet/);
    const bad = join(studio.dir, "bad.scenarios.json");
    writeFileSync(bad, JSON.stringify({ ...kept, scenarios: [{ name: "x", values: { B3: "2,5" } }] }));
    await page.locator('input[name="open-scenarios"]').setInputFiles(bad);
    await page
      .locator(".notice")
      .getByText("bad.scenarios.json: scenarios[0].values.B3: use a point: 2.5; nothing was opened")
      .waitFor();
    assert.match(await page.locator(".scenarios caption").textContent(), /^No scenario yet/);
    await page.locator('input[name="open-scenarios"]').setInputFiles(saved);
    await page.locator(".notice").getByText("opened kept.scenarios.json: the baseline and 1 scenario").waitFor();
    await shownFor(page, 2);
    const got = await table(page);
    const base = coolingLoad(studio.dir, 3);
    const after = coolingLoad(studio.dir, 3, { B3: "2.5" });
    assert.deepEqual([got.heads, got.values], [["Baseline", "B3 2.5"], [base, after]]);
    expectChange(got.changes[0], after, base);
    // The fields are the page's own: the file opened changed none.
    assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.0");
  });
});
