// The page's case against the real tambro-studio in headless Chromium: the
// results of a change as tambro-report gives them, a stopped run, undo, the
// save and its conflict, a baseline, and the link of a case.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { api, coolingLoad, kTestMs, kWaitMs, rawJson, type, withPage } from "./case_page.mjs";
import { report } from "./harness.mjs";

const shown = (page, name) =>
  page.locator(`#key-figures [data-result="${name}"]`).first().getAttribute("data-value");

// Waits until the key figure `name` shows `expected`; fails naming what it shows.
async function expectShown(page, name, expected) {
  try {
    await page.waitForFunction(
      ([n, v]) =>
        document.querySelector(`#key-figures [data-result="${n}"]`)?.getAttribute("data-value") === v &&
        !document.querySelector("[data-run-status]").hasAttribute("data-busy"),
      [name, expected],
      { timeout: kWaitMs },
    );
  } catch {
    assert.equal(await shown(page, name), expected, `${name} on the page`);
  }
}

test("a change shows cooling_load_3 as tambro-report gives it for the same --set", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    assert.equal(await shown(page, "cooling_load_3"), coolingLoad(studio.dir, 3));
    for (const sets of [{ B3: "2.5" }, { B3: "2.5", "waste.A": "0.5" }, { "heat.o2": "13000" }]) {
      for (const [key, text] of Object.entries(sets)) await type(page, key, text);
      await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, sets));
      await page.getByRole("button", { name: "Back to the file" }).click();
      await page.getByRole("button", { name: "Built-in settings" }).click();
      await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3));
    }
  });
});

test("a setting typed as its shown built-in value runs as typed; emptied, it is built in again", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const field = page.locator('input[name="heat.o2"]');
    assert.equal(await field.inputValue(), "");
    const builtIn = await field.getAttribute("placeholder");
    const asBuiltIn = coolingLoad(studio.dir, 1);
    const typed = coolingLoad(studio.dir, 1, { "heat.o2": builtIn });
    // The model's own value is no single-precision text: the same digits differ.
    assert.notEqual(typed, asBuiltIn);
    await type(page, "heat.o2", builtIn);
    await expectShown(page, "cooling_load_1", typed);
    await page.waitForFunction(() => location.hash.includes("heat.o2="));
    await type(page, "heat.o2", "");
    await expectShown(page, "cooling_load_1", asBuiltIn);
    assert.equal(await field.getAttribute("aria-invalid"), "false");
  });
});

test("a value that is no number is refused beside its field, the last good one stays", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = coolingLoad(studio.dir, 3);
    for (const [text, message] of [
      ["abc", '"abc" is not a number'],
      ["1e39", "1e39 is outside the single-precision range"],
      ["", '"" is not a number'],
    ]) {
      await type(page, "B3", text);
      const field = page.locator('input[name="B3"]');
      await page.waitForFunction(() => document.querySelector('input[name="B3"]').getAttribute("aria-invalid") === "true");
      const described = await field.getAttribute("aria-describedby");
      await page.waitForFunction(
        ([id, m]) => document.getElementById(id).textContent.startsWith(m),
        [described, message],
      ).catch(async () => {
        assert.equal(await page.locator(`#${described}`).textContent(), message);
      });
      assert.equal(await shown(page, "cooling_load_3"), before);
    }
    await type(page, "B3", "2.5");
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, { B3: "2.5" }));
    assert.equal(await page.locator('input[name="B3"]').getAttribute("aria-invalid"), "false");
  });
});

test("air.3 = 60 stops the run with its message; 0.6 brings the results back", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = await shown(page, "cooling_load_3");
    await type(page, "air.3", "60");
    await page.waitForSelector('[data-run-status="stopped"]');
    let expected = "";
    try {
      report(studio.dir, ["DIGESTER.DEF", "--format", "json", "--set", "air.3=60"]);
    } catch (e) {
      expected = String(e.stderr).trim().replace(/^tambro-report: DIGESTER\.DEF: /, "");
    }
    assert.notEqual(expected, "", "tambro-report ran air.3 = 60 through");
    assert.equal(await page.locator("[data-run-status]").textContent(), expected);
    assert.match(await page.locator('input[name="air.3"]').getAttribute("class"), /\bhint\b/);
    assert.match(await page.locator("#f-air-3-m").textContent(), /fraction/);
    assert.equal(await shown(page, "cooling_load_3"), before, "the last good results stay");
    assert.match(await page.locator("section.results").getAttribute("class"), /\bstale\b/);
    await type(page, "air.3", "0.6");
    await page.waitForSelector('[data-run-status="ok"]');
    assert.doesNotMatch(await page.locator("section.results").getAttribute("class"), /\bstale\b/);
    assert.doesNotMatch(await page.locator('input[name="air.3"]').getAttribute("class"), /\bhint\b/);
  });
});

