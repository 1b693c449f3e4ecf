// The optimisation panel as an engineer uses it, in headless Chromium
// against the real tambro-studio: the answer the page shows is
// tambro-report's for the same case and request, "Use these values" puts it
// into the case, limits that no point keeps say so, a fault is said beside
// its control, and axe finds no violation on the tab.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { reportProgram } from "./harness.mjs";
import { idle, openTab, withStudyTabs as withPage } from "./study_page.mjs";

const kTimeout = { timeout: 120000 };
const kAxe = join(process.env.TAMBRO_NODE_MODULES ?? "", "axe-core", "axe.min.js");

// tambro-report's JSON of an optimisation on the studio's copy of the case,
// and its exit status (4: no point keeps the limits).
function reportJson(studio, args, part = "optimize") {
  try {
    const out = execFileSync(reportProgram(), [studio.file, ...args, "--format", "json"], { cwd: studio.dir, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    return { status: 0, answer: JSON.parse(out)[part] };
  } catch (e) {
    if (!e.stdout) throw e;
    return { status: e.status, answer: JSON.parse(e.stdout)[part] };
  }
}

// tambro-report's standard output for `args` on the studio's copy of the case.
const reportText = (studio, args) => execFileSync(reportProgram(), [studio.file, ...args], { cwd: studio.dir, encoding: "utf8" });

async function downloaded(page, click) {
  const [file] = await Promise.all([page.waitForEvent("download"), click()]);
  return readFileSync(await file.path());
}

// The shortest text of the float nearest `x`: what the page sends for it.
function floatText(x) {
  const f = Math.fround(x);
  for (let p = 1; p <= 9; p++) if (Math.fround(Number(f.toPrecision(p))) === f) return String(Number(f.toPrecision(p)));
  return String(f);
}

// The brackets of the panel's rows as tambro-report's --over options.
async function overOptions(panel) {
  const keys = await panel.locator('select[name="opt-input"]').evaluateAll((els) => els.map((e) => e.value));
  const los = await panel.locator('input[name="opt-lo"]').evaluateAll((els) => els.map((e) => e.value));
  const his = await panel.locator('input[name="opt-hi"]').evaluateAll((els) => els.map((e) => e.value));
  return keys.flatMap((k, i) => ["--over", `${k}=${los[i]}:${his[i]}`]);
}

// What the panel shows of its answer: the status, the objective and each
// input found as the studio wrote them (data-value), each limit's marks.
async function shown(panel) {
  const status = await panel.locator(".st-opt-status").getAttribute("data-status");
  const objective = panel.locator(".st-opt-objective");
  const inputs = Object.fromEntries(
    await panel.locator("td[data-input]").evaluateAll((tds) => tds.map((td) => [td.dataset.input, td.dataset.value])),
  );
  const limits = await panel
    .locator("tr[data-limit]")
    .evaluateAll((trs) => trs.map((tr) => ({ text: tr.dataset.limit, kept: tr.dataset.kept, binds: tr.dataset.binds, words: tr.innerText })));
  return {
    status,
    objective: { name: await objective.getAttribute("data-objective"), value: await objective.getAttribute("data-value") },
    inputs,
    limits,
    runs: await panel.locator(".st-opt-runs").getAttribute("data-runs"),
    path: await panel.locator(".st-opt-path-view tr[data-run]").count(),
  };
}

test("the page's optimisation is tambro-report's, its binding limit said in words, and its inputs go into the case", kTimeout, () =>
  withPage(
    async (page, studio) => {
      const panel = await openTab(page, "Optimise");
      // The brackets proposed around the case's values, within the ranges.
      const over = await overOptions(panel);
      assert.deepEqual(over, ["--over", "air.1=3500:10500", "--over", "B3=1:3"]);
      // Enter in a field runs it, and the focus stays there.
      const starts = panel.locator('input[name="opt-starts"]');
      await starts.press("Enter");
      await idle(panel);
      assert.equal(await page.evaluate(() => document.activeElement?.name), "opt-starts");

      const { status, answer: expected } = reportJson(studio, ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3>=65", "--starts", "8", "--seed", "1"]);
      assert.equal(status, 0);
      const got = await shown(panel);
      assert.equal(got.status, expected.status);
      assert.equal(got.objective.name, "air.1");
      assert.equal(Number(got.objective.value), expected.objective.value);
      assert.deepEqual(Object.keys(got.inputs), Object.keys(expected.inputs));
      for (const [k, v] of Object.entries(expected.inputs)) assert.equal(Number(got.inputs[k]), v, k);
      assert.equal(Number(got.runs), expected.runs);
      assert.equal(got.path, expected.path.length);
      // The limit binds at this answer: the row says so in words.
      assert.equal(expected.limits["moisture_OUT_3>=65"].binds, true);
      assert.equal(got.limits.length, 1);
      assert.equal(got.limits[0].binds, "true");
      assert.match(got.limits[0].words, /\bkept\b.*\bbinds\b/s);
      assert.match(await panel.locator(".st-opt-status").innerText(), /^Converged/);
      // The path's chart is named, with its axes and units.
      assert.match(await panel.locator(".st-opt-path").getAttribute("aria-label"), /^Path of the best search: .*air\.1, kg\/day/);

      // The downloads are tambro-report's bytes; the path's chart is saved as a PNG.
      const args = ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3>=65"];
      for (const [label, form] of [["Download JSON", "json"], ["Download CSV", "csv"]]) {
        const bytes = await downloaded(page, () => panel.getByRole("button", { name: label }).click());
        assert.equal(bytes.toString("utf8"), reportText(studio, [...args, "--format", form]), form);
      }
      const png = await downloaded(page, () => panel.getByRole("button", { name: "Save chart as PNG" }).click());
      assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");

      await panel.getByRole("button", { name: "Use these values" }).click();
      for (const [k, v] of Object.entries(expected.inputs)) {
        await page.waitForFunction(([key, want]) => Number(document.querySelector(`input[name="${key}"]`).value) === want, [k, v]);
      }
    },
    undefined,
    { noErrors: true },
  ),
);

test("limits no point keeps: the status says so, the limit broken, as tambro-report finds", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Optimise");
    await panel.locator('select[name="opt-limit-relation"]').selectOption("<=");
    await panel.locator('input[name="opt-limit-value"]').fill("58");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await idle(panel);
    const over = await overOptions(panel);
    const { status, answer: expected } = reportJson(studio, ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3<=58"]);
    assert.equal(status, 4);
    assert.equal(expected.status, "no point keeps the limits");
    const got = await shown(panel);
    assert.equal(got.status, expected.status);
    assert.match(await panel.locator(".st-opt-status").innerText(), /the inputs break the limits least/);
    assert.equal(got.limits[0].kept, "false");
    assert.match(got.limits[0].words, /\bbroken\b/);
    for (const [k, v] of Object.entries(expected.inputs)) assert.equal(Number(got.inputs[k]), v, k);
  }),
);

test("a fault of the request is said beside the control of its member", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Optimise");
    // The second row's bracket upside down: the studio refuses over[1].
    await panel.locator('input[name="opt-lo"]').nth(1).fill("5");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await idle(panel);
    const invalid = await panel.locator('[aria-invalid="true"]').evaluateAll((els) => els.map((e) => e.name));
    assert.deepEqual(invalid, ["opt-lo"]);
    assert.equal(await panel.locator('input[name="opt-lo"]').nth(1).getAttribute("aria-invalid"), "true");
    const said = await panel.locator('input[name="opt-lo"]').nth(1).evaluate((e) => document.getElementById(e.getAttribute("aria-describedby")).textContent);
    assert.match(said, /B3|bracket|below|above|lo/i, "the reason beside it");
    // A limit without a number: refused before it is sent, at its row.
    await panel.locator('input[name="opt-lo"]').nth(1).fill("1");
    await panel.locator('input[name="opt-limit-value"]').fill("lots");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    assert.equal(await panel.locator('input[name="opt-limit-value"]').getAttribute("aria-invalid"), "true");
    assert.equal(await panel.locator(".st-opt-status").count(), 0, "no answer shown");
    await panel.locator('input[name="opt-limit-value"]').fill("65");
    // The studio's refusals of the panel's own fields, each beside its field.
    for (const [name, text, button, why] of [
      ["opt-starts", "4096", "Optimise", /runs, more than the/],
      ["opt-seed", "x", "Optimise", /seed/],
      ["opt-points", "1", "Find the front", /2 to 200|points/],
    ]) {
      const f = panel.locator(`input[name="${name}"]`);
      const before = await f.inputValue();
      await f.fill(text);
      await panel.getByRole("button", { name: button, exact: true }).click();
      await idle(panel);
      assert.deepEqual(await panel.locator('[aria-invalid="true"]').evaluateAll((els) => els.map((e) => e.name)), [name], text);
      assert.match(await f.evaluate((e) => document.getElementById(e.getAttribute("aria-describedby")).textContent), why);
      await f.fill(before);
    }
  }),
);

