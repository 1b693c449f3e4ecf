// The study panels in US units, in headless Chromium against the real
// tambro-studio: what is typed is sent as the SI float of its exact
// conversion, what is shown is tambro-report's SI numbers converted, and a
// change of units shows the answer again without asking the studio.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { reportProgram } from "./harness.mjs";
import { openTab, runAndWait as run, withStudyTabs } from "./study_page.mjs";

const kTimeout = { timeout: 90000 };
// The definitions, not the studio's table: 1 lb is 0.45359237 kg, 1 BTU
// 1.05505585262 kJ, 1 F 1/1.8 K.
const kKgPerLb = 0.45359237;
const kKjPerBtu = 1.05505585262;
const lbOf = (kg) => kg / kKgPerLb;
const btuOf = (kj) => kj / kKjPerBtu;
const fOf = (c) => c * 1.8 + 32;

// The page may log no error at all.
const withPage = (body) => withStudyTabs(body, undefined, { noErrors: true });

// tambro-report's standard output for `args` on the studio's copy of the case.
function reportOut(studio, args) {
  return execFileSync(reportProgram(), [studio.file, ...args], { cwd: studio.dir, encoding: "utf8" });
}

// The bodies of the studies' calls (POST /api/sweep, /api/solve, ...), in order.
function studyCalls(page) {
  const calls = [];
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (r.method() === "POST" && /^\/api\/(sweep|solve|sensitivity|monte-carlo)$/.test(url.pathname)) {
      calls.push({ path: url.pathname + url.search, body: JSON.parse(r.postData()) });
    }
  });
  return calls;
}

const units = (page, system) => page.locator('select[name="units"]').selectOption(system);
// A number as the page shows it, its digits grouped by narrow spaces.
const numberIn = (text) => Number(text.replace(/\u202f/g, ""));
const near = (a, b, rel) => Math.abs(a - b) <= rel * Math.max(Math.abs(a), Math.abs(b), 1e-30);

// The shortest text of the float nearest `x`: what the page sends for it.
function floatText(x) {
  const f = Math.fround(x);
  for (let p = 1; p <= 9; p++) {
    const t = Number(f.toPrecision(p));
    if (Math.fround(t) === f) return String(t);
  }
  return String(f);
}

test("a sweep typed in lb/day sends the SI floats and shows tambro-report's numbers in US units", kTimeout, () =>
  withPage(async (page, studio) => {
    const calls = studyCalls(page);
    await units(page, "US");
    const panel = await openTab(page, "Sweep");
    await panel.locator('select[name="sweep-input"]').selectOption("air.1");
    assert.match(await panel.locator('label[for]:has-text("Step")').innerText(), /\(lb\/day\)/);
    await panel.locator('input[name="sweep-from"]').fill("10000");
    await panel.locator('input[name="sweep-to"]').fill("20000");
    await panel.locator('input[name="sweep-step"]').fill("5000");
    await panel.locator('select[name="sweep-outputs"]').selectOption(["cooling_load_1", "cooling_load_3"]);
    await run(panel, "Run sweep");

    const sent = calls.at(-1).body;
    for (const [member, lb] of [["from", 10000], ["to", 20000], ["step", 5000]]) {
      assert.equal(Math.fround(Number(sent[member])), Math.fround(lb * kKgPerLb), `${member} is sent as ${sent[member]} kg/day`);
    }
    const csv = reportOut(studio, ["--sweep", `air.1=${sent.from}:${sent.to}:${sent.step}`, "--output", "cooling_load_1,cooling_load_3"]);
    const [header, ...rows] = csv.trim().split("\n").map((l) => l.split(","));
    assert.equal(rows.length, 3);

    const table = panel.locator(".st-values");
    const headings = await table.locator("thead th").allInnerTexts();
    assert.match(headings[0], /air\.1\s+lb\/day/);
    assert.match(headings[2], /cooling_load_1\s+BTU\/day/);
    // Each run: the input in lb/day and the loads in BTU/day, tambro-report's
    // SI numbers converted; data-value keeps the SI text.
    const shownRows = async () => {
      const out = [];
      for (let i = 0; i < rows.length; i++) {
        const tr = table.locator(`tbody tr[data-run="${i}"]`);
        const cell = (name) => tr.locator(`[data-result="${name}"]`);
        out.push({
          x: numberIn(await tr.locator("[data-value]").first().innerText()),
          xSi: await tr.locator("[data-value]").first().getAttribute("data-value"),
          loads: await Promise.all(["cooling_load_1", "cooling_load_3"].map(async (n) => [numberIn(await cell(n).innerText()), await cell(n).getAttribute("data-value")])),
        });
      }
      return out;
    };
    const inUs = await shownRows();
    for (const [i, r] of rows.entries()) {
      assert.ok(near(inUs[i].x, lbOf(Number(r[0])), 1e-7), `run ${i}: air.1 ${inUs[i].x} lb/day against ${r[0]} kg/day`);
      assert.equal(Math.fround(Number(inUs[i].xSi)), Math.fround(Number(r[0])));
      for (const [k, name] of ["cooling_load_1", "cooling_load_3"].entries()) {
        const si = Number(r[header.indexOf(name)]);
        const [shown, dataValue] = inUs[i].loads[k];
        assert.ok(near(shown, btuOf(si), 1e-7), `run ${i}: ${name} ${shown} BTU/day against ${si} kJ/day`);
        assert.equal(Math.fround(Number(dataValue)), Math.fround(si));
      }
    }
    const chart = panel.locator(".st-sweep-chart");
    assert.match(await chart.locator(".u-legend").innerText(), /lb\/day/);
    assert.match(await chart.locator(".u-legend").innerText(), /BTU\/day/);

    // In SI again: the same answer shown in SI, the fields converted, no new call.
    const asked = calls.length;
    await units(page, "SI");
    const inSi = await shownRows();
    for (const [i, r] of rows.entries()) {
      assert.equal(Math.fround(inSi[i].x), Math.fround(Number(r[0])));
      assert.equal(Math.fround(inSi[i].loads[0][0]), Math.fround(Number(r[header.indexOf("cooling_load_1")])));
    }
    assert.equal(Math.fround(Number(await panel.locator('input[name="sweep-step"]').inputValue())), Math.fround(5000 * kKgPerLb));
    assert.match((await table.locator("thead th").allInnerTexts())[0], /air\.1\s+kg\/day/);
    assert.equal(calls.length, asked, "no call for a change of units");
    // The download is tambro-report's bytes, whatever the units shown.
    await units(page, "US");
    const [file] = await Promise.all([page.waitForEvent("download"), panel.getByRole("button", { name: "Download CSV" }).click()]);
    assert.equal(readFileSync(await file.path(), "utf8"), csv);
  }),
);

