// The study panels of the page in headless Chromium against the real
// tambro-studio: each study run through its controls, its chart drawn, its
// numbers and downloads compared with what tambro-report prints.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { openTab, reportOut, runAndWait, withStudyTabs as withPage } from "./study_page.mjs";

const kTimeout = { timeout: 60000 };

// The text of the number after `"name": ` in JSON text, from `from` on.
function numberAfter(json, name, from = 0) {
  const re = new RegExp(`"${name.replace(/\./g, "\\.")}": (-?[0-9][0-9.eE+-]*)`, "g");
  re.lastIndex = from;
  const m = re.exec(json);
  assert.ok(m, `no number "${name}" in ${json.slice(from, from + 200)}`);
  return m[1];
}

// How many pixels of a canvas are drawn: neither clear nor white.
function inkOf(canvas) {
  return canvas.evaluate((c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 3] > 0 && !(d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255)) n++;
    }
    return n;
  });
}

async function downloaded(page, click) {
  const [file] = await Promise.all([page.waitForEvent("download"), click()]);
  return readFileSync(await file.path());
}

test("a sweep draws one axis per unit with gaps for stopped runs, and its CSV is tambro-report's", kTimeout, () =>
  withPage(async (page, studio, errors) => {
    // A case changed in the page: the sweep carries it.
    await page.fill('input[name="B1"]', "6");
    await page.press('input[name="B1"]', "Tab");
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("A1");
    await panel.locator('input[name="sweep-from"]').fill("-50");
    await panel.locator('input[name="sweep-to"]').fill("150");
    await panel.locator('input[name="sweep-step"]').fill("25");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "air_temperature_OUT_1"]);
    await runAndWait(panel, "Run sweep");

    // The results in the list's order, as the page sends them.
    const csv = reportOut(studio, [
      "--set", "B1=6", "--sweep", "A1=-50:150:25", "--output", "air_temperature_OUT_1,cooling_load_1",
    ]);
    const [header, ...rows] = csv.trim().split("\n").map((l) => l.split(","));
    assert.equal(rows.length, 9);
    // x and two y axes, the plot drawn
    assert.equal(await panel.locator(".u-axis").count(), 3);
    assert.ok((await inkOf(panel.locator("canvas").first())) > 2000);
    // the legend at each run: its values, or "stopped" where tambro-report's row has an error
    // (each line named in words, then its result's name and unit)
    const labels = (await panel.locator(".u-legend .u-label").allInnerTexts()).map((l) => /\(([^,()]+)[^()]*\)$/.exec(l)?.[1]);
    assert.deepEqual(labels.slice(1).sort(), ["air_temperature_OUT_1", "cooling_load_1"]);
    await panel.locator(".u-over").scrollIntoViewIfNeeded();
    const over = await panel.locator(".u-over").boundingBox();
    for (const [i, row] of rows.entries()) {
      const x = over.x + 1 + ((over.width - 2) * i) / (rows.length - 1);
      await page.mouse.move(x, over.y + over.height / 2);
      // The legend groups its digits: read without the narrow spaces.
      const values = (await panel.locator(".u-legend .u-value").allInnerTexts()).map((t) => t.replace(/\u202f/g, ""));
      assert.equal(Number(values[0]), Number(row[0]), `x at run ${i}`);
      const ran = row[header.indexOf("error")] === "";
      for (const [k, name] of labels.entries()) {
        if (k === 0) continue;
        const want = ran ? Math.fround(Number(row[header.indexOf(name)])) : "stopped";
        const got = ran ? Math.fround(Number(values[k])) : values[k];
        assert.equal(got, want, `${name} at A1=${row[0]}`);
      }
    }
    assert.equal(await panel.locator("[data-stopped]").count(), 2);

    const bytes = await downloaded(page, () => panel.getByRole("button", { name: "Download CSV" }).click());
    assert.equal(bytes.toString("utf8"), csv);
    const png = await downloaded(page, () => panel.getByRole("button", { name: "Save chart as PNG" }).click());
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.deepEqual(errors, []);
  }),
);

