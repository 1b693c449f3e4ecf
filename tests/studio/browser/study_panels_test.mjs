// The study panels as an engineer uses them, in headless Chromium against
// the real tambro-studio: the solve's bracket and preview, its warning on
// inputs that cannot be, a varied input's parameters from the case, the
// sweep's table, ticks, legend and the question before a long sweep, other
// cases drawn beside it, Enter in a field and the focus after a study.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { reportProgram } from "./harness.mjs";
import { idle, openTab, reportOut, withStudyTabs as withPage } from "./study_page.mjs";

const kTimeout = { timeout: 90000 };

// A sweep's CSV by tambro-report: its header and rows, split.
function sweepRows(studio, args) {
  const [header, ...rows] = reportOut(studio, args).trim().split("\n").map((l) => l.split(","));
  return { header, rows };
}

// /api/list as the page reads it.
async function listOf(studio) {
  const answer = await fetch(new URL("/api/list", studio.url), { headers: { Authorization: `Bearer ${studio.token}` } });
  return answer.json();
}

// The preview of a solve's row once it has its answer.
async function previewOf(panel) {
  const box = panel.locator(".st-preview").first();
  await panel.page().waitForFunction((el) => ["root", "none"].includes(el.dataset.preview) && !el.hasAttribute("aria-busy"), await box.elementHandle());
  return box;
}

const near = (a, b, rel) => Math.abs(a - b) <= rel * Math.max(Math.abs(a), Math.abs(b));

test("a solve proposes its bracket from the input's range and previews the target across it", kTimeout, () =>
  withPage(async (page, studio) => {
    const list = await listOf(studio);
    const range = list.inputs.find((i) => i.key === "air.1").range;
    const panel = await openTab(page, "Solve");
    // The row of the page's start, previewed once shown: one crossing, where the solve finds it.
    let box = await previewOf(panel);
    assert.equal(await box.getAttribute("data-preview"), "root");
    const solved = JSON.parse(reportOut(studio, ["--solve", "B1=4:6", "--target", "cooling_load_1=3000000", "--format", "json"]));
    const roots = (await box.getAttribute("data-roots")).split(" ").map(Number);
    assert.equal(roots.length, 1);
    assert.ok(near(roots[0], solved.solve.inputs.B1, 1e-3), `${roots[0]} against ${solved.solve.inputs.B1}`);
    assert.ok((await box.locator("canvas").getAttribute("aria-label")).includes("the target 3000000"));

    // Another input: its bracket in its range around its value in the case (7000).
    await panel.locator('select[name="solve-input"]').selectOption("air.1");
    const lo = Number(await panel.locator('input[name="solve-lo"]').inputValue());
    const hi = Number(await panel.locator('input[name="solve-hi"]').inputValue());
    assert.ok(lo >= (range.min ?? -Infinity) && hi <= (range.max ?? Infinity), `${lo} to ${hi} in its range`);
    assert.ok(lo < 7000 && 7000 < hi, `${lo} to ${hi} holds the case's value`);
    // No air flow in it cools compartment 3 to nothing: the reason, with the span of the result.
    await panel.locator('select[name="solve-result"]').selectOption("cooling_load_3");
    await panel.locator('input[name="solve-value"]').fill("0");
    await panel.locator('input[name="solve-value"]').press("Tab");
    box = await previewOf(panel);
    assert.equal(await box.getAttribute("data-preview"), "none");
    const said = await box.locator(".st-preview-text").innerText();
    assert.match(said, new RegExp(`^No value of air\\.1 in ${lo} to ${hi} gives 0: the result runs from `));
    const { header, rows } = sweepRows(studio, ["--sweep", `air.1=${lo}:${hi}:${(hi - lo) / 20}`, "--output", "cooling_load_3"]);
    assert.equal(rows.length, 21);
    const ran = rows.filter((r) => r[header.indexOf("error")] === "").map((r) => Number(r[header.indexOf("cooling_load_3")]));
    assert.ok(near(Number(await box.getAttribute("data-low")), Math.min(...ran), 1e-6), "the least value");
    assert.ok(near(Number(await box.getAttribute("data-high")), Math.max(...ran), 1e-6), "the greatest value");
    assert.ok(ran.every((v) => v < 0), "no run reaches 0");
  }),
);