test("a solve typed in US units finds the SI answer of the same solve typed in SI, and puts its SI value into the case", kTimeout, () =>
  withPage(async (page, studio) => {
    const calls = studyCalls(page);
    const panel = await openTab(page, "Solve");
    const solveIn = async (lo, hi, target) => {
      await panel.locator('select[name="solve-input"]').selectOption("A1");
      await panel.locator('input[name="solve-lo"]').fill(lo);
      await panel.locator('input[name="solve-hi"]').fill(hi);
      await panel.locator('select[name="solve-result"]').selectOption("cooling_load_1");
      await panel.locator('input[name="solve-value"]').fill(target);
      await run(panel, "Solve");
      const answer = {};
      for (const cell of await panel.locator(".st-solve-answer [data-value]").all()) {
        const key = (await cell.getAttribute("data-input")) ?? `${await cell.getAttribute("data-field")}`;
        answer[key] = { si: await cell.getAttribute("data-value"), shown: numberIn(await cell.innerText()) };
      }
      return { answer, sent: calls.at(-1).body };
    };
    // 86 to 140 F is 30 to 60 C; 2843451 BTU/day is the float of its kJ/day.
    const targetSi = floatText(2843451 * kKjPerBtu);
    const inSi = await solveIn("30", "60", targetSi);
    await units(page, "US");
    const inUs = await solveIn("86", "140", "2843451");
    assert.deepEqual(inUs.sent.solve, [{ input: "A1", lo: "30", hi: "60" }]);
    assert.deepEqual(inUs.sent.targets, [{ result: "cooling_load_1", value: targetSi }]);
    for (const key of ["A1", "target", "reached", "residual"]) assert.equal(inUs.answer[key].si, inSi.answer[key].si, key);
    const json = JSON.parse(reportOut(studio, ["--solve", "A1=30:60", "--target", `cooling_load_1=${targetSi}`, "--format", "json"]));
    const found = json.solve.inputs.A1;
    assert.equal(Number(inSi.answer.A1.si), found);
    // Shown in F and BTU/day; the residual, a difference, by the scale alone.
    assert.ok(near(inUs.answer.A1.shown, fOf(found), 1e-6), `A1 ${inUs.answer.A1.shown} F against ${found} C`);
    const t = json.solve.targets.cooling_load_1;
    assert.ok(near(inUs.answer.reached.shown, btuOf(t.reached), 1e-7));
    assert.ok(near(inUs.answer.residual.shown, btuOf(t.residual), 1e-6), `residual ${inUs.answer.residual.shown}`);
    assert.match(await panel.locator(".st-solve-answer").innerText(), /BTU\/day/);
    // The preview draws in F: its crossing, said in F, at the answer.
    const box = panel.locator(".st-preview").first();
    await page.waitForFunction((el) => el.dataset.preview === "root" && !el.hasAttribute("aria-busy"), await box.elementHandle());
    const said = await panel.locator(".st-preview-text").innerText();
    const at = Number(/\u2248 ([0-9.]+) F/.exec(said)?.[1]);
    assert.ok(near(at, fOf(found), 1e-3), `the preview says ${said}`);

    // The case takes the SI text of the answer, and its field shows it in F.
    const runs = [];
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/api/run") runs.push(JSON.parse(r.postData()).inputs);
    });
    await panel.getByRole("button", { name: "Use these values" }).click();
    await page.waitForFunction(() => document.querySelector('input[name="A1"]').value !== "104");
    await page.waitForFunction(() => !document.querySelector("[data-run-status]").hasAttribute("data-busy"));
    assert.equal(runs.at(-1).A1, inUs.answer.A1.si);
    assert.equal(Math.fround(Number(await page.locator('input[name="A1"]').inputValue())), Math.fround(fOf(found)));
  }),
);