test("a study run again draws on its charts of before, and a download sends the answer received", kTimeout, () =>
  withPage(async (page, studio, errors) => {
    // The ResizeObservers alive, and the calls of the studies, from here on.
    await page.context().addInitScript(() => {
      window.__observers = 0;
      const Observer = window.ResizeObserver;
      window.ResizeObserver = class extends Observer {
        constructor(callback) {
          super(callback);
          window.__observers++;
        }
        disconnect() {
          if (!this.gone) window.__observers--;
          this.gone = true;
          super.disconnect();
        }
      };
    });
    await page.reload();
    await page.waitForSelector('[role="tab"]');
    // The page's own observers (of its layout), before any chart.
    const pageObservers = await page.evaluate(() => window.__observers);
    const calls = [];
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (/^\/api\/(sweep|sensitivity)/.test(url.pathname) && r.method() === "POST") calls.push(url.pathname + url.search);
    });
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("A1");
    await panel.locator('input[name="sweep-from"]').fill("30");
    await panel.locator('input[name="sweep-to"]').fill("60");
    await panel.locator('input[name="sweep-step"]').fill("10");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1"]);
    await runAndWait(panel, "Run sweep");
    await panel.locator(".uplot").evaluate((e) => (e.dataset.first = "yes"));
    for (const to of ["70", "80"]) {
      await panel.locator('input[name="sweep-to"]').fill(to);
      await runAndWait(panel, "Run sweep");
    }
    assert.equal(await panel.locator(".uplot").count(), 1);
    assert.equal(await panel.locator(".uplot").getAttribute("data-first"), "yes", "the chart of the first run");
    assert.equal(await panel.locator(".st-sweep-chart").getAttribute("data-runs"), "6");
    // Other results are other lines and axes: a new chart in place of the old.
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "air_temperature_OUT_1"]);
    await runAndWait(panel, "Run sweep");
    assert.equal(await panel.locator(".uplot").count(), 1);
    assert.equal(await panel.locator(".u-axis").count(), 3);
    assert.equal(await page.evaluate(() => window.__observers), pageObservers + 1, "one ResizeObserver, of the chart shown");
    assert.equal(calls.length, 4);

    // The JSON received is sent as it is; the CSV is asked for once.
    const json = await downloaded(page, () => panel.getByRole("button", { name: "Download JSON" }).click());
    assert.deepEqual(JSON.parse(json.toString("utf8")).x, [30, 40, 50, 60, 70, 80]);
    assert.equal(calls.length, 4, "no call for the JSON");
    const csv = reportOut(studio, ["--sweep", "A1=30:80:10", "--output", "air_temperature_OUT_1,cooling_load_1"]);
    for (let i = 0; i < 2; i++) {
      const bytes = await downloaded(page, () => panel.getByRole("button", { name: "Download CSV" }).click());
      assert.equal(bytes.toString("utf8"), csv);
    }
    assert.deepEqual(calls.slice(4), ["/api/sweep?format=csv"]);

    // A tornado drawn again is drawn on its canvas of before.
    const tornado = await openTab(page, "Sensitivity");
    await tornado.locator('select[name="sensitivity-inputs"]').selectOption(["B1", "A2"]);
    await tornado.locator('select[name="sensitivity-outputs"]').selectOption(["cooling_load_1"]);
    await runAndWait(tornado, "Run sensitivity");
    await tornado.locator('[data-chart="cooling_load_1"] canvas').evaluate((c) => (c.dataset.first = "yes"));
    await tornado.locator('input[name="sensitivity-pct"]').fill("20");
    await runAndWait(tornado, "Run sensitivity");
    const canvas = tornado.locator('[data-chart="cooling_load_1"] canvas');
    assert.equal(await canvas.getAttribute("data-first"), "yes");
    assert.ok((await inkOf(canvas)) > 1000, "drawn again");
    assert.deepEqual(errors, []);
  }),
);

test("a sweep of more than 100000 runs is a job whose chart and CSV are tambro-report's", kTimeout, () =>
  withPage(async (page, studio, errors) => {
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("air.1");
    await panel.locator('input[name="sweep-from"]').fill("0");
    await panel.locator('input[name="sweep-to"]').fill("20000");
    await panel.locator('input[name="sweep-step"]').fill("0.1");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1"]);
    await panel.getByRole("button", { name: "Run sweep" }).click();
    await panel.getByRole("button", { name: "Run 200,001 runs" }).click();
    await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle(), {
      timeout: 30000,
    });
    assert.ok((await inkOf(panel.locator("canvas").first())) > 2000, "drawn");
    // The chart holds the runs it draws; the downloads ask for all of them.
    const chart = panel.locator(".st-sweep-chart");
    assert.equal(await chart.getAttribute("data-runs"), "200001");
    const shown = Number(await chart.getAttribute("data-shown"));
    assert.ok(shown > 100 && shown < 10000, `${shown} runs drawn`);
    const csv = reportOut(studio, ["--sweep", "air.1=0:20000:0.1", "--output", "cooling_load_1"]);
    assert.equal(csv.split("\n").length - 2, 200001);
    const bytes = await downloaded(page, () => panel.getByRole("button", { name: "Download CSV (all 200001 runs)" }).click());
    assert.ok(bytes.equals(Buffer.from(csv)), "the CSV of the job is tambro-report's");
    const json = await downloaded(page, () => panel.getByRole("button", { name: "Download JSON (all 200001 runs)" }).click());
    const sweep = JSON.parse(json.toString("utf8"));
    assert.equal(sweep.x.length, 200001);
    // (the first run, of no air, stopped)
    assert.equal(sweep.y[0][0], null);
    assert.deepEqual(sweep.y[0].slice(1, 4), csv.split("\n").slice(2, 5).map((l) => Number(l.split(",")[1])));
    assert.deepEqual(errors, []);
  }),
);