test("undo and redo restore the value and its results", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = coolingLoad(studio.dir, 3);
    const after = coolingLoad(studio.dir, 3, { B3: "2.5" });
    await type(page, "B3", "2.5");
    await expectShown(page, "cooling_load_3", after);
    await page.keyboard.press("Control+z");
    await expectShown(page, "cooling_load_3", before);
    assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.0");
    await page.keyboard.press("Control+Shift+z");
    await expectShown(page, "cooling_load_3", after);
    await page.getByRole("button", { name: "Undo" }).click();
    await expectShown(page, "cooling_load_3", before);
    await page.getByRole("button", { name: "Redo" }).click();
    await expectShown(page, "cooling_load_3", after);
    assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.5");
  });
});

test("save writes the bytes that /api/def gives for the same inputs", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const original = readFileSync(studio.file, "utf8");
    await type(page, "B3", "2.5");
    await type(page, "waste.A", "0.45");
    await page.locator('button[name="save"]').click();
    await page.getByText("saved DIGESTER.DEF").waitFor();
    const expected = await api(studio, "/api/def", { inputs: { B3: "2.5", "waste.A": "0.45" } });
    const written = readFileSync(studio.file, "utf8");
    assert.notEqual(written, original);
    assert.equal(written, expected.text);
    // The saved file is now the page's file: no field differs from it.
    assert.equal(await page.locator("input.changed").count(), 0);
  });
});

test("a value the file cannot hold as typed is named with what it will hold before the save", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const original = readFileSync(studio.file, "utf8");
    await type(page, "A1", "123456789.123");
    await page.locator('button[name="save"]').click();
    const rounding = page.locator(".notice .rounding");
    await rounding.waitFor();
    assert.equal(await rounding.getAttribute("data-rounded"), "1");
    assert.match(await rounding.innerText(), /A1 = 123456789\.123 will be saved as 1\.234568E\+08/);
    assert.equal(readFileSync(studio.file, "utf8"), original, "nothing is written before the answer");
    await page.getByRole("button", { name: "Keep editing" }).click();
    assert.equal(await rounding.count(), 0);
    await page.locator('button[name="save"]').click();
    await page.getByRole("button", { name: "Save as the file will hold it" }).click();
    await page.getByText("saved DIGESTER.DEF").waitFor();
    const expected = await api(studio, "/api/def", { inputs: { A1: "123456789.123" } });
    assert.equal(readFileSync(studio.file, "utf8"), expected.text);
    assert.match(expected.text, /1\.234568E\+08/);
  });
});

test("a file changed on disk behind the page: the conflict, then reload it or write over it", { timeout: kTestMs }, async () => {
  for (const choice of ["Reload it", "Write over it"]) {
    await withPage(async ({ page, studio }) => {
      const behind = await api(studio, "/api/def", { inputs: { E1: "16" } });
      writeFileSync(studio.file, behind.text);
      // Coming back to the page tells of it at once.
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await page.locator(".notice").getByText("DIGESTER.DEF changed on disk since it was read.").waitFor();
      await type(page, "B3", "2.5");
      await page.locator('button[name="save"]').click();
      await page.getByText("DIGESTER.DEF changed on disk since it was read; nothing was written").waitFor();
      assert.equal(readFileSync(studio.file, "utf8"), behind.text, "the conflict wrote nothing");
      await page.getByRole("button", { name: choice }).click();
      if (choice === "Reload it") {
        // B3 typed here is dropped: the page asks first.
        await page.getByRole("button", { name: "Reload and drop them" }).click();
        await page.waitForFunction(() => document.querySelector('input[name="E1"]').value === "16.0");
        assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.0");
        await expectShown(page, "cooling_load_1", coolingLoad(studio.dir, 1));
      } else {
        await page.getByText("saved DIGESTER.DEF").waitFor();
        const expected = await api(studio, "/api/def", { inputs: { E1: "15", B3: "2.5" } });
        assert.equal(readFileSync(studio.file, "utf8"), expected.text);
      }
    });
  }
});