test("axe finds no violation on the tab, before and after an optimisation and a front", kTimeout, () =>
  withPage(async (page) => {
    const violations = async () => {
      if (!(await page.evaluate(() => "axe" in window))) {
        // The page's policy admits its own scripts only: axe goes in through the test's hands.
        await page.evaluate(readFileSync(kAxe, "utf8"));
      }
      return page.evaluate(async () => {
        const root = document.querySelector("section.st-panel:not([hidden])");
        const r = await window.axe.run(root, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] } });
        return r.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")}`));
      });
    };
    const panel = await openTab(page, "Optimise");
    assert.deepEqual(await violations(), []);
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await idle(panel);
    await panel.locator(".st-opt-path canvas").first().waitFor();
    assert.deepEqual(await violations(), []);
    await panel.getByRole("button", { name: "Find the front" }).click();
    await idle(panel);
    await panel.locator(".st-opt-point").first().waitFor();
    assert.deepEqual(await violations(), []);
  }),
);

test("in US units the brackets are shown and typed in lb/day, sent as SI, and the answer shown converted", kTimeout, () =>
  withPage(async (page, studio) => {
    const bodies = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && new URL(r.url()).pathname === "/api/optimize") bodies.push(JSON.parse(r.postData()));
    });
    await page.locator('select[name="units"]').selectOption("US");
    const panel = await openTab(page, "Optimise");
    const lo = panel.locator('input[name="opt-lo"]').first();
    // 3500 kg/day proposed, shown in lb/day
    assert.ok(Math.abs(Number(await lo.inputValue()) - 3500 / 0.45359237) < 0.01, await lo.inputValue());
    await panel.locator('input[name="opt-hi"]').first().fill("20000");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await idle(panel);
    const sent = bodies.at(-1);
    // the proposal sent as the SI text it stands for, the typed end as the float of its exact conversion
    assert.deepEqual(sent.over[0], { input: "air.1", lo: "3500", hi: floatText(20000 * 0.45359237) });
    const { answer } = reportJson(studio, ["--minimize", "air.1", "--over", `air.1=3500:${sent.over[0].hi}`, "--over", `B3=${sent.over[1].lo}:${sent.over[1].hi}`, "--subject-to", "moisture_OUT_3>=65"]);
    const got = await shown(panel);
    assert.equal(Number(got.objective.value), answer.objective.value);
    const text = await panel.locator(".st-opt-objective strong").innerText();
    const lb = Number(text.replace(/[\u202f ]/g, ""));
    assert.ok(Math.abs(lb - answer.objective.value / 0.45359237) < 1e-3 * lb, `${text} lb/day`);
    assert.match(await panel.locator(".st-opt-objective").innerText(), /lb\/day/);
    // Back in SI the answer is shown again as the studio wrote it, without asking it again.
    const calls = bodies.length;
    await page.locator('select[name="units"]').selectOption("SI");
    await page.waitForFunction(() => document.querySelector(".st-opt-objective").innerText.includes("kg/day"));
    assert.equal(Number((await panel.locator(".st-opt-objective strong").innerText()).replace(/[\u202f ]/g, "")), answer.objective.value);
    assert.equal(bodies.length, calls);
  }),
);