test("a solve's answer outside an input's range is said before it can be used, and used only when asked", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Solve");
    await panel.locator('select[name="solve-input"]').selectOption("air.1");
    await panel.locator('input[name="solve-lo"]').fill("-5000");
    await panel.locator('input[name="solve-hi"]').fill("-100");
    await panel.locator('select[name="solve-result"]').selectOption("cooling_load_3");
    await panel.locator('input[name="solve-value"]').fill("0");
    await panel.getByRole("button", { name: "Solve" }).click();
    await idle(panel);
    const found = JSON.parse(reportOut(studio, ["--solve", "air.1=-5000:-100", "--target", "cooling_load_3=0", "--format", "json"]));
    const value = String(found.solve.inputs["air.1"]);
    assert.ok(Number(value) < 0);
    const warning = panel.locator(".st-inputs-warning");
    assert.equal(await warning.getAttribute("data-impossible-inputs"), "1");
    assert.match(await warning.innerText(), new RegExp(`outside its range: air\\.1 = ${value.replace(".", "\\.")} \\(`));
    assert.equal(await panel.locator('[data-input="air.1"]').getAttribute("data-impossible"), "true");
    // It comes before the button that would use it.
    const before = await warning.evaluate((w) => {
      const use = [...w.closest("section").querySelectorAll("button")].find((b) => b.textContent === "Use these values");
      return Boolean(w.compareDocumentPosition(use) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    assert.ok(before, "the warning before Use these values");

    const use = panel.getByRole("button", { name: "Use these values" });
    await use.click();
    await panel.getByRole("button", { name: "Keep the case" }).click();
    assert.equal(Number(await page.locator('input[name="air.1"]').inputValue()), 7000, "the case kept");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Use these values", "the focus back");
    await use.click();
    assert.match(await panel.locator(".st-question").innerText(), new RegExp(`air\\.1 = ${value.replace(".", "\\.")}`));
    await panel.getByRole("button", { name: "Put them in anyway" }).click();
    await page.waitForFunction((v) => document.querySelector('input[name="air.1"]').value === v, value);
  }),
);

test("switching a varied input's distribution sets its parameters from its value in the case", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Monte Carlo");
    const params = () => panel.locator(".st-params input").evaluateAll((els) => els.map((e) => [e.name, e.value]));
    // waste.3 is 58 % by weight in the file
    assert.deepEqual(await params(), [["mc-lo", "52.2"], ["mc-hi", "63.8"]]);
    const dist = panel.locator('select[name="mc-dist"]');
    await dist.selectOption("normal");
    assert.deepEqual(await params(), [["mc-mean", "58"], ["mc-sd", "5.8"]]);
    // numbers typed are not carried into another form
    await panel.locator('input[name="mc-mean"]').fill("70");
    await dist.selectOption("triangular");
    assert.deepEqual(await params(), [["mc-lo", "52.2"], ["mc-mode", "58"], ["mc-hi", "63.8"]]);
    await dist.selectOption("lognormal");
    assert.deepEqual(await params(), [["mc-mu", String(Number(Math.log(58).toPrecision(7)))], ["mc-sigma", "0.1"]]);
    // the case as edited, and another input
    await page.fill('input[name="waste.3"]', "50");
    await dist.selectOption("uniform");
    assert.deepEqual(await params(), [["mc-lo", "45"], ["mc-hi", "55"]]);
    await panel.locator('select[name="mc-input"]').selectOption("air.3");
    assert.deepEqual(await params(), [["mc-lo", "0.54"], ["mc-hi", "0.66"]]);
    await dist.selectOption("normal");
    assert.deepEqual(await params(), [["mc-mean", "0.6"], ["mc-sd", "0.06"]]);
  }),
);

