// The token reaches the studio's own origin only: the page takes it from the
// printed address and sends it as a bearer token; another port of
// 127.0.0.1, which a browser counts as the same site and gives the host's
// cookies, receives nothing that opens the API, and its cookies change
// nothing. Every request goes to 127.0.0.1.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { launchBrowser, keepToStudio, openPage, startStudio } from "./harness.mjs";

const kTestMs = 60000;
const kWaitMs = 10000;
const kLoginLine = "Open the address that tambro-studio printed when it started.";

// The status of a GET of `url` with `headers`, by node's own client.
function statusOf(url, headers) {
  return new Promise((resolve, reject) => {
    const r = request(url, { headers, timeout: 5000 }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    r.on("timeout", () => r.destroy(new Error(`no answer from ${url}`)));
    r.on("error", reject);
    r.end();
  });
}

// A web server of another user on another port of 127.0.0.1: it notes
// every request it gets, and at /set-cookie sets cookies under the names
// the studio used and uses.
async function startListener(studioPort) {
  const got = [];
  const server = createServer((req, res) => {
    const headers = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    got.push({ method: req.method, url: req.url, headers });
    if (req.url.startsWith("/set-cookie")) {
      res.setHeader("Set-Cookie", [
        `tambro-studio-${studioPort}=forged; Path=/; SameSite=Lax`,
        `tambro-studio-token=forged; Path=/`,
        `token=forged; Path=/`,
      ]);
    }
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.end("<!DOCTYPE html><title>another port</title><p>another port</p>\n");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, got, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Everything of `got` that could stand for a token: each header's value,
// each cookie's pair and value, each address and value of its query.
function candidates(got) {
  const values = new Set();
  for (const r of got) {
    values.add(r.url);
    for (const [, v] of new URL(r.url, "http://127.0.0.1").searchParams) values.add(v);
    for (const [name, value] of r.headers) {
      values.add(value);
      if (name.toLowerCase() !== "cookie") continue;
      for (const pair of value.split(";")) {
        values.add(pair.trim());
        values.add(pair.slice(pair.indexOf("=") + 1).trim());
      }
    }
  }
  values.delete("");
  return [...values];
}

const shown = (page, name) =>
  page.locator(`#key-figures [data-result="${name}"]`).first().getAttribute("data-value");

test("the printed address logs the page in, and the token leaves the address at once", { timeout: kTestMs }, async () => {
  const studio = await startStudio();
  let browser;
  try {
    const opened = await openPage(studio.url + "#B3=2.5");
    browser = opened.browser;
    const { page, context } = opened;
    page.setDefaultTimeout(kWaitMs);
    await page.waitForSelector('[data-run-status="ok"]');
    const url = new URL(page.url());
    assert.equal(url.search, "", "the query is gone");
    assert.equal(url.hash, "#B3=2.5", "the fragment stays");
    assert.doesNotMatch(page.url(), new RegExp(studio.token));
    assert.equal(await page.locator('input[name="B3"]').inputValue(), "2.5");
    // The token is kept in this tab's storage of the studio's origin, and in
    // no cookie.
    assert.equal(await page.evaluate(() => sessionStorage.getItem("tambro-studio-token")), studio.token);
    assert.deepEqual(await context.cookies(), []);
    assert.deepEqual(opened.errors, []);
  } finally {
    await browser?.close();
    await studio.stop();
  }
});

test("another port of 127.0.0.1 gets nothing that opens the API, and its cookies change nothing", { timeout: kTestMs }, async () => {
  const studio = await startStudio();
  const listener = await startListener(studio.port);
  let browser;
  try {
    const opened = await openPage(studio.url, { also: [listener.origin + "/"] });
    browser = opened.browser;
    const { page, context } = opened;
    page.setDefaultTimeout(kWaitMs);
    await page.waitForSelector('[data-run-status="ok"]');
    const before = await shown(page, "cooling_load_3");
    assert.ok(before, "the page shows its results");

    // The studio's tab goes to the other port and comes back.
    await page.goto(listener.origin + "/from-the-studio-tab");
    await page.goBack();
    await page.waitForSelector('[data-run-status="ok"]');

    // Another tab of the same browser is on the other port: it is visited,
    // fetches from itself, sets cookies by a navigation and by a fetch, and
    // asks for the studio's API as a page of another port can.
    const other = await context.newPage();
    await other.goto(listener.origin + "/");
    await other.evaluate(() => fetch("/fetched", { credentials: "include" }).then((r) => r.text()));
    await other.goto(listener.origin + "/set-cookie");
    await other.evaluate(() => fetch("/set-cookie-by-fetch", { credentials: "include" }).then((r) => r.text()));
    await other.goto(listener.origin + "/after-the-cookies");
    const studioOrigin = new URL(studio.url).origin;
    await other.evaluate(
      (o) => fetch(`${o}/api/case`, { credentials: "include", mode: "no-cors" }).catch(() => undefined),
      studioOrigin,
    );
    await other.close();

    const paths = listener.got.map((r) => r.url);
    for (const path of ["/from-the-studio-tab", "/", "/fetched", "/set-cookie", "/set-cookie-by-fetch", "/after-the-cookies"]) {
      assert.ok(paths.includes(path), `the other port got ${path}: ${paths.join(" ")}`);
    }
    assert.ok(
      listener.got.some((r) => r.headers.some(([n, v]) => n.toLowerCase() === "cookie" && v.includes("forged"))),
      "the browser gave the other port its cookies",
    );
    // Nothing it got holds the token, and nothing it got opens the API: each
    // value tried as a bearer token and as a cookie.
    assert.doesNotMatch(JSON.stringify(listener.got), new RegExp(studio.token));
    const tried = candidates(listener.got);
    assert.ok(tried.length > 10, `${tried.length} values`);
    const cookieName = `tambro-studio-${studio.port}`;
    for (const value of tried) {
      for (const headers of [{ Authorization: `Bearer ${value}` }, { Cookie: value }, { Cookie: `${cookieName}=${value}` }]) {
        assert.equal(await statusOf(`${studioOrigin}/api/case`, headers), 401, JSON.stringify(headers));
      }
    }
    assert.equal(await statusOf(`${studioOrigin}/api/case`, { Authorization: `Bearer ${studio.token}` }), 200);
    assert.match(studio.log(), /^GET \/api\/case 403 /m, "the other port's call of the API was refused");

    // The forged cookies log nothing out: the studio's tab, reloaded, works.
    assert.ok((await context.cookies(studioOrigin)).some((c) => c.name === cookieName));
    await page.reload();
    await page.waitForSelector('[data-run-status="ok"]');
    assert.equal(await shown(page, "cooling_load_3"), before);
    await page.locator('input[name="B3"]').fill("2.5");
    await page.waitForFunction(
      (b) => document.querySelector('#key-figures [data-result="cooling_load_3"]')?.getAttribute("data-value") !== b,
      before,
    );
    assert.equal(await page.getAttribute("[data-run-status]", "data-run-status"), "ok");
    assert.deepEqual(opened.errors, []);
  } finally {
    await browser?.close();
    await listener.close();
    await studio.stop();
  }
});

test("without a token, or with a wrong one, the page says to open the printed address", { timeout: kTestMs }, async () => {
  const studio = await startStudio();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const elsewhere = await keepToStudio(context, studio.url);
    const page = await context.newPage();
    page.setDefaultTimeout(kWaitMs);
    const origin = new URL(studio.url).origin;
    const wrong = studio.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"));
    for (const address of [`${origin}/`, `${origin}/?token=${wrong}#B3=2.5`]) {
      await page.goto(address);
      await page.waitForSelector(".fatal");
      assert.equal(await page.locator('[role="alert"]').first().textContent(), kLoginLine, address);
      assert.equal(new URL(page.url()).search, "", address);
      // A token the studio refused is not kept.
      assert.equal(await page.evaluate(() => sessionStorage.getItem("tambro-studio-token")), null, address);
    }
    // The printed address, in the same tab, logs it in.
    await page.goto(studio.url);
    await page.waitForSelector('[data-run-status="ok"]');
    assert.deepEqual(elsewhere, []);
  } finally {
    await browser.close();
    await studio.stop();
  }
});

test("the page the studio gives xdg-open leads the browser in", { timeout: kTestMs }, async () => {
  // A stand-in for xdg-open that notes the file it is given.
  const bin = mkdtempSync(join(tmpdir(), "tambro-opener-"));
  const runtime = join(bin, "runtime");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${join(bin, "opened")}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o700);
  mkdirSync(runtime, { mode: 0o700 });
  const studio = await startStudio({
    browser: true,
    env: { DISPLAY: ":99", XDG_RUNTIME_DIR: runtime, PATH: `${bin}:${process.env.PATH}` },
  });
  let browser;
  try {
    let opened = "";
    for (let i = 0; i < 500 && !opened; i++) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      try {
        opened = readFileSync(join(bin, "opened"), "utf8");
      } catch {
        // not yet
      }
    }
    assert.ok(opened.startsWith(runtime + "/"), opened);
    assert.doesNotMatch(opened, new RegExp(studio.token));
    // The browser is given the file, and may reach it and the studio.
    const origin = new URL(studio.url).origin;
    const { browser: b, page, errors } = await openPage(pathToFileURL(opened).href, { also: [origin + "/"] });
    browser = b;
    page.setDefaultTimeout(kWaitMs);
    await page.waitForSelector('[data-run-status="ok"]');
    assert.equal(new URL(page.url()).origin, origin);
    assert.equal(new URL(page.url()).search, "");
    assert.deepEqual(errors, []);
  } finally {
    await browser?.close();
    await studio.stop();
    rmSync(bin, { recursive: true, force: true });
  }
});