test("a solve and a sensitivity download the CSV and JSON of tambro-report", kTimeout, () =>
  withPage(async (page, studio) => {
    const cases = [
      ["Solve", "Solve", ["--solve", "B1=4:6", "--target", "cooling_load_1=3000000"]],
      ["Sensitivity", "Run sensitivity", ["--sensitivity", "--output", "cooling_load_1,cooling_load_total"]],
    ];
    for (const [tab, run, args] of cases) {
      const panel = await openTab(page, tab);
      if (tab === "Solve") await panel.locator('input[name="solve-value"]').fill("3000000");
      await runAndWait(panel, run);
      for (const [button, format] of [["Download CSV", "csv"], ["Download JSON", "json"]]) {
        const bytes = await downloaded(page, () => panel.getByRole("button", { name: button }).click());
        assert.equal(bytes.toString("utf8"), reportOut(studio, [...args, "--format", format]), `${tab} ${format}`);
      }
    }
  }),
);

test("a solve shows its answer and puts it into the case; no root shows the reason by its bracket", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Solve");
    await panel.locator('input[name="solve-value"]').fill("3000000");
    await runAndWait(panel, "Solve");
    const json = reportOut(studio, ["--solve", "B1=4:6", "--target", "cooling_load_1=3000000", "--format", "json"]);
    const solve = json.indexOf('"solve"');
    const found = numberAfter(json, "B1", solve);
    assert.equal(await panel.locator('[data-input="B1"]').getAttribute("data-value"), found);
    for (const field of ["target", "reached", "residual"]) {
      const cell = panel.locator(`[data-result="cooling_load_1"][data-field="${field}"]`);
      assert.equal(await cell.getAttribute("data-value"), numberAfter(json, field, solve), field);
    }
    await panel.getByRole("button", { name: "Use these values" }).click();
    await page.waitForFunction((v) => document.querySelector('input[name="B1"]').value === v, found);

    await panel.locator('input[name="solve-value"]').fill("-3000000");
    await runAndWait(panel, "Solve");
    const status = await panel.locator(".st-status").innerText();
    assert.match(status, /no root in the bracket/);
    assert.equal(await panel.locator('input[name="solve-lo"]').getAttribute("aria-invalid"), "true");
    assert.equal(await panel.locator("[data-input]").count(), 0);
  }),
);

test("a solve whose answer gives results that cannot be says so beside the answer", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Solve");
    await panel.locator('input[name="solve-lo"]').fill("0");
    await panel.locator('input[name="solve-hi"]').fill("40");
    await panel.locator('input[name="solve-value"]').fill("3e7");
    await runAndWait(panel, "Solve");
    const json = JSON.parse(reportOut(studio, ["--solve", "B1=0:40", "--target", "cooling_load_1=3e7", "--format", "json"]));
    const cannotBe = json.solve.impossible;
    assert.ok(cannotBe.length > 1);
    const warning = panel.locator(".st-warning");
    assert.equal(await warning.getAttribute("data-impossible"), String(cannotBe.length));
    const text = await warning.innerText();
    assert.match(text, new RegExp(`gives ${cannotBe.length} results that cannot be: ${cannotBe[0].result} = `));
    assert.ok(await warning.isVisible());
    // A solve that can be clears it.
    await panel.locator('input[name="solve-lo"]').fill("4");
    await panel.locator('input[name="solve-hi"]').fill("6");
    await panel.locator('input[name="solve-value"]').fill("3000000");
    await runAndWait(panel, "Solve");
    assert.equal(await panel.locator(".st-warning").getAttribute("data-impossible"), "0");
    assert.equal(await panel.locator(".st-warning").isVisible(), false);
  }),
);

