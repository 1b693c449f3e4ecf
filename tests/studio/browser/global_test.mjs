// The Global sensitivity panel in headless Chromium against the real
// tambro-studio: Sobol indices and Morris screening run through its
// controls, their numbers, ranking, notes and downloads compared with what
// tambro-report prints for the same study.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { openTab, reportOut, runAndWait, withStudyTabs } from "./study_page.mjs";

const kTimeout = { timeout: 120000 };
const kRun = "Run global sensitivity";
// The page may log no error, but for a study the studio refuses.
const withPage = (body, noErrors = true) => withStudyTabs(body, undefined, { noErrors });

// Three inputs, each with its distribution, as the panel's rows take them
// and as tambro-report's --vary writes them.
const kVaried = [
  ["waste.3", "uniform", ["53", "63"]],
  ["B1", "normal", ["5", "0.5"]],
  ["A2", "uniform", ["50", "60"]],
];
const kVaryArgs = kVaried.flatMap(([key, dist, params]) => ["--vary", `${key}=${dist}(${params.join(",")})`]);
const kOutputs = ["cooling_load_1", "cooling_load_total"];

async function addInputs(panel) {
  for (const [i, [key, dist, params]] of kVaried.entries()) {
    await panel.getByRole("button", { name: "Add an input" }).click();
    const row = panel.locator(".st-vary-row").nth(i);
    await row.locator('select[name="mc-input"]').selectOption(key);
    await row.locator('select[name="mc-dist"]').selectOption(dist);
    const fields = row.locator(".st-params input");
    for (const [k, p] of params.entries()) await fields.nth(k).fill(p);
  }
}

// The inputs of each result in the rank tambro-report's text gives them.
function textRanking(text) {
  const ranks = {};
  let result = null;
  for (const line of text.split("\n")) {
    const head = /^(\S+) \[/.exec(line);
    if (head) result = ranks[head[1]] = [];
    const row = /^ {2}(\d+) +(\S+) /.exec(line);
    if (row && result) result.push(row[2]);
  }
  return ranks;
}

// The inputs of each result in the rank the panel's tables give them.
async function pageRanking(panel) {
  return panel.locator(".gs-result").evaluateAll((els) =>
    Object.fromEntries(els.map((el) => [el.dataset.chart, [...el.querySelectorAll("tbody tr")].map((tr) => tr.dataset.input)])),
  );
}

// A cell's data-value as the number it stands for (null for none).
const valueOf = (text) => (text === "" ? null : Number(text));

// How many pixels of a canvas are drawn: neither clear nor white.
function inkOf(canvas) {
  return canvas.evaluate((c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && !(d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255)) n++;
    return n;
  });
}

// axe's violations of what the page shows now, each as "rule: element"; its
// script evaluated in the page, past the page's policy.
async function violations(page) {
  const axe = join(process.env.TAMBRO_NODE_MODULES ?? "", "axe-core", "axe.min.js");
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(readFileSync(axe, "utf8"));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
    });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")}`));
  });
}

async function downloaded(page, click) {
  const [file] = await Promise.all([page.waitForEvent("download"), click()]);
  return readFileSync(await file.path());
}