test("a baseline shows each result's change from it", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = Number(coolingLoad(studio.dir, 3));
    const after = Number(coolingLoad(studio.dir, 3, { B3: "2.5" }));
    await page.getByRole("button", { name: "Keep as baseline" }).click();
    await type(page, "B3", "2.5");
    await expectShown(page, "cooling_load_3", String(coolingLoad(studio.dir, 3, { B3: "2.5" })));
    const change = page.locator('#key-figures [data-result="cooling_load_3"] + .chg');
    const text = (await change.textContent()).replaceAll("\u2212", "-").replaceAll("\u202f", "");
    const m = /^([+-][0-9.e+-]+) \(([+-][0-9.]+) %\)$/.exec(text);
    assert.ok(m, `the change reads "${text}"`);
    assert.ok(Math.abs(Number(m[1]) - (after - before)) <= 1e-3 * Math.abs(after - before), text);
    // Every place that shows cooling_load_3 shows its change; a result that
    // did not move shows none.
    const all = await page.locator('[data-result="cooling_load_3"] + .chg').allTextContents();
    assert.ok(all.length >= 3, "cooling_load_3 is in the key figures, the vessel and the report");
    // (the drawing shows the change without its percentage)
    for (const t of all) {
      const plain = t.replaceAll("\u2212", "-").replaceAll("\u202f", "");
      assert.ok(plain === text || plain === m[1], `a change of cooling_load_3 reads "${t}"`);
    }
    assert.equal(await page.locator('td > [data-result="solid_total_mass_SUPPLY_1"] + .chg').textContent(), "");
    await page.getByRole("button", { name: "Clear baseline" }).click();
    assert.equal(await change.textContent(), "");
  });
});

test("the URL's fragment holds the changes and reopens the case", { timeout: kTestMs }, async () => {
  let link = "";
  await withPage(async ({ page }) => {
    await type(page, "B3", "2.5");
    await type(page, "air.3", "0.55");
    await type(page, "pressure", "95");
    await page.waitForFunction(() => location.hash.includes("pressure"));
    link = await page.evaluate(() => location.hash);
    assert.equal(link, "#air.3=0.55&B3=2.5&pressure=95");
    assert.doesNotMatch(await page.evaluate(() => location.href), /token/);
  });
  await withPage(
    async ({ page, studio }) => {
      assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.5");
      assert.equal(await page.locator('input[name="pressure"]').inputValue(), "95");
      const sets = { B3: "2.5", "air.3": "0.55", pressure: "95" };
      await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, sets));
    },
    { fragment: link },
  );
});

test("a DEF file downloads as /api/def writes it, and one opened from disk fills the fields", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    await type(page, "B3", "2.5");
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, { B3: "2.5" }));
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Download DEF" }).click(),
    ]);
    const saved = join(studio.dir, "downloaded.def");
    await download.saveAs(saved);
    assert.equal(download.suggestedFilename(), "DIGESTER.DEF");
    const expected = await api(studio, "/api/def", { inputs: { B3: "2.5" } });
    assert.equal(readFileSync(saved, "utf8"), expected.text);

    const other = await api(studio, "/api/def", { inputs: { E1: "16", A2: "52.5" } });
    const cases = [
      ["other.def", other.text, null],
      ["bad.def", "garbage\n", 'bad.def: value 1 "garbage" is not a number'],
    ];
    for (const [name, text, message] of cases) {
      const file = join(studio.dir, name);
      writeFileSync(file, text);
      await page.locator('input[name="open"]').setInputFiles(file);
      if (message) {
        await page.locator(".notice").getByText(message).waitFor();
      } else {
        await page.waitForFunction(() => document.querySelector('input[name="E1"]').value === "16.0");
        assert.equal(await page.locator('input[name="A2"]').inputValue(), "52.5");
        assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.0", "the file's own B3");
        const sets = { E1: "16", A2: "52.5" };
        await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, sets));
      }
    }
    // The bad file changed nothing: the other file's values stay.
    assert.equal(await page.locator('input[name="E1"]').inputValue(), "16.0");
  });
});