test("an answer outside an input's range is said, and put into the case only when asked", kTimeout, () =>
  withPage(async (page) => {
    const panel = await openTab(page, "Optimise");
    // one input, D1, searched down to -50 kg/day, made least: the answer is a flow below 0
    await panel.locator(".st-opt-over").nth(1).getByRole("button", { name: "Remove" }).click();
    await panel.locator(".st-opt-limit").getByRole("button", { name: "Remove" }).click();
    await panel.locator('select[name="opt-input"]').selectOption("D1");
    await panel.locator('input[name="opt-lo"]').fill("-50");
    await panel.locator('input[name="opt-hi"]').fill("50");
    await panel.locator('select[name="opt-objective"]').selectOption("D1");
    await panel.locator('input[name="opt-starts"]').fill("2");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await idle(panel);
    const warning = panel.locator(".st-inputs-warning");
    assert.equal(await warning.getAttribute("data-impossible-inputs"), "1");
    assert.match(await warning.innerText(), /outside its range: D1 = -50(\.0)? \(below its least possible value, 0 kg\/day/);
    assert.equal(await panel.locator('td[data-input="D1"]').getAttribute("data-impossible"), "true");
    const use = panel.getByRole("button", { name: "Use these values" });
    await use.click();
    await panel.getByRole("button", { name: "Keep the case" }).click();
    assert.equal(Number(await page.locator('input[name="D1"]').inputValue()), 100, "the case kept");
    await use.click();
    await panel.getByRole("button", { name: "Put them in anyway" }).click();
    await page.waitForFunction(() => Number(document.querySelector('input[name="D1"]').value) === -50);
  }),
);

// The case's values of `keys` as the page's fields hold them.
const caseValues = (page, keys) =>
  page.evaluate((ks) => Object.fromEntries(ks.map((k) => [k, Number(document.querySelector(`input[name="${k}"]`).value)])), keys);

test("the front is tambro-report's, and a point clicked or reached by keyboard loads its inputs into the case", kTimeout, () =>
  withPage(
    async (page, studio) => {
      const panel = await openTab(page, "Optimise");
      await panel.getByRole("button", { name: "Find the front" }).click();
      await idle(panel);
      const over = await overOptions(panel);
      const { status, answer } = reportJson(
        studio,
        ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3>=65", "--front", "max:moisture_OUT_3", "--points", "10"],
        "front",
      );
      assert.equal(status, 0);
      assert.ok(answer.points.length >= 3, `${answer.points.length} points`);
      // The table: each point's objectives and inputs as the studio wrote them.
      const rows = await panel.locator(".st-opt-front tr[data-point]").evaluateAll((trs) =>
        trs.map((tr) => Object.fromEntries([...tr.querySelectorAll("td[data-value]")].map((td) => [td.dataset.input ?? `objective:${td.dataset.objective}`, Number(td.dataset.value)]))),
      );
      assert.deepEqual(
        rows,
        answer.points.map((p) => ({ "objective:air.1": p.objective, "objective:moisture_OUT_3": p.second, ...p.inputs })),
      );
      const chart = panel.locator("svg.st-opt-front-chart");
      assert.match(await chart.getAttribute("aria-label"), new RegExp(`^Front of .*air\\.1.* least against .*moisture_OUT_3.* greatest, ${answer.points.length} points`));
      assert.equal(await chart.locator(".st-opt-point").count(), answer.points.length);
      const frontArgs = ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3>=65", "--front", "max:moisture_OUT_3", "--points", "10"];
      for (const [label, form] of [["Download JSON", "json"], ["Download CSV", "csv"]]) {
        const bytes = await downloaded(page, () => panel.getByRole("button", { name: label }).click());
        assert.equal(bytes.toString("utf8"), reportText(studio, [...frontArgs, "--format", form]), form);
      }

      // A point clicked on the chart.
      const keys = Object.keys(answer.points[0].inputs);
      await chart.locator('.st-opt-point[data-point="3"]').click();
      await page.waitForFunction(([ks, want]) => ks.every((k) => Number(document.querySelector(`input[name="${k}"]`).value) === want[k]), [keys, answer.points[2].inputs]);
      // Another reached by Tab from the one before it, and Enter.
      await chart.locator('.st-opt-point[data-point="1"]').focus();
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.dataset.point), "2");
      await page.keyboard.press("Enter");
      await page.waitForFunction(([ks, want]) => ks.every((k) => Number(document.querySelector(`input[name="${k}"]`).value) === want[k]), [keys, answer.points[1].inputs]);
      assert.deepEqual(await caseValues(page, keys), answer.points[1].inputs);
    },
    undefined,
    { noErrors: true },
  ),
);

