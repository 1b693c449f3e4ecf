// The page's workbench in headless Chromium against the real tambro-studio:
// the status and the key figures stay in sight while the case is edited, a
// stopped run or a notice moves nothing, each panel is one click from the
// top, a study sits beside the case, and the check's text is not cut.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, startStudio } from "./harness.mjs";

const kTestMs = 60000;
const kSizes = [
  { width: 1280, height: 800 },
  { width: 800, height: 1000 },
];

async function withPage(size, body) {
  const studio = await startStudio();
  let browser;
  try {
    const opened = await openPage(studio.url, size);
    browser = opened.browser;
    opened.page.setDefaultTimeout(10000);
    await opened.page.waitForSelector('[data-run-status="ok"]');
    await body(opened.page);
    const errors = opened.errors.filter((e) => !/^Failed to load resource: .* status of 40[09] /.test(e));
    assert.deepEqual(errors, [], "the page logged errors");
  } finally {
    await browser?.close();
    await studio.stop();
  }
}

// Whether the element of `selector` is whole in the window and on top there
// (what is at its corners is it or inside it), as a person sees it.
function inSight(page, selector) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) return false;
    return [
      [r.left + 2, r.top + 2],
      [r.right - 2, r.top + 2],
      [r.left + 2, r.bottom - 2],
      [r.right - 2, r.bottom - 2],
    ].every(([x, y]) => el.contains(document.elementFromPoint(x, y)));
  }, selector);
}

const top = (page, selector) => page.locator(selector).evaluate((e) => Math.round(e.getBoundingClientRect().top));