test("a sweep gives its values in a table, its ticks readable, its legend filled and its chart named", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("air.1");
    await panel.locator('input[name="sweep-from"]').fill("0");
    await panel.locator('input[name="sweep-to"]').fill("20000");
    await panel.locator('input[name="sweep-step"]').fill("2500");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "cooling_load_3"]);
    await panel.getByRole("button", { name: "Run sweep" }).click();
    await idle(panel);
    const { header, rows } = sweepRows(studio, ["--sweep", "air.1=0:20000:2500", "--output", "cooling_load_1,cooling_load_3"]);
    assert.equal(rows.length, 9);
    // the table: a row a run, each value the studio's, a stopped run said
    const table = panel.locator(".st-values");
    assert.equal(await table.locator("tbody tr").count(), rows.length);
    for (const [i, r] of rows.entries()) {
      const tr = table.locator(`tbody tr[data-run="${i}"]`);
      for (const name of ["cooling_load_1", "cooling_load_3"]) {
        const text = await tr.locator(`[data-result="${name}"]`).getAttribute("data-value");
        const want = r[header.indexOf(name)];
        assert.equal(text === "" ? "" : Math.fround(Number(text)), want === "" ? "" : Math.fround(Number(want)), `${name} at ${r[0]}`);
      }
      const stopped = r[header.indexOf("error")] !== "";
      assert.equal(await tr.getAttribute("data-stopped-run"), stopped ? "true" : null, `run ${i}`);
    }
    // ticks in engineering notation: the air flows in k, the loads with a prefix, no exponent
    const chart = panel.locator(".st-sweep-chart");
    const x = (await chart.getAttribute("data-ticks-x")).split("|");
    assert.ok(x.includes("10 k") || x.includes("10.0 k"), `x ticks ${x}`);
    const y = (await chart.getAttribute("data-ticks-y1")).split("|");
    assert.ok(y.every((t) => /^-?[0-9]+(\.[0-9]+)? ?[kMG]?$/.test(t)) && y.some((t) => / [kMG]$/.test(t)), `y ticks ${y}`);
    // the chart named, with its axis, and described by the table
    assert.equal(await chart.getAttribute("role"), "img");
    const name = await chart.getAttribute("aria-label");
    assert.match(name, /^Sweep of Air flow rate \(air\.1, kg\/day\): Net cooling load in compartment 1, Net cooling load in compartment 3/);
    const described = await chart.getAttribute("aria-describedby");
    assert.equal(await page.locator(`[id="${described}"] table`).count(), 1);
    // the legend without hover: the last run's values
    const legend = (await panel.locator(".u-legend .u-value").allInnerTexts()).map((t) => t.replace(/\u202f/g, ""));
    const last = rows.at(-1);
    assert.equal(Number(legend[0]), Number(last[0]));
    assert.equal(Math.fround(Number(legend[1])), Math.fround(Number(last[header.indexOf("cooling_load_1")])));
    // The table takes the figures chosen for the page, its data-value every digit.
    const cell = table.locator('tbody tr[data-run="1"] [data-result="cooling_load_1"]');
    const full = await cell.getAttribute("data-value");
    await page.locator('select[name="digits"]').selectOption("3");
    await page.waitForFunction(
      (want) => document.querySelector('.st-values tbody tr[data-run="1"] [data-result="cooling_load_1"]')?.textContent.replace(/\u202f/g, "") === want,
      String(Number(Number(full).toPrecision(3))),
    );
    assert.equal(await cell.getAttribute("data-value"), full);
  }),
);

test("a sweep of more than 100000 runs says how many before it starts", kTimeout, () =>
  withPage(async (page) => {
    const posts = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && new URL(r.url()).pathname === "/api/sweep") posts.push(r.url());
    });
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("air.1");
    await panel.locator('input[name="sweep-from"]').fill("0");
    await panel.locator('input[name="sweep-to"]').fill("20000");
    await panel.locator('input[name="sweep-step"]').fill("0.1");
    const run = panel.getByRole("button", { name: "Run sweep" });
    await run.click();
    assert.match(await panel.locator(".st-question").innerText(), /^This sweep makes 200,001 runs/);
    await panel.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await panel.locator(".st-question").count(), 0);
    assert.equal(posts.length, 0, "nothing asked of the studio");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Run sweep");
    // Enter in a field asks too; the question's button starts the job.
    await panel.locator('input[name="sweep-step"]').press("Enter");
    await panel.getByRole("button", { name: "Run 200,001 runs" }).click();
    await idle(panel);
    assert.equal(posts.length, 1);
    assert.equal(await panel.locator(".st-sweep-chart").getAttribute("data-runs"), "200001");
  }),
);