test("a Monte Carlo typed in F gives the SI statistics, shown converted, and its lognormal says it is of SI values", kTimeout, () =>
  withPage(async (page, studio) => {
    const calls = studyCalls(page);
    await units(page, "US");
    const panel = await openTab(page, "Monte Carlo");
    await panel.locator('select[name="mc-input"]').selectOption("A1");
    await panel.locator('select[name="mc-dist"]').selectOption("normal");
    // The mean a value (104 F is 40 C), the sd a difference (9 F is 5 K).
    await panel.locator('input[name="mc-mean"]').fill("104");
    await panel.locator('input[name="mc-sd"]').fill("9");
    await panel.locator('input[name="mc-runs"]').fill("400");
    await panel.locator('input[name="mc-seed"]').fill("3");
    await panel.locator('select[name="mc-outputs"]').selectOption(["cooling_load_1", "air_temperature_OUT_1"]);
    await run(panel, "Run Monte Carlo");
    assert.deepEqual(calls.at(-1).body.vary, [{ input: "A1", dist: "normal", params: ["40", "5"] }]);
    const json = JSON.parse(reportOut(studio, [
      "--monte-carlo", "400", "--seed", "3", "--vary", "A1=normal(40,5)",
      "--output", "cooling_load_1,air_temperature_OUT_1", "--format", "json",
    ]));
    const stats = ["mean", "sd", "p5", "p50", "p95", "min", "max"];
    const toUs = { cooling_load_1: [btuOf, btuOf], air_temperature_OUT_1: [fOf, (d) => d * 1.8] };
    for (const [result, [value, difference]] of Object.entries(toUs)) {
      for (const stat of stats) {
        const cell = panel.locator(`[data-result="${result}"][data-stat="${stat}"]`);
        const si = json.results[result][stat];
        assert.equal(Number(await cell.getAttribute("data-value")), si, `${result} ${stat} in SI`);
        const us = (stat === "sd" ? difference : value)(si);
        const full = Number(await cell.getAttribute("title"));
        assert.ok(near(full, us, 1e-6), `${result} ${stat}: ${full} against ${us}`);
      }
    }
    assert.match(await panel.locator('[data-chart="air_temperature_OUT_1"] canvas').getAttribute("aria-label"), /\(air_temperature_OUT_1, F\)/);

    // The statistics in SI again without a call.
    const asked = calls.length;
    await units(page, "SI");
    const mean = panel.locator('[data-result="air_temperature_OUT_1"][data-stat="mean"]');
    assert.ok(near(Number(await mean.getAttribute("title")), json.results.air_temperature_OUT_1.mean, 1e-7));
    assert.equal(calls.length, asked);

    // A lognormal's parameters are of the SI value, in any units: said in US.
    await panel.locator('select[name="mc-dist"]').selectOption("lognormal");
    assert.equal(await panel.locator(".st-params-si").innerText(), "");
    await units(page, "US");
    assert.match(await panel.locator(".st-params-si").innerText(), /mu and sigma are of the natural log of the value in C \(SI\)/);
  }),
);
