// Starts the real tambro-studio on a free port with a copy of a case, and a
// headless Chromium on its page, for the browser tests (node --test).
//
// The environment names the programs: TAMBRO_STUDIO, TAMBRO_REPORT,
// TAMBRO_EXAMPLE_DEF (the example case), TAMBRO_NODE_MODULES (the page's
// node_modules, where playwright-core is) and CHROMIUM (default
// /usr/bin/chromium).
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ctest`);
  return value;
}

const require = createRequire(join(need("TAMBRO_NODE_MODULES"), "playwright-core", "package.json"));
export const { chromium } = require("playwright-core");

export const studioProgram = () => need("TAMBRO_STUDIO");
export const reportProgram = () => need("TAMBRO_REPORT");
export const exampleDef = () => need("TAMBRO_EXAMPLE_DEF");

const kStartMs = 10000;

// Starts tambro-studio in a new folder holding `def` (default: the example)
// as DIGESTER.DEF. Resolves once it prints its line. With `browser`, it may
// open its page, in the environment `env` adds to this one.
export function startStudio({ def = exampleDef(), browser = false, env = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tambro-browser-"));
  const file = join(dir, "DIGESTER.DEF");
  copyFileSync(def, file);
  const args = [...(browser ? [] : ["--no-browser"]), "--port", "0", "DIGESTER.DEF"];
  const child = spawn(studioProgram(), args, {
    cwd: dir,
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(timer);
    rmSync(dir, { recursive: true, force: true });
  };
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      stop().then(() => reject(new Error(`tambro-studio did not start: ${stderr}`)));
    }, kStartMs);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /^tambro-studio: serving \S+ at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))\n/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      resolve({ url: m[1], port: Number(m[2]), token: m[3], dir, file, stop, log: () => stderr });
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`tambro-studio ended (${code}) before it served: ${stderr}`));
    });
  });
}

// Debian's Chromium, headless.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

// Lets the pages of `context` reach the studio at `url` only, and the
// addresses that begin with one of `also`: a request to any other address is
// refused, and its address kept in the list returned.
export async function keepToStudio(context, url, also = []) {
  const own = new URL(url).origin;
  const elsewhere = [];
  await context.route("**/*", (route) => {
    const to = route.request().url();
    if (new URL(to).origin === own || also.some((a) => to.startsWith(a))) return route.continue();
    elsewhere.push(to);
    return route.abort();
  });
  return elsewhere;
}

// A headless Chromium on `url`, its window `width` by `height`. Its pages
// reach the studio only (and the addresses that begin with one of `also`);
// closing the browser fails if they asked for any other address.
export async function openPage(url, { width = 1280, height = 800, also = [] } = {}) {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width, height } });
    const elsewhere = await keepToStudio(context, url, also);
    const close = browser.close.bind(browser);
    browser.close = async () => {
      await close();
      if (elsewhere.length) throw new Error(`the page asked for other addresses: ${elsewhere.join(", ")}`);
    };
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => {
      if (m.type() === "error") errors.push(m.text());
    });
    await page.goto(url);
    return { browser, context, page, errors };
  } catch (e) {
    await browser.close();
    throw e;
  }
}

// What tambro-report prints for `args`, run in `dir`.
export function report(dir, args) {
  return execFileSync(reportProgram(), args, { cwd: dir, encoding: "utf8" });
}

// Runs `body({ browser, context, page, errors, studio })` with a studio on a
// copy of the example and a page on it (the address with `fragment`, the
// window `size`), once `ready` is on the page; both end whatever happens.
// With `waitMs`, the page's waits time out after it.
export async function withStudioPage(body, { fragment = "", size, ready, waitMs } = {}) {
  const studio = await startStudio();
  let browser;
  try {
    const opened = await openPage(studio.url + fragment, size);
    browser = opened.browser;
    if (waitMs !== undefined) opened.page.setDefaultTimeout(waitMs);
    await opened.page.waitForSelector(ready);
    await body({ ...opened, studio });
  } finally {
    await browser?.close();
    await studio.stop();
  }
}