test("a sensitivity of the edited case draws a ranked tornado with tambro-report's changes", kTimeout, () =>
  withPage(async (page, studio) => {
    // B1, edited and moved, moves around its value in the case.
    await page.fill('input[name="B1"]', "6");
    await page.press('input[name="B1"]', "Tab");
    const panel = await openTab(page, "Sensitivity");
    await panel.locator('input[name="sensitivity-pct"]').fill("20");
    await panel.locator('select[name="sensitivity-inputs"]').selectOption(["waste.3", "B1", "A2"]);
    await panel.locator('select[name="sensitivity-outputs"]').selectOption(["cooling_load_1", "cooling_load_total"]);
    await runAndWait(panel, "Run sensitivity");
    const json = reportOut(studio, [
      "--set", "B1=6", "--sensitivity", "20", "--vary", "waste.3,B1,A2",
      "--output", "cooling_load_1,cooling_load_total", "--format", "json",
    ]);
    for (const result of ["cooling_load_1", "cooling_load_total"]) {
      const chart = panel.locator(`[data-chart="${result}"]`);
      assert.ok((await inkOf(chart.locator("canvas"))) > 1000, `${result} drawn`);
      const at = json.indexOf(`"result": "${result}"`);
      const size = [];
      for (const input of ["waste.3", "B1", "A2"]) {
        const row = json.indexOf(`"input": "${input}"`, at);
        const low = numberAfter(json, "low_change", row);
        const high = numberAfter(json, "high_change", row);
        const cell = (f) => panel.locator(`[data-result="${result}"][data-input="${input}"][data-field="${f}"]`);
        assert.equal(await cell("low_change").getAttribute("data-value"), low);
        assert.equal(await cell("high_change").getAttribute("data-value"), high);
        size.push([input, Math.max(Math.abs(Number(low)), Math.abs(Number(high)))]);
      }
      const ranked = size.sort((a, b) => b[1] - a[1]).map(([k]) => k);
      const shown = await chart
        .locator('[data-field="low_change"]')
        .evaluateAll((cells) => cells.map((c) => c.dataset.input));
      assert.deepEqual(shown, ranked, `${result} ranked`);
    }
  }),
);

test("a Monte Carlo shows tambro-report's statistics, histograms and JSON", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Monte Carlo");
    await panel.locator('select[name="mc-dist"]').selectOption("triangular");
    // The distribution's parameters as the studio names them.
    const [lo, mode, hi] = ["lo", "mode", "hi"].map((n) => panel.locator(`input[name="mc-${n}"]`));
    await lo.fill("50");
    await mode.fill("58");
    await hi.fill("64");
    await panel.locator('input[name="mc-runs"]').fill("700");
    await panel.locator('input[name="mc-seed"]').fill("5");
    await panel.locator('select[name="mc-outputs"]').selectOption(["cooling_load_1", "moisture_OUT_3"]);
    await runAndWait(panel, "Run Monte Carlo");
    const json = reportOut(studio, [
      "--monte-carlo", "700", "--seed", "5", "--vary", "waste.3=triangular(50,58,64)",
      "--output", "cooling_load_1,moisture_OUT_3", "--format", "json",
    ]);
    for (const result of ["cooling_load_1", "moisture_OUT_3"]) {
      const at = json.indexOf(`"${result}": {`);
      for (const stat of ["mean", "sd", "p5", "p50", "p95", "min", "max", "runs"]) {
        const cell = panel.locator(`[data-result="${result}"][data-stat="${stat}"]`);
        assert.equal(await cell.getAttribute("data-value"), numberAfter(json, stat, at), `${result} ${stat}`);
      }
      assert.ok((await inkOf(panel.locator(`[data-chart="${result}"] canvas`))) > 1000, `${result} drawn`);
    }
    const bytes = await downloaded(page, () => panel.getByRole("button", { name: "Download JSON" }).click());
    assert.equal(bytes.toString("utf8"), json);
  }),
);

test("a Monte Carlo of more than 100000 runs shows its progress and is cancelled", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Monte Carlo");
    await panel.locator('input[name="mc-runs"]').fill("100000000");
    await panel.getByRole("button", { name: "Run Monte Carlo" }).click();
    const bar = panel.locator("progress");
    await page.waitForFunction((el) => Number(el.dataset.done) > 0, await bar.elementHandle(), { timeout: 20000 });
    assert.equal(await bar.getAttribute("max"), "100000000");
    await panel.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction((el) => !el.hasAttribute("aria-busy"), await panel.elementHandle(), { timeout: 20000 });
    assert.match(await panel.locator(".st-status").innerText(), /the job was cancelled/);
    assert.equal(await bar.isHidden(), true);
    assert.equal(await panel.locator("[data-stat]").count(), 0);
  }),
);

