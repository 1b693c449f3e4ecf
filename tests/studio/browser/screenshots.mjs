// Draws the screenshots of the studio's page in docs/ (`make screenshots`):
// the case, the results with a baseline, the scenarios, a run that stopped in
// a window 800 px wide, and each study panel. Not a test: look at them.
// With WIDTH, every shot is that wide instead.
//   node screenshots.mjs OUT_DIR [WIDTH]
import { openPage, startStudio } from "./harness.mjs";

const out = process.argv[2] ?? "docs";
const only = Number(process.argv[3] ?? 0);
const studio = await startStudio();
const problems = [];

// One page of `width` x `height`, set up by `act`, shot whole or by `shoot`.
async function shot(width, height, name, act, shoot) {
  const { browser, page, errors } = await openPage(studio.url, { width: only || width, height });
  try {
    page.setDefaultTimeout(20000);
    await page.waitForSelector('[data-run-status="ok"]');
    await act(page);
    await page.waitForTimeout(300);
    if (shoot) await shoot(page, `${out}/${name}.png`);
    else await page.screenshot({ path: `${out}/${name}.png` });
    // An answer of 4xx is the page asking the studio to judge a value.
    const faults = errors.filter((e) => !/^Failed to load resource: the server responded with a status of 4\d\d/.test(e));
    problems.push(...faults.map((e) => `${name}: ${e}`));
    console.log(`${out}/${name}.png`);
  } finally {
    await browser.close();
  }
}

// A study's tab run by `setup`, shot from the top of the studies down.
function study(tab, setup, hover) {
  return [
    async (page) => {
      // The page's sticky bar would cover the panel in a tall shot.
      await page.evaluate(() => {
        for (const e of document.querySelectorAll("body *")) {
          const p = getComputedStyle(e).position;
          if (p === "sticky" || p === "fixed") e.style.position = "static";
        }
      });
      await page.getByRole("tab", { name: tab }).click();
      const panel = page.locator("section.st-panel:not([hidden])");
      await setup(panel);
      await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle());
      await page.locator(".st-studies").scrollIntoViewIfNeeded();
      if (hover) await hover(page, panel);
    },
    async (page, path) => {
      const box = await page.locator(".st-studies").evaluate((e) => {
        const r = e.getBoundingClientRect();
        return { y: r.top + window.scrollY, height: r.height, page: document.documentElement.scrollHeight };
      });
      const height = Math.max(800, Math.ceil(box.height) + 16);
      const y = Math.max(0, Math.min(box.y - 8, box.page - height));
      const width = page.viewportSize().width;
      await page.screenshot({ path, fullPage: true, clip: { x: 0, y, width, height } });
    },
  ];
}

try {
  await shot(1280, 800, "studio-case", async (page) => {
    await page.fill('input[name="B3"]', "2.5");
    await page.fill('input[name="air.3"]', "0.55");
    await page.fill('input[name="waste.1"]', "abc");
    await page.waitForFunction(() => document.querySelector("#f-waste-1-m").textContent.includes("not a number"));
    await page.locator('input[name="A2"]').focus();
  });
  await shot(1920, 1080, "studio-results", async (page) => {
    await page.getByRole("button", { name: "Keep as baseline" }).click();
    await page.fill('input[name="B3"]', "2.5");
    await page.waitForFunction(
      () => document.querySelector('#key-figures [data-result="cooling_load_3"] + .chg').textContent !== "",
    );
  });
  await shot(1280, 800, "studio-scenarios", async (page) => {
    const keep = async (name) => {
      await page.fill('input[name="scenario-name"]', name);
      await page.getByRole("button", { name: "Keep as scenario" }).click();
    };
    await keep("As the file");
    for (const [field, value, name] of [
      ["B3", "2.5", "B3 at 2.5"],
      ["A1", "45", "B3 2.5, A1 45"],
      ["air.1", "8000", "More air"],
    ]) {
      await page.fill(`input[name="${field}"]`, value);
      await page.waitForFunction((f) => location.hash.includes(f), field);
      await page.waitForTimeout(200);
      await keep(name);
    }
    await page.evaluate(() => document.querySelector(".scenarios-panel").scrollIntoView({ block: "center" }));
  });
  await shot(800, 1000, "studio-800", async (page) => {
    await page.fill('input[name="air.3"]', "60");
    await page.waitForSelector('[data-run-status="stopped"]');
  });
  await shot(1280, 800, "studio-sweep", ...study("Sweep", async (p) => {
    await p.locator('select[name="sweep-input"]').selectOption("air.1");
    await p.locator('[name="sweep-from"]').fill("0");
    await p.locator('[name="sweep-to"]').fill("14000");
    // A long sweep: the chart draws the runs the studio picks, the
    // downloads say they fetch all of them.
    await p.locator('[name="sweep-step"]').fill("0.05");
    await p.locator('select[name="sweep-outputs"]').selectOption(
      ["cooling_load_1", "cooling_load_2", "cooling_load_3", "exhaust_O2_pct_1", "exhaust_O2_pct_3"],
    );
    await p.getByRole("button", { name: "Run sweep" }).click();
  }, async (page, p) => {
    const over = await p.locator(".u-over").boundingBox();
    await page.mouse.move(over.x + over.width * 0.5, over.y + over.height * 0.4);
  }));
  await shot(1280, 800, "studio-solve", ...study("Solve", async (p) => {
    await p.getByRole("button", { name: "Add an input" }).click();
    await p.locator('select[name="solve-input"]').nth(1).selectOption("D1");
    await p.locator('[name="solve-lo"]').nth(1).fill("0");
    await p.locator('[name="solve-hi"]').nth(1).fill("2000");
    await p.locator('select[name="solve-result"]').nth(1).selectOption("moisture_OUT_1");
    await p.locator('[name="solve-value"]').nth(1).fill("70");
    await p.getByRole("button", { name: "Solve" }).click();
  }));
  await shot(1280, 800, "studio-sensitivity", ...study("Sensitivity", async (p) => {
    await p.locator('select[name="sensitivity-inputs"]').selectOption(
      ["air.1", "air.2", "waste.1", "waste.3", "waste.4", "A1", "A2", "B1", "B2", "D1"],
    );
    await p.locator('select[name="sensitivity-outputs"]').selectOption(["cooling_load_1", "cooling_load_total"]);
    await p.getByRole("button", { name: "Run sensitivity" }).click();
  }));
  await shot(1280, 800, "studio-monte-carlo", ...study("Monte Carlo", async (p) => {
    await p.getByRole("button", { name: "Add an input" }).click();
    await p.locator('select[name="mc-input"]').nth(1).selectOption("B1");
    await p.locator('select[name="mc-dist"]').nth(1).selectOption("normal");
    await p.locator('[name="mc-mean"]').fill("5");
    await p.locator('[name="mc-sd"]').fill("0.3");
    await p.locator('[name="mc-runs"]').fill("20000");
    await p.getByRole("button", { name: "Run Monte Carlo" }).click();
  }));
} finally {
  await studio.stop();
}
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