test("a sweep draws the baseline and each scenario beside the case, each its own sweep", kTimeout, () =>
  withPage(async (page, studio) => {
    await page.fill('input[name="B1"]', "5.5");
    await page.waitForFunction(() => !document.querySelector("[data-run-status]").hasAttribute("data-busy"));
    await page.getByRole("button", { name: "Keep as baseline" }).click();
    await page.fill('input[name="B1"]', "6");
    await openTab(page, "Scenarios");
    await page.locator('input[name="scenario-name"]').fill("B1 at 6");
    await page.getByRole("button", { name: "Keep as scenario" }).click();
    await page.fill('input[name="B1"]', "4");
    const posts = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && new URL(r.url()).pathname === "/api/sweep") posts.push(JSON.parse(r.postData()));
    });
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("A1");
    await panel.locator('input[name="sweep-from"]').fill("30");
    await panel.locator('input[name="sweep-to"]').fill("60");
    await panel.locator('input[name="sweep-step"]').fill("10");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1"]);
    await panel.locator('input[name="sweep-others"]').check();
    await panel.getByRole("button", { name: "Run sweep" }).click();
    await page.waitForFunction((el) => el.querySelectorAll('[data-of="B1 at 6"]').length === 4, await panel.elementHandle());
    await idle(panel);
    assert.deepEqual(posts.map((p) => p.inputs), [{ B1: "4" }, { B1: "5.5" }, { B1: "6" }]);
    const labels = await panel.locator(".u-legend .u-label").allInnerTexts();
    assert.deepEqual(labels.slice(1), [
      "Net cooling load in compartment 1 (cooling_load_1, kJ/day)",
      "Net cooling load in compartment 1 (cooling_load_1, kJ/day), baseline",
      "Net cooling load in compartment 1 (cooling_load_1, kJ/day), B1 at 6",
    ]);
    for (const [of, b1] of [["", "4"], ["baseline", "5.5"], ["B1 at 6", "6"]]) {
      const { header, rows } = sweepRows(studio, ["--set", `B1=${b1}`, "--sweep", "A1=30:60:10", "--output", "cooling_load_1"]);
      const shown = await panel
        .locator(`.st-values [data-result="cooling_load_1"][data-of="${of}"]`)
        .evaluateAll((cells) => cells.map((c) => Math.fround(Number(c.dataset.value))));
      assert.deepEqual(shown, rows.map((r) => Math.fround(Number(r[header.indexOf("cooling_load_1")]))), `B1 = ${b1}`);
    }
  }),
);

test("Enter in a study's field runs it, and the focus stays where it was", kTimeout, () =>
  withPage(async (page) => {
    const cases = [
      // the tab, the field, the calls it makes
      ["Sweep", "sweep-step", "/api/sweep"],
      ["Solve", "solve-value", "/api/solve"],
      ["Sensitivity", "sensitivity-pct", "/api/sensitivity"],
      ["Monte Carlo", "mc-runs", "/api/monte-carlo"],
    ];
    const posts = [];
    page.on("request", (r) => {
      if (r.method() === "POST") posts.push(new URL(r.url()).pathname);
    });
    for (const [tab, name, path] of cases) {
      const panel = await openTab(page, tab);
      const before = posts.filter((p) => p === path).length;
      await panel.locator(`input[name="${name}"]`).press("Enter");
      await idle(panel);
      assert.equal(posts.filter((p) => p === path).length, before + 1, `${tab}: Enter runs it`);
      assert.equal(await panel.locator(".st-output").evaluate((o) => o.children.length > 0 && o.textContent.trim() !== ""), true, `${tab}: shown`);
      assert.equal(await page.evaluate(() => document.activeElement.name), name, `${tab}: the focus kept`);
      // The run button pressed from the keyboard keeps it too.
      const run = panel.locator("button.st-run").first();
      await run.focus();
      await page.keyboard.press("Enter");
      await idle(panel);
      assert.equal(posts.filter((p) => p === path).length, before + 2, `${tab}: its button runs it`);
      assert.equal(await page.evaluate(() => document.activeElement.className), "st-button st-run", `${tab}: the focus on the button`);
    }
  }),
);

test("a tornado draws the inputs that move the result, by name with key, and counts the others", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Sensitivity");
    await panel.locator('select[name="sensitivity-outputs"]').selectOption(["cooling_load_1"]);
    await panel.getByRole("button", { name: "Run sensitivity" }).click();
    await idle(panel);
    const json = JSON.parse(reportOut(studio, ["--sensitivity", "--output", "cooling_load_1", "--format", "json"]));
    const result = json.results[0];
    const moves = result.rows.filter((r) => r.error || Math.max(Math.abs(r.low_change), Math.abs(r.high_change)) >= 0.001 * Math.abs(result.base));
    const chart = panel.locator('[data-chart="cooling_load_1"]');
    assert.ok(moves.length > 0 && moves.length < result.rows.length, "some inputs move it, some not");
    assert.equal(await chart.getAttribute("data-drawn"), String(moves.length));
    assert.equal(await chart.getAttribute("data-left"), String(result.rows.length - moves.length));
    const left = result.rows.length - moves.length;
    assert.equal(await chart.locator(".st-left").innerText(), `${left} inputs move it less than 0.1 %: not drawn.`);
    const name = await chart.locator("canvas").getAttribute("aria-label");
    assert.match(name, /^Tornado of Net cooling load in compartment 1 \(cooling_load_1, kJ\/day\)/);
    // every input in the table, those not drawn said so
    assert.equal(await chart.locator('tr[data-drawn="false"]').count(), left);
    assert.equal(await chart.locator('tbody th:text("Air flow rate (air.1)")').count(), 1);
  }),
);