test("bad controls get their message beside them", kTimeout, () =>
  withPage(async (page) => {
    const cases = [
      // the tab, the controls set, the controls blamed (the message beside
      // the last), its message, the button
      ["Sweep", [["sweep-step", "x"]], ["sweep-step"], /^"x" is not a number$/, "Run sweep"],
      ["Sweep", [["sweep-from", " 4"]], ["sweep-from"], /^" 4" is not a number$/, "Run sweep"],
      ["Sweep", [["sweep-step", "0"]], ["sweep-step"], /^STEP must not be 0$/, "Run sweep"],
      ["Sweep", [["sweep-to", "1"]], ["sweep-step"], /^STEP leads away from TO$/, "Run sweep"],
      ["Sweep", [["sweep-to", "2x"]], ["sweep-to"], /^"2x" is not a number$/, "Run sweep"],
      ["Sweep", [["sweep-step", "0.000000001"]], ["sweep-step"], /^more than 10000000 runs$/, "Run sweep"],
      ["Solve", [["solve-hi", ""]], ["solve-hi"], /^"" is not a number$/, "Solve"],
      ["Solve", [["solve-value", "-3000000"]], ["solve-lo", "solve-hi"], /no root in the bracket/, "Solve"],
      ["Sensitivity", [["sensitivity-pct", "150"]], ["sensitivity-pct"], /^PCT must lie between 0 and 100$/,
        "Run sensitivity"],
      ["Monte Carlo", [["mc-hi", "40"]], ["mc-lo", "mc-hi"], /^LO must be below HI$/, "Run Monte Carlo"],
      ["Monte Carlo", [["mc-lo", "1e39"]], ["mc-lo"], /^1e39 is outside the single-precision range$/, "Run Monte Carlo"],
      ["Monte Carlo", [["mc-runs", "0"]], ["mc-runs"], /^runs must be a whole number from 1 to 100000000/, "Run Monte Carlo"],
      ["Monte Carlo", [["mc-seed", "x"]], ["mc-seed"], /^seed must be a whole number/, "Run Monte Carlo"],
    ];
    for (const [tab, sets, blamed, message, run] of cases) {
      const what = `${tab}: ${JSON.stringify(sets)}`;
      await page.reload();
      await page.waitForSelector('[role="tab"]');
      const panel = await openTab(page, tab);
      for (const [name, text] of sets) await panel.locator(`[name="${name}"]`).fill(text);
      await runAndWait(panel, run);
      const marked = await panel.locator('[aria-invalid="true"]').evaluateAll((els) => els.map((e) => e.name));
      assert.deepEqual(marked, blamed, `${what}: the controls blamed`);
      const note = await panel.locator(`[name="${blamed.at(-1)}"]`).getAttribute("aria-describedby");
      assert.match(await page.locator(`[id="${note}"]`).innerText(), message, what);
      const notes = await panel.locator(".st-error").evaluateAll((els) => els.filter((e) => e.textContent).length);
      assert.equal(notes, 1, `${what}: said once`);
    }
  }),
);

test("the panels are reached by keyboard and every control is labelled", kTimeout, () =>
  withPage(async (page) => {
    await page.getByRole("tab", { name: "Sweep" }).focus();
    for (const [i, name] of ["Sweep", "Solve", "Optimise", "Sensitivity", "Global sensitivity", "Monte Carlo"].entries()) {
      if (i > 0) await page.keyboard.press("ArrowRight");
      const tab = await page.evaluate(() => [document.activeElement.textContent, document.activeElement.role]);
      assert.deepEqual(tab, [name, "tab"]);
      const panel = page.locator("section.st-panel:not([hidden])");
      assert.equal(await panel.count(), 1);
      assert.equal(await panel.getAttribute("aria-labelledby"), await page.evaluate(() => document.activeElement.id));
      await page.keyboard.press("Tab");
      assert.equal(await panel.evaluate((p) => p.contains(document.activeElement)), true, `${name}: Tab goes into it`);
      const unlabelled = await panel.evaluate((p) =>
        [...p.querySelectorAll("input, select, button")]
          .filter((c) => !(c.labels?.length || c.getAttribute("aria-label") || c.textContent.trim()))
          .map((c) => c.outerHTML),
      );
      assert.deepEqual(unlabelled, [], name);
      await page.keyboard.press("Shift+Tab");
    }
  }),
);
