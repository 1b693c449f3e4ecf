// The printed report, as Chromium prints the page against the real
// tambro-studio: its pages (pdfinfo), its text (pdftotext) and its images
// (pdfimages) from poppler-utils. The heading names the case file, its
// changed input and the date; every panel is in it, the study run with its
// chart; the toolbar and the tabs are not.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { openPage, report, startStudio } from "./harness.mjs";

const kTestMs = 90000;

const poppler = (program, args) => execFileSync(program, args, { encoding: "utf8" });

test("the print report holds the case, every panel and the study run, and nothing of the controls", { timeout: kTestMs }, async () => {
  const studio = await startStudio();
  const dir = mkdtempSync(join(tmpdir(), "tambro-print-"));
  let browser;
  try {
    const opened = await openPage(studio.url, { width: 1280, height: 800 });
    browser = opened.browser;
    const { page } = opened;
    page.setDefaultTimeout(15000);
    await page.waitForSelector('[data-run-status="ok"]');
    // The button prints the page.
    await page.evaluate(() => {
      window.__printed = 0;
      window.print = () => window.__printed++;
    });
    await page.locator('button[name="print"]').click();
    assert.equal(await page.evaluate(() => window.__printed), 1, "Print report calls the print");

    await page.locator('input[name="B3"]').fill("2.5");
    await page.waitForFunction(() => location.hash.includes("B3=") && !document.querySelector("[data-run-status]").hasAttribute("data-busy"));
    await page.getByRole("tab", { name: "Sweep" }).click();
    const sweep = page.locator("section.st-panel:not([hidden])");
    await sweep.locator('select[name="sweep-input"]').selectOption("A1");
    await sweep.getByRole("button", { name: "Run sweep" }).click();
    await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await sweep.elementHandle());
    await sweep.locator("canvas").first().waitFor();
    const titles = await page.locator(".screen-title").allTextContents();
    assert.equal(titles.length, 6, "six report tables");

    const pdf = join(dir, "report.pdf");
    await page.emulateMedia({ media: "print" });
    await page.pdf({ path: pdf, format: "A4", printBackground: true, preferCSSPageSize: true });
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(poppler("pdfinfo", [pdf]))[1]);
    assert.ok(pages >= 3 && pages <= 6, `${pages} pages`);
    const text = poppler("pdftotext", ["-layout", pdf, "-"]);
    const now = new Date();
    const two = (n) => String(n).padStart(2, "0");
    const today = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
    const load3 = JSON.parse(report(studio.dir, ["DIGESTER.DEF", "--set", "B3=2.5", "--format", "json"]).replace(
      /"CoolingLoad": (-?[0-9.eE+-]+)/g,
      '"CoolingLoad": "$1"',
    )).compartments["3"].results.CoolingLoad;
    // As the page shows it: the whole part's digits in threes once it has
    // five or more (a narrow space, a plain one in the PDF's text).
    const grouped = (t) => t.replace(/^(-?)([0-9]{5,})/, (_, sign, whole) => sign + whole.replace(/\B(?=(?:[0-9]{3})+$)/g, " "));
    for (const expected of [
      "tambro-studio report: DIGESTER.DEF",
      `Printed ${today}`,
      "B3 = 2.5 % vol (in the file: 2.0)",
      "Conditions of inlet air",
      "Conditions in compartments",
      "Model settings",
      "Key figures",
      "Vessel",
      "Report tables",
      ...titles.map((t) => t.trim().replace(/\s+/g, " ")),
      "CLOSURE OF COMPARTMENT 3",
      "Scenarios",
      "Sweep",
      grouped(load3),
    ]) {
      const flat = text.replace(/\s+/g, " ");
      assert.ok(flat.includes(expected), `the report holds "${expected}"`);
    }
    // Studies not run, the toolbar, the tabs and the skip links are left out.
    for (const absent of ["Monte Carlo", "Keep as baseline", "Print report", "Skip to the results", "Run sweep"]) {
      assert.ok(!text.includes(absent), `the report leaves out "${absent}"`);
    }
    // The sweep's chart is a canvas: it prints as an image.
    const images = poppler("pdfimages", ["-list", pdf]).trim().split("\n").slice(2);
    assert.ok(images.length >= 1, "the chart is printed");
  } finally {
    await browser?.close();
    await studio.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

// The report tables as the page lays them out on an A4 page's width (190 mm
// inside its margins): none runs into another or past the page's edge, the
// changes from a baseline shown or not.
test("the printed report tables fit the page's width, with a baseline's changes too", { timeout: kTestMs }, async () => {
  const studio = await startStudio();
  let browser;
  try {
    const opened = await openPage(studio.url, { width: 718, height: 1000 });
    browser = opened.browser;
    const { page } = opened;
    await page.waitForSelector('[data-run-status="ok"]');
    // The tables laid out for print: the names of those past the edge or
    // over another.
    const overlaps = async () => {
      await page.emulateMedia({ media: "print" });
      const found = await page.evaluate(() => {
        const box = document.querySelector(".screens").getBoundingClientRect();
        const tables = [...document.querySelectorAll(".screens > .screen")].map((t) => [t.querySelector(".screen-title").textContent, t.getBoundingClientRect()]);
        const found = tables.filter(([, r]) => r.left < box.left - 0.5 || r.right > box.right + 0.5).map(([name]) => `${name} past the edge`);
        for (const [i, [a, ra]] of tables.entries()) {
          for (const [b, rb] of tables.slice(i + 1)) {
            if (ra.left < rb.right - 0.5 && rb.left < ra.right - 0.5 && ra.top < rb.bottom - 0.5 && rb.top < ra.bottom - 0.5) found.push(`${a} over ${b}`);
          }
        }
        return [tables.length, found];
      });
      await page.emulateMedia({ media: "screen" });
      return found;
    };
    assert.deepEqual(await overlaps(), [6, []], "no baseline");
    await page.getByRole("button", { name: "Keep as baseline" }).click();
    await page.locator('input[name="air.1"]').fill("8000");
    await page.waitForFunction(() => document.querySelector(".screens .chg:not(:empty)") !== null);
    assert.deepEqual(await overlaps(), [6, []], "a baseline's changes shown");
  } finally {
    await browser?.close();
    await studio.stop();
  }
});
