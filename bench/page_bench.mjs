// The page of tambro-studio in headless Chromium against the real studio:
//  - a keystroke in a field to the new results drawn (p50 and p95 over 200
//    edits of B3, each one key that changes its value): to the results in
//    the page, and to the next frame after them; and the requests the page
//    sends for each edit, by call;
//  - opening the URL to a usable page (the case run and shown), 20 times;
//  - a sweep of 2.5 million runs from the click to its chart drawn, and the
//    page's memory then (the JavaScript heap in use, from the DevTools
//    protocol's Performance.getMetrics); then the download of its CSV;
//  - a 10^6-run Monte Carlo from the click to its histograms, beside the
//    same Monte Carlo of tambro-report as a process.
// Run by `make bench-page`; the environment names the programs as for the
// browser tests.
import { execFileSync } from "node:child_process";
import { statSync } from "node:fs";
import { launchBrowser, openPage, reportProgram, startStudio } from "../tests/studio/browser/harness.mjs";

const kEdits = 200;
const kOpenings = 20;
const kMonteCarlos = 3;
const kSweeps = 3;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * (sorted.length - 1)))];
}
const ms = (v) => `${v.toFixed(1)} ms`;

// Waits until `predicate(arg)` holds in the page, looking every few ms (the
// page's policy forbids the compiled predicates of waitForFunction).
async function until(page, predicate, arg, timeout = 10000) {
  const end = performance.now() + timeout;
  while (!(await page.evaluate(predicate, arg))) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${predicate}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

async function keystrokes(studio) {
  const { browser, page } = await openPage(studio.url, { width: 1920, height: 1080 });
  try {
    await page.waitForSelector('[data-run-status="ok"]');
    await page.evaluate(() => {
      window.__times = [];
      let keyAt = 0;
      let shown = null;
      document.addEventListener("keydown", (e) => {
        if (/^[0-9]$/.test(e.key)) keyAt = e.timeStamp;
      }, true);
      const result = () => document.querySelector('[data-result="cooling_load_3"]')?.getAttribute("data-value");
      shown = result();
      new MutationObserver(() => {
        const now = result();
        if (now === shown) return;
        shown = now;
        if (!keyAt) return;
        const dom = performance.now() - keyAt;
        const start = keyAt;
        keyAt = 0;
        requestAnimationFrame(() => window.__times.push({ dom, frame: performance.now() - start }));
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-value"] });
    });
    const field = page.locator('input[name="B3"]');
    await field.fill("2.5");
    await page.waitForTimeout(300);
    await page.evaluate(() => { window.__times = []; });
    const calls = new Map();
    // Every request, the API's and any other (an icon asked for again).
    page.on("request", (r) => {
      const url = new URL(r.url());
      const call = `${r.method()} ${url.pathname}${url.search}`;
      calls.set(call, (calls.get(call) ?? 0) + 1);
    });
    await field.focus();
    for (let i = 0; i < kEdits; i++) {
      await page.keyboard.press("End");
      await page.keyboard.press("Shift+ArrowLeft");
      await page.keyboard.press(i % 2 === 0 ? "7" : "5");
      await until(page, (n) => window.__times.length >= n, i + 1);
    }
    await page.waitForTimeout(300);
    const times = await page.evaluate(() => window.__times);
    const sent = [...calls.values()].reduce((a, b) => a + b, 0);
    const each = [...calls].map(([call, n]) => `${call} ${(n / kEdits).toFixed(2)}`).join(", ");
    console.log(`requests per edit: ${(sent / kEdits).toFixed(2)} (${each})`);
    const dom = times.map((t) => t.dom);
    const frame = times.map((t) => t.frame);
    console.log(`keystroke to results in the page, ${times.length} edits: p50 ${ms(percentile(dom, 0.5))}, p95 ${ms(percentile(dom, 0.95))}`);
    console.log(`keystroke to the frame drawn after them:       p50 ${ms(percentile(frame, 0.5))}, p95 ${ms(percentile(frame, 0.95))}`);
  } finally {
    await browser.close();
  }
}

async function openings(studio) {
  const browser = await launchBrowser();
  try {
    const times = [];
    for (let i = 0; i < kOpenings; i++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript(() => {
        new MutationObserver((_, observer) => {
          if (document.querySelector('[data-run-status="ok"]')) {
            window.__usable = performance.now();
            observer.disconnect();
          }
        }).observe(document, { subtree: true, childList: true, attributes: true });
      });
      const page = await context.newPage();
      await page.goto(studio.url);
      await until(page, () => window.__usable !== undefined);
      times.push(await page.evaluate(() => window.__usable));
      await context.close();
    }
    console.log(`opening the URL to a usable page, ${times.length} times: p50 ${ms(percentile(times, 0.5))}, worst ${ms(Math.max(...times))}`);
  } finally {
    await browser.close();
  }
}

// The JavaScript heap in use, in MB, after a collection of its garbage.
async function heapMb(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("Performance.enable");
  const { metrics } = await cdp.send("Performance.getMetrics");
  await cdp.detach();
  return metrics.find((m) => m.name === "JSHeapUsedSize").value / 2 ** 20;
}

async function bigSweep(studio) {
  const { browser, page } = await openPage(studio.url, { width: 1280, height: 1000 });
  try {
    await page.waitForSelector('[data-run-status="ok"]');
    await page.getByRole("tab", { name: "Sweep" }).click();
    const panel = page.locator("section.st-panel:not([hidden])");
    await panel.locator('select[name="sweep-input"]').selectOption("B1");
    await panel.locator('input[name="sweep-from"]').fill("2");
    await panel.locator('input[name="sweep-to"]').fill("8");
    // 2.5 million runs
    await panel.locator('input[name="sweep-step"]').fill("0.0000024");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "cooling_load_2", "moisture_OUT_1"]);
    const before = await heapMb(page);
    const times = [];
    let heap = 0;
    for (let i = 0; i < kSweeps; i++) {
      await page.evaluate(() => document.querySelector(".st-sweep-chart")?.removeAttribute("data-runs"));
      let start = performance.now();
      await panel.getByRole("button", { name: "Run sweep" }).click();
      // The page asks before a sweep this long: timed from the answer.
      const confirm = panel.getByRole("button", { name: /^Run [0-9,]+ runs$/ });
      if (await confirm.waitFor({ timeout: 1000 }).then(() => true, () => false)) {
        start = performance.now();
        await confirm.click();
      }
      await until(
        page,
        () => {
          const el = document.querySelector("section.st-panel:not([hidden])");
          return !el.hasAttribute("aria-busy") && el.querySelector(".st-sweep-chart[data-runs]") !== null;
        },
        undefined,
        120000,
      );
      times.push(performance.now() - start);
      heap = Math.max(heap, await heapMb(page));
    }
    const chart = panel.locator(".st-sweep-chart");
    const [runs, shown] = [await chart.getAttribute("data-runs"), await chart.getAttribute("data-shown")];
    const drawn = shown === null ? `${runs} runs drawn` : `${shown} of its ${runs} runs drawn`;
    console.log(`a sweep of 2.5 million runs, click to chart (${drawn}): ${times.map(ms).join(", ")}`);
    console.log(`the page's JavaScript heap: ${before.toFixed(1)} MB before, ${heap.toFixed(1)} MB with the chart`);
    // The CSV of every run, fetched for the download: its time, and the
    // heap at its highest (sampled) and once it is kept.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    let peak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const { metrics } = await cdp.send("Performance.getMetrics");
        peak = Math.max(peak, metrics.find((m) => m.name === "JSHeapUsedSize").value / 2 ** 20);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    })();
    const start = performance.now();
    const [download] = await Promise.all([
      page.waitForEvent("download", { timeout: 120000 }),
      panel.getByRole("button", { name: /^Download CSV/ }).click(),
    ]);
    const bytes = statSync(await download.path()).size;
    const took = performance.now() - start;
    sampling = false;
    await sampler;
    await cdp.detach();
    console.log(
      `its CSV (${(bytes / 2 ** 20).toFixed(0)} MB) downloaded in ${ms(took)}: heap at most ${peak.toFixed(1)} MB, ` +
        `${(await heapMb(page)).toFixed(1)} MB after`,
    );
  } finally {
    await browser.close();
  }
}

