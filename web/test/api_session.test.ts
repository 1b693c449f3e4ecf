import { afterEach, describe, expect, test, vi } from "vitest";
import { callApi, errorMessage, LOGIN_LINE, readEvents, startSession, type ServerEvent, type TokenStore } from "../src/api";

const T1 = "1".repeat(64);
const T2 = "2".repeat(64);

// A sessionStorage of its own; `broken` throws on every call, as a browser
// that refuses storage does.
function fakeStore(initial: Record<string, string> = {}, broken = false) {
  const items = new Map(Object.entries(initial));
  const check = () => {
    if (broken) throw new DOMException("refused", "SecurityError");
  };
  const store: TokenStore = {
    getItem: (k) => (check(), items.get(k) ?? null),
    setItem: (k, v) => (check(), void items.set(k, v)),
    removeItem: (k) => (check(), void items.delete(k)),
  };
  return { store, items };
}

// Starts a session at `href`: the address it was replaced by, if any.
function start(href: string, store: TokenStore | null) {
  const url = new URL(href);
  const replaced: string[] = [];
  startSession({ pathname: url.pathname, search: url.search, hash: url.hash }, store, (u) => replaced.push(u));
  return replaced;
}

// fetch replaced by one that answers `status` (and `body`) and notes each call.
function fakeFetch(status = 200, body: BodyInit | null = "{}", type = "application/json; charset=utf-8") {
  const calls: { path: string; init: RequestInit }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string, init: RequestInit) => {
      calls.push({ path, init });
      return new Response(body, { status, headers: { "Content-Type": type } });
    }),
  );
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the token", () => {
  test.each([
    ["the printed address", "http://127.0.0.1:8790/?token=" + T1, {}, ["/"], T1],
    ["with a fragment, which stays", "http://127.0.0.1:8790/?token=" + T1 + "#B3=2.5&air.3=0.55", {}, ["/#B3=2.5&air.3=0.55"], T1],
    ["over a stale one of an earlier run", "http://127.0.0.1:8790/?token=" + T2, { "tambro-studio-token": T1 }, ["/"], T2],
    ["a reload keeps the stored one", "http://127.0.0.1:8790/#B3=2.5", { "tambro-studio-token": T1 }, [], T1],
    ["another query goes, the stored one stays", "http://127.0.0.1:8790/?x=1#B3=2", { "tambro-studio-token": T1 }, ["/#B3=2"], T1],
    ["an empty token is none", "http://127.0.0.1:8790/?token=", { "tambro-studio-token": T1 }, ["/"], T1],
  ])("%s", async (_what, href, initial, replacedBy, sent) => {
    const { store, items } = fakeStore(initial);
    expect(start(href, store)).toEqual(replacedBy);
    expect(items.get("tambro-studio-token")).toBe(sent);
    const calls = fakeFetch();
    await callApi("GET", "/api/case");
    expect(calls).toHaveLength(1);
    expect(calls[0].init.headers).toEqual({ Authorization: `Bearer ${sent}` });
    // Never a cookie: the browser gives those to every port of the host.
    expect(calls[0].init.credentials).toBe("omit");
  });

  test("without one no call goes out, and the answer says to open the printed address", async () => {
    start("http://127.0.0.1:8790/", fakeStore().store);
    const calls = fakeFetch();
    const answer = await callApi("GET", "/api/list");
    expect(calls).toHaveLength(0);
    expect(answer.status).toBe(401);
    expect(errorMessage(answer)).toBe(LOGIN_LINE);
    expect(await readEvents("/api/jobs/ab/events", () => true)).toEqual(answer);
    expect(calls).toHaveLength(0);
  });

  test("a 401 drops it, from storage too", async () => {
    const { store, items } = fakeStore({ "tambro-studio-token": T1 });
    start("http://127.0.0.1:8790/", store);
    fakeFetch(401, '{"error":"open the address that tambro-studio printed when it started"}');
    const refused = await callApi("POST", "/api/run", { inputs: {} });
    expect(errorMessage(refused)).toBe(LOGIN_LINE);
    expect(items.has("tambro-studio-token")).toBe(false);
    const calls = fakeFetch();
    expect((await callApi("GET", "/api/case")).status).toBe(401);
    expect(calls).toHaveLength(0);
  });

  test("storage that the browser refuses still lets the page work", async () => {
    const { store } = fakeStore({}, true);
    expect(start("http://127.0.0.1:8790/?token=" + T1, store)).toEqual(["/"]);
    const calls = fakeFetch();
    await callApi("POST", "/api/run", { inputs: { B3: "2.5" } });
    expect(calls[0].init.headers).toEqual({ Authorization: `Bearer ${T1}`, "Content-Type": "application/json" });
    expect(calls[0].init.body).toBe('{"inputs":{"B3":"2.5"}}');
  });
});

