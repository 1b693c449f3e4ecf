// The page by keyboard and for a screen reader, in headless Chromium against
// the real tambro-studio: axe-core finds no violation on any tab at 1280
// and 800 px, nor with the greyed results of a stopped run or a study's
// greyed answer while it runs again; the skip links,
// the tabs' keys, and the focus kept on a study's control after it runs.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { keepToStudio, launchBrowser, startStudio } from "./harness.mjs";

const kTestMs = 120000;
const kAxe = join(process.env.TAMBRO_NODE_MODULES ?? "", "axe-core", "axe.min.js");

// axe's script goes into the page as a script of its own: the context lets
// it in past the page's policy, which admits the page's own files only.
async function withPage(size, body) {
  const studio = await startStudio();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: size, bypassCSP: true });
    const elsewhere = await keepToStudio(context, studio.url);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.setDefaultTimeout(10000);
    await page.goto(studio.url);
    await page.waitForSelector('[data-run-status="ok"]');
    await body(page);
    assert.deepEqual(errors, [], "the page threw");
    assert.deepEqual(elsewhere, [], "the page asked for other addresses");
  } finally {
    await browser.close();
    await studio.stop();
  }
}

// axe's violations of what the page shows now, each as "rule: element".
async function violations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: kAxe });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
    });
    return result.violations.flatMap((v) => v.nodes.map((n) => [v.id, n.target.join(" "), n.failureSummary]));
  });
  // A name on an element whose role takes none (a <pre>, a <div>): axe
  // lets it by when the element takes the focus, a screen reader does not.
  const named = await page.evaluate(() =>
    [...document.querySelectorAll("[aria-label], [aria-labelledby]")]
      .filter((e) => !e.hasAttribute("role") && /^(PRE|DIV|SPAN|P|CODE|B|I|EM|STRONG)$/.test(e.tagName))
      .map((e) => ["aria-prohibited-attr", e.outerHTML.slice(0, 60), "a name on an element without a role"]),
  );
  return [...found, ...named].map(([rule, target, why]) => `${rule}: ${target} (${why})`);
}

const kSizes = [
  { width: 1280, height: 800 },
  { width: 800, height: 1000 },
];
const kTabs = ["Vessel", "Report tables", "Check", "Scenarios", "Sweep", "Solve", "Optimise", "Sensitivity", "Global sensitivity", "Monte Carlo"];

for (const size of kSizes) {
  test(`${size.width} px: axe finds no violation on any tab, nor with a stopped run's greyed results`, { timeout: kTestMs }, () =>
    withPage(size, async (page) => {
      for (const name of kTabs) {
        await page.getByRole("tab", { name, exact: true }).click();
        assert.deepEqual(await violations(page), [], `the tab ${name}`);
      }
      // The studies' answers, each study run as its panel opens.
      for (const [name, label] of [
        ["Sweep", "Run sweep"],
        ["Sensitivity", "Run sensitivity"],
        ["Global sensitivity", "Run global sensitivity"],
        ["Monte Carlo", "Run Monte Carlo"],
      ]) {
        await page.getByRole("tab", { name, exact: true }).click();
        const panel = page.locator("section.st-panel:not([hidden])");
        await panel.getByRole("button", { name: label, exact: true }).click();
        await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
        await panel.locator("canvas").first().waitFor();
        assert.deepEqual(await violations(page), [], `${name} run`);
        // Run again, its call held at the network: the last answer stays,
        // greyed, and as readable.
        let release;
        const held = new Promise((r) => (release = r));
        const hold = async (route) => {
          if (route.request().method() === "POST") await held;
          await route.continue();
        };
        await page.route("**/api/**", hold);
        await panel.getByRole("button", { name: label, exact: true }).click();
        const stale = panel.locator(".st-output.st-stale");
        await stale.waitFor();
        assert.ok((await stale.locator("canvas, table").count()) > 0, `${name}: the last answer in view`);
        assert.deepEqual(await violations(page), [], `${name} rerun`);
        release();
        await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
        await page.unroute("**/api/**", hold);
        assert.equal(await stale.count(), 0, `${name}: the new answer is not greyed`);
      }
      await page.getByRole("tab", { name: "Vessel" }).click();
      await page.locator('input[name="air.3"]').fill("60");
      await page.waitForSelector('[data-run-status="stopped"]');
      assert.match(await page.locator("section.results").getAttribute("class"), /\bstale\b/);
      assert.deepEqual(await violations(page), [], "a stopped run");
      await page.getByRole("tab", { name: "Report tables" }).click();
      assert.deepEqual(await violations(page), [], "a stopped run's report tables");
    }),
  );
}

