// The case file watched, in headless Chromium against the real
// tambro-studio: a file written behind the page is told of within 2 s with
// the inputs that differ; a reload asks before it drops edits; a save's
// conflict shows the file's, the page's and the original value of each
// input and saves the ones kept.
import assert from "node:assert/strict";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { api, caseInputs, coolingLoad, kTestMs, type, withPage } from "./case_page.mjs";

const kNoticedMs = 2000;

// Writes FILE behind the page with `changes` over the example's inputs,
// whole at once as an editor saves it (a new file renamed over it): a run
// of the page under way never reads it half written.
async function writeBehind(studio, changes) {
  const { text } = await api(studio, "/api/def", { inputs: changes });
  const next = join(studio.dir, ".DIGESTER.DEF.new");
  writeFileSync(next, text);
  renameSync(next, studio.file);
  return text;
}

test("a file changed on disk is told of within 2 s, with the inputs that differ", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = await caseInputs(studio);
    await type(page, "A1", "45");
    // Let a few polls find the file as it was.
    await page.waitForTimeout(1500);
    assert.equal(await page.locator(".notice .conflict").count(), 0);
    await writeBehind(studio, { E1: "16", A1: "45" });
    const wrote = Date.now();
    await page.locator('.notice li[data-input="E1"]').waitFor({ timeout: kNoticedMs });
    const took = Date.now() - wrote;
    assert.ok(took < kNoticedMs, `noticed after ${took} ms`);
    const after = await caseInputs(studio);
    // A1 differs from the file as read, not from the file now: not listed.
    assert.deepEqual(await page.locator(".notice li").allTextContents(), [
      `E1: ${after.E1} in the file, ${before.E1} here`,
    ]);
    assert.match(await page.locator(".notice .conflict").textContent(), /^DIGESTER\.DEF changed on disk since it was read\./);
    // Kept as it is: the fields stay, and the same change is not told again.
    await page.getByRole("button", { name: "Keep the page's" }).click();
    await page.waitForTimeout(1500);
    assert.equal(await page.locator(".notice li").count(), 0);
    assert.equal(await page.locator('input[name="E1"]').inputValue(), before.E1);
  });
});

test("Reload asks before it drops unsaved edits, and drops them once told to", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const before = await caseInputs(studio);
    await type(page, "B3", "2.5");
    await type(page, "A1", "45");
    await writeBehind(studio, { E1: "16" });
    await page.getByRole("button", { name: "Reload it" }).click();
    const confirm = page.locator(".notice .confirm");
    await confirm.waitFor();
    assert.equal(await confirm.getAttribute("data-lost"), "2");
    assert.equal(await confirm.textContent(), "Reload DIGESTER.DEF? It drops 2 unsaved edits of this page: A1 = 45, B3 = 2.5. ");
    await page.getByRole("button", { name: "Keep my edits" }).click();
    assert.deepEqual(
      [await page.locator('input[name="B3"]').inputValue(), await page.locator('input[name="E1"]').inputValue()],
      ["2.5", before.E1],
    );
    // The notice went: the file's change is told again only by the save.
    await page.locator('button[name="save"]').click();
    await page.getByRole("button", { name: "Reload it" }).click();
    await page.getByRole("button", { name: "Reload and drop them" }).click();
    const now = await caseInputs(studio);
    await page.waitForFunction((e1) => document.querySelector('input[name="E1"]').value === e1, now.E1);
    assert.equal(await page.locator('input[name="B3"]').inputValue(), before.B3);
    await page.waitForFunction(
      (v) => document.querySelector('#key-figures [data-result="cooling_load_3"]').getAttribute("data-value") === v,
      coolingLoad(studio.dir, 3),
    );
    assert.match(await page.locator(".toolbar .file").textContent(), /^DIGESTER\.DEF$/);
  });
});

test("a save's conflict shows each input's three values and saves the ones kept", { timeout: kTestMs }, async () => {
  await withPage(async ({ page, studio }) => {
    const original = await caseInputs(studio);
    await type(page, "E1", "17");
    await type(page, "B3", "2.5");
    await writeBehind(studio, { E1: "16", A2: "52.5" });
    const behind = readFileSync(studio.file, "utf8");
    const disk = await caseInputs(studio);
    await page.locator('button[name="save"]').click();
    await page.locator(".merge table").waitFor();
    assert.equal(readFileSync(studio.file, "utf8"), behind, "the conflict wrote nothing");
    const rows = await page.locator(".merge tbody tr").evaluateAll((trs) =>
      trs.map((tr) => [
        tr.getAttribute("data-input"),
        ...["file", "page", "original"].map((s) => tr.querySelector(`[data-side="${s}"]`).textContent),
        tr.querySelector("input:checked").value,
      ]),
    );
    // In the case's order; each offers the side that changed from the original.
    assert.deepEqual(rows, [
      ["A2", disk.A2, original.A2, original.A2, "file"],
      ["B3", original.B3, "2.5", original.B3, "page"],
      ["E1", disk.E1, "17", original.E1, "page"],
    ]);
    // E1: the file's; the rest as offered.
    await page.locator('label[for="keep-file-E1"]').click();
    await page.getByRole("button", { name: "Save these values" }).click();
    await page.getByText("saved DIGESTER.DEF").waitFor();
    const expected = await api(studio, "/api/def", { inputs: { E1: "16", A2: "52.5", B3: "2.5" } });
    assert.equal(readFileSync(studio.file, "utf8"), expected.text);
    assert.equal(await page.locator('input[name="E1"]').inputValue(), disk.E1);
    assert.equal(await page.locator(".merge table").count(), 0);
    assert.match(await page.locator(".toolbar .file").textContent(), /^DIGESTER\.DEF$/);
  });
});