test("Sobol indices are tambro-report's, ranked as its text ranks them, with its JSON and CSV", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Global sensitivity");
    await addInputs(panel);
    await panel.locator('input[name="gs-size"]').fill("64");
    await panel.locator('input[name="gs-seed"]').fill("3");
    await panel.locator('select[name="gs-outputs"]').selectOption(kOutputs);
    assert.match(await panel.locator(".gs-runs").innerText(), /^320 runs \(N \(k \+ 2\) with k = 3\)/);
    await runAndWait(panel, kRun);
    const args = ["--sobol", "64", ...kVaryArgs, "--output", kOutputs.join(","), "--seed", "3"];
    const json = reportOut(studio, [...args, "--format", "json"]);
    const sobol = JSON.parse(json).sobol;
    for (const result of kOutputs) {
      for (const [key, index] of Object.entries(sobol.results[result].indices)) {
        const row = panel.locator(`[data-chart="${result}"] tbody tr[data-input="${key}"]`);
        for (const name of ["S1", "ST"]) {
          const cell = row.locator(`[data-field="${name}"]`);
          assert.equal(valueOf(await cell.getAttribute("data-value")), index[name], `${result} ${key} ${name}`);
          const [lo, hi] = index[`${name}_interval`];
          const ends = [`data-${name.toLowerCase()}-lo`, `data-${name.toLowerCase()}-hi`];
          assert.deepEqual(
            [valueOf(await row.getAttribute(ends[0])), valueOf(await row.getAttribute(ends[1]))],
            [lo, hi],
            `${result} ${key} ${name} interval`,
          );
        }
      }
    }
    assert.deepEqual(await pageRanking(panel), textRanking(reportOut(studio, args)));
    for (const result of kOutputs) assert.ok((await inkOf(panel.locator(`[data-chart="${result}"] canvas`))) > 2000, `${result} drawn`);
    const head = panel.locator(".gs-head");
    assert.deepEqual([await head.getAttribute("data-runs"), await head.getAttribute("data-stopped")], [String(sobol.runs), String(sobol.stopped)]);
    for (const [button, format] of [["Download JSON", "json"], ["Download CSV", "csv"]]) {
      const bytes = await downloaded(page, () => panel.getByRole("button", { name: button }).click());
      assert.equal(bytes.toString("utf8"), format === "json" ? json : reportOut(studio, [...args, "--format", format]), format);
    }
    // Each chart is named for a screen reader by its ranking.
    const label = await panel.locator('[data-chart="cooling_load_1"] canvas').getAttribute("aria-label");
    assert.ok(label.includes(textRanking(reportOut(studio, args)).cooling_load_1.join(", ")), label);
  }),
);

test("the note on a ranking not settled comes where tambro-report's does: at a small base, not at a large one", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Global sensitivity");
    await addInputs(panel);
    await panel.locator('select[name="gs-outputs"]').selectOption(kOutputs);
    for (const base of ["8", "4096"]) {
      await panel.locator('input[name="gs-size"]').fill(base);
      await runAndWait(panel, kRun);
      const text = reportOut(studio, ["--sobol", base, ...kVaryArgs, "--output", kOutputs.join(","), "--seed", "1"]);
      // Each result's note in the text: the pairs and the base it names.
      const notes = {};
      let result = null;
      for (const line of text.split("\n")) {
        const head = /^(\S+) \[/.exec(line);
        if (head) result = head[1];
        const note = /NOTE: the ST intervals overlap for (.*): .*\((\S+)'s\) narrows to half with --sobol (\d+)/.exec(line);
        if (note) notes[result] = note.slice(1);
      }
      for (const r of kOutputs) {
        const shown = panel.locator(`[data-chart="${r}"] .gs-unsettled`);
        assert.equal(await panel.locator(`[data-chart="${r}"]`).getAttribute("data-unsettled"), String(r in notes), `${base} ${r}`);
        if (!(r in notes)) {
          assert.equal(await shown.count(), 0, `${base} ${r}: no note`);
          continue;
        }
        const [pairs, widest, more] = notes[r];
        assert.equal(
          await shown.innerText(),
          `The ST intervals overlap for ${pairs}: their order is not settled. The widest of them (${widest}'s) narrows to half with a base N of ${more} (4 times the base).`,
        );
      }
      if (base === "8") assert.ok(Object.keys(notes).length > 0, "a base of 8 leaves a ranking not settled");
      else assert.deepEqual(notes, {}, "a base of 4096 settles them");
    }
  }),
);