test("leaving the page with unsaved changes asks first", { timeout: kTestMs }, async () => {
  await withPage(async ({ page }) => {
    for (const [text, asks] of [["2.0", false], ["2.5", true]]) {
      await page.locator('input[name="B3"]').click();
      await page.locator('input[name="B3"]').fill(text);
      const asked = await page.evaluate(() => {
        const event = new Event("beforeunload", { cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(asked, asks, `B3 = ${text}`);
    }
  });
});

test("the fields follow the tables' order by keyboard, and every control has a label", { timeout: kTestMs }, async () => {
  await withPage(async ({ page }) => {
    const order = [
      ...["1", "2", "3"].map((i) => `air.${i}`),
      ..."123456789ABCDE".split("").map((i) => `waste.${i}`),
      ..."ABCDE".split("").flatMap((r) => [1, 2, 3].map((c) => `${r}${c}`)),
      "heat.organics",
      "heat.o2",
      "pressure",
    ];
    await page.locator('input[name="air.1"]').focus();
    const reached = [await page.evaluate(() => document.activeElement.name)];
    for (let i = 1; i < order.length; i++) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => document.activeElement.name));
    }
    assert.deepEqual(reached, order);
    const unlabelled = await page.evaluate(() =>
      [...document.querySelectorAll("input, button, select, textarea")]
        .filter((el) => !(el.labels?.length || el.getAttribute("aria-label") || el.textContent.trim()))
        .map((el) => el.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(unlabelled, []);
  });
});

test("scenarios keep their key figures side by side, five at most, and open again", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    await page.getByRole("tab", { name: "Scenarios" }).click();
    const keep = async (name) => {
      await page.locator('input[name="scenario-name"]').fill(name);
      await page.getByRole("button", { name: "Keep as scenario" }).click();
    };
    await keep("as the file");
    await type(page, "B3", "2.5");
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, { B3: "2.5" }));
    await keep("B3 2.5");
    const kept = await page.locator('.scenarios [data-result="cooling_load_3"]').evaluateAll((els) =>
      els.map((el) => el.getAttribute("data-value")),
    );
    assert.deepEqual(kept, [coolingLoad(studio.dir, 3), coolingLoad(studio.dir, 3, { B3: "2.5" })]);
    for (const name of ["c", "d", "e"]) await keep(name);
    await keep("f");
    await page.getByText("5 scenarios at most: remove one first").waitFor();
    assert.equal(await page.locator(".scenarios thead th").count(), 6, "a heading and five scenarios");
    await page.getByRole("button", { name: "Open the scenario as the file" }).click();
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3));
    assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.0");
  });
});

test("every key figure, the vessel's too, is tambro-report's result for its cell", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const sets = { B3: "2.5", "waste.A": "0.5", "heat.o2": "13000" };
    for (const [key, text] of Object.entries(sets)) await type(page, key, text);
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, sets));
    // Each row's cells, by column: the net cooling load, the moisture of the
    // waste out, the O2 and the CO2 of the gas out; the vessel's waste
    // leaves from compartment 3, its gas from compartment 1.
    const rows = [
      ["Compartment 1", ["cooling_load_1", "moisture_OUT_1", "exhaust_O2_pct_1", "exhaust_CO2_pct_1"]],
      ["Compartment 2", ["cooling_load_2", "moisture_OUT_2", "exhaust_O2_pct_2", "exhaust_CO2_pct_2"]],
      ["Compartment 3", ["cooling_load_3", "moisture_OUT_3", "exhaust_O2_pct_3", "exhaust_CO2_pct_3"]],
      ["Vessel", ["cooling_load_total", "moisture_OUT_3", "exhaust_O2_pct_1", "exhaust_CO2_pct_1"]],
    ];
    const names = [...new Set(rows.flatMap(([, cells]) => cells))];
    // tambro-report's results of the same case: a sweep of its one run.
    const args = ["DIGESTER.DEF", "--sweep", "air.1=7000:7000:1", "--output", names.join(",")];
    for (const [key, text] of Object.entries(sets)) args.push("--set", `${key}=${text}`);
    const [header, values] = report(studio.dir, args).trim().split("\n").map((l) => l.split(","));
    const expected = (name) => values[header.indexOf(name)];
    const shownRows = await page.locator("#key-figures tbody tr").evaluateAll((trs) =>
      trs.map((tr) => [
        tr.querySelector("th").textContent,
        [...tr.querySelectorAll("td .num")].map((n) => [n.getAttribute("data-value"), n.textContent]),
      ]),
    );
    assert.equal(shownRows.length, rows.length);
    const f32 = (text) => Math.fround(Number(text));
    for (const [i, [head, cells]] of rows.entries()) {
      assert.equal(shownRows[i][0], head);
      assert.equal(shownRows[i][1].length, cells.length, head);
      for (const [j, name] of cells.entries()) {
        const [value, text] = shownRows[i][1][j];
        assert.notEqual(expected(name), undefined, name);
        assert.equal(f32(value), f32(expected(name)), `${head}, column ${j + 1}: ${name}`);
        // As shown, its digits in groups of three.
        assert.equal(f32(text.replace(/\u202f/g, "")), f32(expected(name)), `${head}, column ${j + 1}: ${name} as shown`);
      }
    }
  });
});

