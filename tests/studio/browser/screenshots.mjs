// Draws the screenshots of the studio's page in docs/ (`make screenshots`):
// each panel of the workbench's tabs, with a case changed from the file, a
// baseline, two scenarios and each study run, in windows 1920, 1280 and 800
// px wide (page-PANEL-WIDTH.png); a run that stopped at 800 px; and the
// first pages of the printed report. Not a test: look at them.
//   node screenshots.mjs OUT_DIR
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openPage, startStudio } from "./harness.mjs";

const out = process.argv[2] ?? "docs";
const studio = await startStudio();
const problems = [];
const kSizes = [
  [1920, 1080],
  [1280, 800],
  [800, 1000],
];

async function studyDone(page, panel) {
  await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
}

// The case changed, a baseline and two scenarios kept, each study run.
async function setUp(page) {
  await page.getByRole("button", { name: "Keep as baseline" }).click();
  await page.getByRole("tab", { name: "Scenarios" }).click();
  await page.fill('input[name="scenario-name"]', "As the file");
  await page.getByRole("button", { name: "Keep as scenario" }).click();
  await page.fill('input[name="B3"]', "2.5");
  await page.fill('input[name="air.1"]', "8000");
  await page.waitForFunction(() => location.hash.includes("air.1="));
  await page.waitForTimeout(200);
  await page.fill('input[name="scenario-name"]', "More air, B3 2.5");
  await page.getByRole("button", { name: "Keep as scenario" }).click();

  await page.getByRole("tab", { name: "Sweep" }).click();
  let p = page.locator("section.st-panel:not([hidden])");
  await p.locator('select[name="sweep-input"]').selectOption("A1");
  await p.locator('[name="sweep-from"]').fill("30");
  await p.locator('[name="sweep-to"]').fill("70");
  await p.locator('[name="sweep-step"]').fill("0.5");
  await p.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "cooling_load_2", "cooling_load_3", "moisture_OUT_3"]);
  await p.getByRole("button", { name: "Run sweep" }).click();
  await studyDone(page, p);

  await page.getByRole("tab", { name: "Solve" }).click();
  p = page.locator("section.st-panel:not([hidden])");
  await p.getByRole("button", { name: "Add an input" }).click();
  await p.locator('select[name="solve-input"]').nth(1).selectOption("D1");
  await p.locator('[name="solve-lo"]').nth(1).fill("0");
  await p.locator('[name="solve-hi"]').nth(1).fill("2000");
  await p.locator('select[name="solve-result"]').nth(1).selectOption("moisture_OUT_1");
  await p.locator('[name="solve-value"]').nth(1).fill("70");
  await p.getByRole("button", { name: "Solve" }).click();
  await studyDone(page, p);

  await page.getByRole("tab", { name: "Optimise" }).click();
  p = page.locator("section.st-panel:not([hidden])");
  await p.getByRole("button", { name: "Optimise", exact: true }).click();
  await studyDone(page, p);

  await page.getByRole("tab", { name: "Sensitivity", exact: true }).click();
  p = page.locator("section.st-panel:not([hidden])");
  await p.locator('select[name="sensitivity-inputs"]').selectOption(["air.1", "waste.1", "waste.3", "A1", "A2", "B1", "D1"]);
  await p.locator('select[name="sensitivity-outputs"]').selectOption(["cooling_load_1", "cooling_load_total"]);
  await p.getByRole("button", { name: "Run sensitivity" }).click();
  await studyDone(page, p);

  await page.getByRole("tab", { name: "Global sensitivity" }).click();
  p = page.locator("section.st-panel:not([hidden])");
  await p.getByRole("button", { name: "Run global sensitivity" }).click();
  await studyDone(page, p);

  await page.getByRole("tab", { name: "Monte Carlo" }).click();
  p = page.locator("section.st-panel:not([hidden])");
  await p.getByRole("button", { name: "Add an input" }).click();
  await p.locator('select[name="mc-input"]').nth(1).selectOption("B1");
  await p.locator('select[name="mc-dist"]').nth(1).selectOption("normal");
  await p.locator('[name="mc-mean"]').fill("5");
  await p.locator('[name="mc-sd"]').fill("0.3");
  await p.locator('[name="mc-runs"]').fill("20000");
  await p.getByRole("button", { name: "Run Monte Carlo" }).click();
  await studyDone(page, p);
}

const kPanels = [
  ["Vessel", "vessel"],
  ["Report tables", "reports"],
  ["Check", "check"],
  ["Scenarios", "scenarios"],
  ["Sweep", "sweep"],
  ["Solve", "solve"],
  ["Optimise", "optimise"],
  ["Sensitivity", "sensitivity"],
  ["Global sensitivity", "global"],
  ["Monte Carlo", "monte-carlo"],
];

async function withPage(width, height, act) {
  const { browser, page, errors } = await openPage(studio.url, { width, height });
  try {
    page.setDefaultTimeout(30000);
    await page.waitForSelector('[data-run-status="ok"]');
    await act(page);
    // An answer of 4xx is the page asking the studio to judge a value.
    const faults = errors.filter((e) => !/^Failed to load resource: the server responded with a status of 4\d\d/.test(e));
    problems.push(...faults.map((e) => `${width}: ${e}`));
  } finally {
    await browser.close();
  }
}

const shoot = async (page, name) => {
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${out}/${name}.png` });
  console.log(`${out}/${name}.png`);
};

try {
  for (const [width, height] of kSizes) {
    await withPage(width, height, async (page) => {
      await setUp(page);
      for (const [tab, name] of kPanels) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.getByRole("tab", { name: tab, exact: true }).click();
        // A study's answer under its form: its top brought in sight.
        const output = page.locator("section.st-panel:not([hidden]) .st-output");
        if (width !== 800 && (await output.count())) {
          await output.evaluate((e) => {
            const scroller = e.closest(".bench-scroll");
            scroller.scrollTop += e.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 140;
          });
        }
        await shoot(page, `page-${name}-${width}`);
      }
      if (width !== 800) return;
      // The printed report, its first two pages.
      const dir = mkdtempSync(join(tmpdir(), "tambro-shots-"));
      try {
        await page.emulateMedia({ media: "print" });
        await page.pdf({ path: join(dir, "report.pdf"), format: "A4", printBackground: true, preferCSSPageSize: true });
        execFileSync("pdftoppm", ["-r", "70", "-png", "-f", "1", "-l", "2", join(dir, "report.pdf"), join(dir, "print")]);
        for (const [i, file] of readdirSync(dir).filter((f) => f.endsWith(".png")).sort().entries()) {
          renameSync(join(dir, file), `${out}/print-page-${i + 1}.png`);
          console.log(`${out}/print-page-${i + 1}.png`);
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
  await withPage(800, 1000, async (page) => {
    await page.fill('input[name="air.3"]', "60");
    await page.waitForSelector('[data-run-status="stopped"]');
    await shoot(page, "page-stopped-800");
  });
} finally {
  await studio.stop();
}
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