test("a Morris screening of the default design gives tambro-report's table, ranked by mu*", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Global sensitivity");
    await panel.locator('select[name="gs-method"]').selectOption("morris");
    assert.equal(await panel.locator('input[name="gs-size"]').inputValue(), "20");
    assert.match(await panel.locator(".gs-design").innerText(), /every input of the case that is not 0 is varied, uniform within 10 % either side/);
    await panel.locator('input[name="gs-size"]').fill("6");
    await panel.locator('select[name="gs-outputs"]').selectOption(kOutputs);
    await runAndWait(panel, kRun);
    const args = ["--morris", "6", "--output", kOutputs.join(","), "--seed", "1"];
    const morris = JSON.parse(reportOut(studio, [...args, "--format", "json"])).morris;
    assert.equal(await panel.locator(".gs-inputs").textContent(), `Inputs: ${morris.inputs.map((i) => `${i.key} ~ ${i.dist}`).join("; ")}`);
    assert.match(await panel.locator(".gs-runs").innerText(), new RegExp(`^${morris.runs} runs \\(R \\(k \\+ 1\\)`));
    for (const result of kOutputs) {
      for (const [key, effect] of Object.entries(morris.results[result])) {
        for (const name of ["mu", "mu_star", "sigma", "effects"]) {
          const cell = panel.locator(`[data-result="${result}"][data-input="${key}"][data-field="${name}"]`);
          assert.equal(valueOf(await cell.getAttribute("data-value")), effect[name], `${result} ${key} ${name}`);
        }
      }
    }
    assert.deepEqual(await pageRanking(panel), textRanking(reportOut(studio, args)));
    for (const result of kOutputs) assert.ok((await inkOf(panel.locator(`[data-chart="${result}"] canvas`))) > 2000, `${result} drawn`);
    assert.deepEqual(await violations(page), [], "axe on the screening");
    const bytes = await downloaded(page, () => panel.getByRole("button", { name: "Download CSV" }).click());
    assert.equal(bytes.toString("utf8"), reportOut(studio, [...args, "--format", "csv"]));
    // In US units the effects show in the result's unit shown; the cells
    // keep the SI numbers, and the downloads stay SI.
    const cell = panel.locator('[data-result="cooling_load_1"][data-input="B1"][data-field="mu_star"]');
    const si = await cell.getAttribute("data-value");
    await page.locator('select[name="units"]').selectOption("US");
    await page.waitForFunction((el) => el.textContent.includes("BTU/day"), await panel.locator('[data-chart="cooling_load_1"] caption').elementHandle());
    assert.equal(await cell.getAttribute("data-value"), si);
    const shown = Number.parseFloat(await cell.innerText()) * { "": 1, k: 1e3, M: 1e6 }[(await cell.innerText()).split(" ")[1] ?? ""];
    assert.ok(Math.abs(shown / (Number(si) / 1.05505585262) - 1) < 1e-3, `${await cell.innerText()} BTU/day for ${si} kJ/day`);
  }),
);

test("the runs that stopped are counted and said with tambro-report's reasons", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Global sensitivity");
    await panel.getByRole("button", { name: "Add an input" }).click();
    const row = panel.locator(".st-vary-row").first();
    await row.locator('select[name="mc-input"]').selectOption("A1");
    await row.locator('select[name="mc-dist"]').selectOption("uniform");
    await row.locator('input[name="mc-lo"]').fill("20");
    await row.locator('input[name="mc-hi"]').fill("300");
    await panel.locator('input[name="gs-size"]').fill("16");
    await panel.locator('select[name="gs-outputs"]').selectOption(["cooling_load_1"]);
    await runAndWait(panel, kRun);
    const sobol = JSON.parse(reportOut(studio, ["--sobol", "16", "--vary", "A1=uniform(20,300)", "--output", "cooling_load_1", "--format", "json"])).sobol;
    assert.ok(sobol.stopped > 0, "some runs stop");
    assert.equal(await panel.locator(".gs-head").getAttribute("data-stopped"), String(sobol.stopped));
    assert.deepEqual(
      await panel.locator(".gs-summary li").allInnerTexts(),
      Object.entries(sobol.stopped_by).map(([why, n]) => `${n} runs stopped: ${why}`),
    );
    assert.match(await panel.locator(".gs-moments").innerText(), new RegExp(`, ${sobol.results.cooling_load_1.rows} of 16 rows$`));
  }),
);

test("a base the studio refuses is said beside its field, and nothing is shown", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Global sensitivity");
    await panel.locator('input[name="gs-size"]').fill("1");
    await runAndWait(panel, kRun);
    const size = panel.locator('input[name="gs-size"]');
    assert.equal(await size.getAttribute("aria-invalid"), "true");
    const error = panel.locator(`[id="${await size.getAttribute("aria-describedby")}"]`);
    assert.match(await error.innerText(), /2 to 1048576/);
    assert.equal(await panel.locator(".gs-result").count(), 0);
  }, false),
);

test("a large study is a job with its progress, and is cancelled", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Global sensitivity");
    await panel.locator('input[name="gs-size"]').fill("65536");
    assert.match(await panel.locator(".gs-runs").innerText(), /: over 100,000, a job$/);
    await panel.getByRole("button", { name: kRun }).click();
    const bar = panel.locator("progress");
    await page.waitForFunction((el) => Number(el.dataset.done) > 0, await bar.elementHandle(), { timeout: 30000 });
    // N (k + 2) runs: the default design's 27 inputs.
    assert.equal(await bar.getAttribute("max"), String(65536 * 29));
    await panel.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle(), { timeout: 30000 });
    assert.match(await panel.locator(".st-status").innerText(), /the job was cancelled/);
    assert.equal(await panel.locator(".gs-result").count(), 0);
  }),
);