test("a field holding a refused text keeps its text in use in the runs of other changes", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    // The studio's answers come late, so that the keystrokes outrun them.
    await page.route("**/api/run?format=full", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 150));
      await route.continue();
    });
    const sent = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/api/run?format=full")) sent.push(JSON.parse(r.postData()).inputs);
    });
    const b3 = page.locator('input[name="B3"]');
    await b3.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("2.5x");
    await type(page, "A1", "45");
    await expectShown(page, "cooling_load_3", coolingLoad(studio.dir, 3, { B3: "2.5", A1: "45" }));
    assert.deepEqual(
      sent.map((s) => s.B3),
      sent.map((s) => s.B3).filter((t) => t !== "2.5x"),
      "the refused text is never sent",
    );
    assert.deepEqual([sent.at(-1).B3, sent.at(-1).A1], ["2.5", "45"]);
    assert.equal(await page.locator("#f-B3-m").textContent(), '"2.5x" is not a number; in use: 2.5');
    assert.equal(await b3.getAttribute("aria-invalid"), "true");
  });
});

// The page drops the blanks around a text before anything else, and
// answers a decimal comma with the text it stands for.
test("the page takes exactly the texts the studio takes, with its reasons, and sends nothing for one it refuses", { timeout: 120000 }, async () => {
  // Each text after one the studio takes, so that what runs changes.
  const texts = [
    "2.5", " 5", "-0", "5 ", "1e-50", "1,5", ".5", "0x10", "5.", "inf", "+5", "nan", "3.4028235e38", "1e39",
    "7", "-3.5e38", "2", "", "6", "Infinity", "2.25", "1e", "3", ".", "4", "\u00bd", "4.5", "12345678901234567890x",
    "5e0", "1234567890123456789e9999", "2.75", "5\u00a0",
  ];
  await withPage(async ({ page, studio }) => {
    const sent = [];
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/api/run") sent.push(JSON.parse(r.postData()).inputs.B3);
    });
    const field = page.locator('input[name="B3"]');
    const message = page.locator("#f-B3-m");
    let inUse = "2.0";
    for (const typed of texts) {
      const text = typed.trim();
      const response = await fetch(new URL("/api/run?format=full", studio.url), {
        method: "POST",
        headers: { Authorization: `Bearer ${studio.token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ inputs: { B3: text } }),
      });
      const answer = await response.text();
      const before = sent.length;
      await field.fill(typed);
      if (response.status === 200) {
        await page.waitForFunction(() => document.querySelector('input[name="B3"]').getAttribute("aria-invalid") === "false");
        await expectShown(page, "cooling_load_3", rawJson(answer).results.cooling_load_3);
        assert.deepEqual(sent.slice(before), [text], `${JSON.stringify(text)} is sent as typed`);
        inUse = text;
      } else {
        assert.equal(response.status, 400, JSON.stringify(text));
        const refusal = JSON.parse(answer);
        assert.equal(refusal.member, "inputs.B3");
        await page.waitForFunction(() => document.querySelector('input[name="B3"]').getAttribute("aria-invalid") === "true");
        const reason = /^[0-9]*,[0-9]+$/.test(text) ? `use a point: ${text.replace(",", ".")}` : refusal.error;
        assert.equal(await message.textContent(), `${reason}; in use: ${inUse}`, JSON.stringify(text));
        await page.waitForTimeout(100);
        assert.deepEqual(sent.slice(before), [], `${JSON.stringify(text)} sends nothing`);
      }
    }
  });
});