async function monteCarlo(studio) {
  const { browser, page } = await openPage(studio.url, { width: 1280, height: 1000 });
  try {
    await page.waitForSelector('[data-run-status="ok"]');
    await page.getByRole("tab", { name: "Monte Carlo" }).click();
    const panel = page.locator("section.st-panel:not([hidden])");
    await panel.locator('select[name="mc-input"]').selectOption("waste.3");
    await panel.locator('select[name="mc-dist"]').selectOption("uniform");
    await panel.locator('input[name="mc-lo"]').fill("53");
    await panel.locator('input[name="mc-hi"]').fill("63");
    await panel.locator('input[name="mc-runs"]').fill("1000000");
    await panel.locator('input[name="mc-seed"]').fill("1");
    const times = [];
    for (let i = 0; i < kMonteCarlos; i++) {
      const start = performance.now();
      await panel.getByRole("button", { name: "Run Monte Carlo" }).click();
      await until(
        page,
        () => {
          const el = document.querySelector("section.st-panel:not([hidden])");
          return !el.hasAttribute("aria-busy") && el.querySelector("[data-chart] canvas") !== null;
        },
        undefined,
        60000,
      );
      times.push(performance.now() - start);
    }
    const report = [];
    for (let i = 0; i < kMonteCarlos; i++) {
      const start = performance.now();
      execFileSync(reportProgram(), [studio.file, "--monte-carlo", "1000000", "--vary", "waste.3=uniform(53,63)", "--format", "json"], { stdio: "ignore" });
      report.push(performance.now() - start);
    }
    console.log(`10^6-run Monte Carlo, click to histograms: ${times.map(ms).join(", ")}`);
    console.log(`the same Monte Carlo of tambro-report:      ${report.map(ms).join(", ")}`);
  } finally {
    await browser.close();
  }
}

const studio = await startStudio();
try {
  await keystrokes(studio);
  await openings(studio);
  await bigSweep(studio);
  await monteCarlo(studio);
} finally {
  await studio.stop();
}