// A body that gives `pieces` and then ends, or breaks off when `breaks`.
function streamOf(pieces: string[], breaks = false): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  let cancelled = false;
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = pieces.shift();
      if (next !== undefined) controller.enqueue(encoder.encode(next));
      else if (breaks) controller.error(new TypeError("network error"));
      else controller.close();
    },
    cancel() {
      cancelled = true;
    },
  });
  return Object.assign(stream, { wasCancelled: () => cancelled });
}

describe("readEvents", () => {
  const job = "/api/jobs/0123abcd/events";

  test("gives each event as it comes, with the token, to the end of the stream", async () => {
    start("http://127.0.0.1:8790/?token=" + T1, fakeStore().store);
    const calls = fakeFetch(
      200,
      streamOf(['event: progress\ndata: {"done":1,', '"total":2}\n\n: comment\n', "event: result\ndata: {}\n\n"]),
      "text/event-stream; charset=utf-8",
    );
    const seen: ServerEvent[] = [];
    expect(await readEvents(job, (e) => (seen.push(e), false))).toBeNull();
    expect(seen).toEqual([
      { type: "progress", data: '{"done":1,"total":2}' },
      { type: "result", data: "{}" },
    ]);
    expect(calls[0].path).toBe(job);
    expect(calls[0].init.headers).toEqual({ Authorization: `Bearer ${T1}`, Accept: "text/event-stream" });
    expect(calls[0].init.credentials).toBe("omit");
  });

  test("closes the stream once the reader wants no more", async () => {
    start("http://127.0.0.1:8790/?token=" + T1, fakeStore().store);
    const body = streamOf(["event: result\ndata: 1\n\n", "event: result\ndata: 2\n\n"]);
    fakeFetch(200, body, "text/event-stream");
    const seen: string[] = [];
    expect(await readEvents(job, (e) => (seen.push(e.data), true))).toBeNull();
    expect(seen).toEqual(["1"]);
    expect((body as unknown as { wasCancelled(): boolean }).wasCancelled()).toBe(true);
  });

  test("an answer that is no stream comes back as it is; a 401 drops the token", async () => {
    start("http://127.0.0.1:8790/?token=" + T1, fakeStore().store);
    fakeFetch(404, '{"error":"no job 0123abcd"}');
    const none = await readEvents(job, () => false);
    expect(none && errorMessage(none)).toBe("no job 0123abcd");
    fakeFetch(401, '{"error":"open the address that tambro-studio printed when it started"}');
    expect((await readEvents(job, () => false))?.status).toBe(401);
    const calls = fakeFetch();
    expect((await callApi("GET", "/api/case")).status).toBe(401);
    expect(calls).toHaveLength(0);
  });

  test("a stream that breaks off rejects, after the events it gave", async () => {
    start("http://127.0.0.1:8790/?token=" + T1, fakeStore().store);
    fakeFetch(200, streamOf(["event: progress\ndata: 1\n\nevent: result\ndata: hal"], true), "text/event-stream");
    const seen: string[] = [];
    await expect(readEvents(job, (e) => (seen.push(e.type), false))).rejects.toThrow("network error");
    expect(seen).toEqual(["progress"]);
  });
});