test("a Monte Carlo's statistics are read whole in a window 800 px wide", kTimeout, () =>
  withPage(
    async (page) => {
      const panel = await openTab(page, "Monte Carlo");
      await panel.locator('select[name="mc-outputs"]').selectOption(["cooling_load_1", "cooling_load_total", "moisture_OUT_3"]);
      await panel.getByRole("button", { name: "Run Monte Carlo" }).click();
      await idle(panel);
      const stats = panel.locator(".st-stats");
      // nothing wider than its box, so nothing hidden to the side
      const [scroll, client] = await stats.evaluate((s) => [s.scrollWidth, s.clientWidth]);
      assert.ok(scroll <= client, `${scroll} px of statistics in ${client} px`);
      const box = await stats.boundingBox();
      for (const stat of ["mean", "p95", "min", "max", "runs"]) {
        for (const cell of await stats.locator(`[data-stat="${stat}"]`).all()) {
          const at = await cell.boundingBox();
          assert.ok(at.x >= box.x && at.x + at.width <= box.x + box.width + 0.5, `${stat} inside`);
          assert.ok(at.x + at.width <= 800, `${stat} in the window`);
        }
      }
    },
    { width: 800, height: 900 },
  ),
);

// The exit status of tambro-report's check of the case with `sets`: 3 when
// an input or a result cannot be.
function checkStatus(studio, sets) {
  try {
    execFileSync(reportProgram(), [studio.file, ...sets.flatMap((s) => ["--set", s]), "--check"], {
      cwd: studio.dir,
      stdio: "ignore",
    });
    return 0;
  } catch (e) {
    return e.status;
  }
}

test("a sweep marks the runs whose results cannot be, on its chart and in its table", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Sweep");
    await panel.locator('input[name="sweep-from"]').fill("0");
    await panel.locator('input[name="sweep-to"]').fill("40");
    await panel.locator('input[name="sweep-step"]').fill("10");
    await panel.getByRole("button", { name: "Run sweep" }).click();
    await idle(panel);
    const xs = [0, 10, 20, 30, 40];
    const cannotBe = xs.map((x) => checkStatus(studio, [`B1=${x}`]) === 3);
    assert.ok(cannotBe.some(Boolean) && !cannotBe.every(Boolean), `marks ${cannotBe}`);
    const marked = await panel.locator(".st-values tbody tr").evaluateAll((rows) => rows.map((r) => r.dataset.impossible === "true"));
    assert.deepEqual(marked, cannotBe);
    const n = cannotBe.filter(Boolean).length;
    assert.equal(await panel.locator(`.st-notes [data-impossible="${n}"]`).count(), 1);
    assert.match(await panel.locator(".st-sweep-figure figcaption").innerText(), /Ringed: a run whose results cannot be/);
  }),
);

test("a Monte Carlo says how many runs cannot be and which input's draws left its range", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Monte Carlo");
    await panel.locator('select[name="mc-dist"]').selectOption("normal");
    await panel.locator('input[name="mc-sd"]').fill("40");
    await panel.getByRole("button", { name: "Run Monte Carlo" }).click();
    await idle(panel);
    const json = JSON.parse(reportOut(studio, ["--monte-carlo", "1000", "--vary", "waste.3=normal(58,40)", "--format", "json"]));
    assert.ok(json.impossible_runs > 0 && json.out_of_range.length === 1);
    assert.equal(await panel.locator("[data-impossible-runs]").getAttribute("data-impossible-runs"), String(json.impossible_runs));
    const out = panel.locator('[data-out-of-range="waste.3"]');
    assert.equal(await out.getAttribute("data-draws"), String(json.out_of_range[0].draws));
    assert.match(await out.innerText(), new RegExp(`^${json.out_of_range[0].draws} of 1000 draws of waste\\.3 left its range \\(0 to 100 % by weight\\)`));
    // the statistics of runs that cannot be are still the report's
    const mean = await panel.locator('[data-result="cooling_load_1"][data-stat="mean"]').getAttribute("data-value");
    assert.equal(Number(mean), json.results.cooling_load_1.mean);
  }),
);