for (const size of kSizes) {
  test(`${size.width} px: the status and the key figures stay in sight while each input is edited`, { timeout: kTestMs }, () =>
    withPage(size, async (page) => {
      // Field after field by the Tab key down, then Shift+Tab up, as the
      // browser scrolls to each: none is hidden under what stays on top.
      await page.locator('input[name="air.1"]').focus();
      for (const [to, keys] of [
        ["pressure", "Tab"],
        ["air.1", "Shift+Tab"],
      ]) {
        for (let key = "", i = 0; key !== to; i++) {
          assert.ok(i < 60, `${to} is reached by ${keys} (at ${key})`);
          await page.keyboard.press(keys);
          key = await page.evaluate(() => document.activeElement.name);
          assert.ok(await inSight(page, `input[name="${key}"]`), `${key} is in sight to be edited`);
          assert.ok(await inSight(page, "#key-figures"), `the key figures, editing ${key}`);
          assert.ok(await inSight(page, "[data-run-status]"), `the status, editing ${key}`);
        }
      }
      await page.locator('input[name="pressure"]').fill("95");
      await page.waitForFunction(() => location.hash.includes("pressure="));
      assert.ok(await inSight(page, "#key-figures"), "the key figures after the run");
    }),
  );

  test(`${size.width} px: a stopped run's long message and a notice do not move the page`, { timeout: kTestMs }, () =>
    withPage(size, async (page) => {
      const heights = async () => [
        await page.locator("header.toolbar").evaluate((e) => e.offsetHeight),
        await top(page, "#key-figures"),
        await top(page, ".case-side"),
      ];
      const before = await heights();
      await page.locator('input[name="air.3"]').fill("60");
      await page.waitForSelector('[data-run-status="stopped"]');
      const message = await page.locator("[data-run-status]").textContent();
      assert.ok(message.length > 150, `a long message: ${message}`);
      assert.deepEqual(await heights(), before, "toolbar height, key figures' and case's tops, stopped");
      // The whole message can be read in its slot, scrolled.
      const slot = await page.locator("[data-run-status]").evaluate((e) => [e.scrollHeight, getComputedStyle(e).overflowY]);
      assert.ok(slot[1] === "auto" || slot[1] === "scroll", "the message scrolls in its slot");
      await page.locator('input[name="air.3"]').fill("0.6");
      await page.waitForSelector('[data-run-status="ok"]');
      await page.locator('button[name="save"]').click();
      await page.locator(".notice").getByText("saved DIGESTER.DEF").waitFor();
      assert.deepEqual(await heights(), before, "toolbar height, key figures' and case's tops, with a notice");
      assert.ok(await inSight(page, "#key-figures"), "the notice leaves the key figures in sight");
      await page.getByRole("button", { name: "Dismiss" }).click();
      assert.equal(await page.locator(".notice-box").isVisible(), false, "the notice put away");
    }),
  );

  test(`${size.width} px: each panel is one click on a tab at the top, the check's text whole in its box`, { timeout: kTestMs }, () =>
    withPage(size, async (page) => {
      const panels = [
        ["Vessel", "svg.vessel"],
        ["Report tables", ".screens"],
        ["Check", "pre.check"],
        ["Scenarios", ".scenarios-panel"],
        ["Sweep", '[name="sweep-input"]'],
        ["Solve", '[name="solve-input"]'],
        ["Optimise", '[name="opt-objective"]'],
        ["Sensitivity", '[name="sensitivity-inputs"]'],
        ["Global sensitivity", '[name="gs-method"]'],
        ["Monte Carlo", '[name="mc-input"]'],
      ];
      const names = await page.locator('.tabs [role="tab"]').allTextContents();
      assert.deepEqual(names, panels.map(([name]) => name));
      for (const [name, content] of panels) {
        // From the top of the page, whatever was scrolled before.
        await page.evaluate(() => window.scrollTo(0, 0));
        const tab = page.getByRole("tab", { name, exact: true });
        assert.ok(await inSight(page, `[role="tab"][id="${await tab.getAttribute("id")}"]`), `the tab ${name} at the top`);
        await tab.click();
        const panel = page.locator(`[id="${await tab.getAttribute("aria-controls")}"]`);
        assert.equal(await panel.isVisible(), true, name);
        assert.equal(await page.locator(content).first().isVisible(), true, `${name} shows ${content}`);
        // Its top in the window, not under what stays on top.
        const [at, under] = await panel.evaluate((e) => [
          e.getBoundingClientRect().top,
          document.querySelector(".pinned").getBoundingClientRect().bottom,
        ]);
        assert.ok(at >= under - 1 && at < size.height - 40, `${name}'s panel is brought in sight (top at ${at}, under ${under})`);
        // One panel shown: the others of the row are hidden.
        const shown = await page.locator('.tabs [role="tab"]').evaluateAll((tabs) =>
          tabs.filter((t) => document.getElementById(t.getAttribute("aria-controls")).checkVisibility()).length,
        );
        assert.equal(shown, 1, `${name} alone`);
      }
      await page.getByRole("tab", { name: "Check" }).click();
      const check = await page.locator("pre.check").evaluate((e) => ({
        right: e.getBoundingClientRect().right,
        fits: e.scrollWidth <= e.clientWidth,
        text: e.textContent.length,
      }));
      assert.ok(check.text > 500, "the check has its text");
      assert.ok(check.right <= size.width, "the check's box is in the window");
      assert.ok(check.fits, "no line of the check is cut");
    }),
  );
}

test("1280 px: a study sits beside the case, both in sight and the case editable", { timeout: kTestMs }, () =>
  withPage({ width: 1280, height: 800 }, async (page) => {
    await page.getByRole("tab", { name: "Sweep" }).click();
    const panel = page.locator("section.st-panel:not([hidden])");
    const study = await panel.boundingBox();
    const field = await page.locator('input[name="B3"]').boundingBox();
    assert.ok(field.x + field.width <= study.x, "the case is left of the study");
    await page.locator('input[name="B3"]').fill("2.5");
    await page.waitForFunction(() => location.hash.includes("B3="));
    assert.ok(await inSight(page, "section.st-panel:not([hidden]) [name='sweep-input']"), "the study still in sight");
    assert.ok(await inSight(page, 'input[name="B3"]'), "the field still in sight");
  }),
);