test("a front of limits no point keeps says so, as tambro-report does", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Optimise");
    await panel.locator('select[name="opt-limit-relation"]').selectOption("<=");
    await panel.locator('input[name="opt-limit-value"]').fill("58");
    await panel.locator('input[name="opt-points"]').fill("4");
    await panel.getByRole("button", { name: "Find the front" }).click();
    await idle(panel);
    const over = await overOptions(panel);
    const { status, answer } = reportJson(
      studio,
      ["--minimize", "air.1", ...over, "--subject-to", "moisture_OUT_3<=58", "--front", "max:moisture_OUT_3", "--points", "4"],
      "front",
    );
    assert.equal(status, 4);
    assert.equal(answer.points.length, 0);
    const said = panel.locator(".st-opt-front .st-opt-status");
    assert.equal(await said.getAttribute("data-points"), "0");
    assert.match(await said.innerText(), /^No point of the front keeps the limits/);
    assert.equal(await panel.locator(".st-opt-point").count(), 0);
  }),
);

test("an answer whose run gives results that cannot be says so, as tambro-report warns", kTimeout, () =>
  withPage(async (page, studio) => {
    const panel = await openTab(page, "Optimise");
    // The least air with compartment 1's set point free: its organic matter is formed, not oxidised.
    await panel.locator('input[name="opt-lo"]').first().fill("1000");
    await panel.locator('select[name="opt-input"]').nth(1).selectOption("B1");
    await panel.locator('input[name="opt-lo"]').nth(1).fill("1");
    await panel.locator('input[name="opt-hi"]').nth(1).fill("8");
    await panel.locator(".st-opt-limit").getByRole("button", { name: "Remove" }).click();
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    const warning = panel.locator(".st-opt-answer .st-warning");
    await page.waitForFunction((el) => el.dataset.impossible !== "", await warning.elementHandle());
    const over = await overOptions(panel);
    assert.deepEqual(over, ["--over", "air.1=1000:10500", "--over", "B1=1:8"]);
    const said = spawnSync(reportProgram(), [studio.file, "--minimize", "air.1", ...over, "--format", "json"], { cwd: studio.dir, encoding: "utf8" }).stderr;
    const m = /the answer gives (\d+) results that cannot be, the first: compartment \d, (\w+) = (\S+):/.exec(said);
    assert.ok(m, said);
    assert.equal(await warning.getAttribute("data-impossible"), m[1]);
    assert.match(await warning.innerText(), new RegExp(`gives ${m[1]} results that cannot be: ${m[2]} = ${m[3].replace(/[.+-]/g, "\\$&")} \\(`));
    // An answer whose run can be says nothing.
    await panel.locator('input[name="opt-lo"]').nth(1).fill("4");
    await panel.getByRole("button", { name: "Optimise", exact: true }).click();
    await page.waitForFunction((el) => el.isConnected && el.dataset.impossible === "0", await warning.elementHandle());
    assert.equal(await warning.innerText(), "");
  }),
);
