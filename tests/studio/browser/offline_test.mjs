// The page needs nothing but the studio: with every other address refused,
// it loads, runs the case and breaks no rule of its security policy; and its
// address never keeps the token.
import assert from "node:assert/strict";
import { test } from "node:test";
import { keepToStudio, launchBrowser, startStudio } from "./harness.mjs";

test("the page loads from the studio alone, within its policy", { timeout: 60000 }, async () => {
  const studio = await startStudio();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const own = new URL(studio.url).origin;
    const elsewhere = await keepToStudio(context, studio.url);
    // Violations of the policy, as the page sees them.
    await context.addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => {
      if (m.type() === "error") errors.push(m.text());
    });
    await page.goto(studio.url);
    await page.waitForSelector('[data-run-status="ok"]', { timeout: 15000 });
    assert.equal(new URL(page.url()).search, "", "the token is gone from the address");
    assert.doesNotMatch(page.url(), /[0-9a-f]{64}/);
    assert.deepEqual(elsewhere, []);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    // Every file the page took came from the studio, with the studio's policy.
    const response = await page.request.get(own + "/");
    assert.equal(
      response.headers()["content-security-policy"],
      "default-src 'self'; frame-ancestors 'none'",
    );
  } finally {
    await browser.close();
    await studio.stop();
  }
});