for (const size of kSizes) {
  test(`${size.width} px: the skip links lead to the results and to the studies, leaving the address alone`, { timeout: kTestMs }, () =>
    withPage(size, async (page) => {
      const hash = await page.evaluate(() => location.hash);
      const focused = () =>
        page.evaluate(() => {
          const e = document.activeElement;
          return [e.id, e.getAttribute("role") ?? e.tagName, e.textContent.slice(0, 30)];
        });
      await page.keyboard.press("Tab");
      assert.deepEqual(await focused(), ["", "A", "Skip to the results"]);
      assert.equal(await page.locator(".skip-link").first().evaluate((e) => e.getBoundingClientRect().top >= 0), true);
      await page.keyboard.press("Enter");
      assert.deepEqual((await focused()).slice(0, 2), ["results-head", "DIV"]);
      assert.ok(await page.locator("#key-figures").isVisible());
      // The studies are two keys from the page's start.
      await page.reload();
      await page.waitForSelector('[data-run-status="ok"]');
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal((await focused())[2], "Skip to the studies");
      await page.keyboard.press("Enter");
      assert.deepEqual(await focused(), ["tab-study-sweep", "tab", "Sweep"]);
      assert.equal(await page.locator("section.st-panel:not([hidden])").getAttribute("id"), "study-sweep");
      assert.equal(await page.evaluate(() => location.hash), hash);
    }),
  );
}

test("the tabs take the arrow keys, Home and End, one of them in the Tab order", { timeout: kTestMs }, () =>
  withPage({ width: 1280, height: 800 }, async (page) => {
    const state = () =>
      page.locator('.tabs [role="tab"]').evaluateAll((tabs) => ({
        focused: document.activeElement.textContent,
        selected: tabs.filter((t) => t.getAttribute("aria-selected") === "true").map((t) => t.textContent),
        inTabOrder: tabs.filter((t) => t.tabIndex === 0).map((t) => t.textContent),
      }));
    await page.getByRole("tab", { name: "Vessel" }).focus();
    const last = kTabs.at(-1);
    for (const [key, to] of [
      ["End", last],
      ["Home", "Vessel"],
      ["ArrowLeft", last],
      ["ArrowRight", "Vessel"],
      ["ArrowRight", "Report tables"],
      ["End", last],
      ["ArrowLeft", "Global sensitivity"],
    ]) {
      await page.keyboard.press(key);
      assert.deepEqual(await state(), { focused: to, selected: [to], inTabOrder: [to] }, `${key} to ${to}`);
    }
    // Tab goes from the tab into its panel.
    await page.keyboard.press("Tab");
    assert.equal(
      await page.locator("section.st-panel:not([hidden])").evaluate((p) => p.contains(document.activeElement)),
      true,
    );
  }),
);

test("a study run from the keyboard leaves the focus on its Run button", { timeout: kTestMs }, () =>
  withPage({ width: 1280, height: 800 }, async (page) => {
    await page.getByRole("tab", { name: "Sweep" }).click();
    const panel = page.locator("section.st-panel:not([hidden])");
    await panel.locator('select[name="sweep-input"]').selectOption("A1");
    await panel.locator('input[name="sweep-from"]').fill("30");
    await panel.locator('input[name="sweep-to"]').fill("60");
    await panel.locator('input[name="sweep-step"]').fill("0.001");
    const run = panel.getByRole("button", { name: "Run sweep" });
    for (let i = 0; i < 2; i++) {
      await run.focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
      await page.waitForFunction(() => document.activeElement?.textContent === "Run sweep");
      assert.equal(await run.evaluate((b) => b === document.activeElement), true, `run ${i + 1}`);
    }
    assert.ok(Number(await panel.locator(".st-sweep-chart").getAttribute("data-runs")) > 1000, "the sweep ran");
  }),
);
