// What the browser tests of the study panels share: the page on a studio of
// its own once its study tabs show, tambro-report's answer to compare with,
// and a panel opened and run.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { reportProgram, withStudioPage } from "./harness.mjs";

// Runs `body(page, studio, errors)` once the page shows its study tabs (the
// window `size`); with `noErrors`, the page may log no error.
export function withStudyTabs(body, size, { noErrors = false } = {}) {
  return withStudioPage(
    async ({ page, studio, errors }) => {
      await body(page, studio, errors);
      if (noErrors) assert.deepEqual(errors, [], "the page logged errors");
    },
    { size, ready: '[role="tab"]' },
  );
}

// tambro-report's output for `args` on the studio's copy of the case; a
// study with stopped runs exits 1, an answer that cannot be 3, and each
// still prints it.
export function reportOut(studio, args) {
  try {
    return execFileSync(reportProgram(), [studio.file, ...args], {
      cwd: studio.dir,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
      maxBuffer: 64 << 20,
    });
  } catch (e) {
    if ((e.status === 1 || e.status === 3) && e.stdout) return e.stdout;
    throw e;
  }
}

// Opens the study tab `name`; its panel.
export async function openTab(page, name) {
  await page.getByRole("tab", { name, exact: true }).click();
  return page.locator("section.st-panel:not([hidden])");
}

// Waits until `panel` is no longer busy.
export async function idle(panel) {
  await panel.page().waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
}

// Clicks the button `label` of `panel` and waits for its answer.
export async function runAndWait(panel, label) {
  await panel.getByRole("button", { name: label }).click();
  await idle(panel);
}
