import { afterEach, describe, expect, test, vi } from "vitest";
import { startSession } from "../../src/api";
import { runStudy } from "../../src/studies/ui";

const TOKEN = "c".repeat(64);
const JOB = "0123456789abcdef0123456789abcdef";

// The studio as fetch sees it: the POST answers 202 with a job, its events
// come as `pieces` and then end (or break off when `breaks`), and every
// call is noted.
function studio(pieces: string[], { breaks = false, eventsStatus = 200 } = {}) {
  const calls: { method: string; path: string; headers: unknown }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string, init: RequestInit = {}) => {
      calls.push({ method: init.method ?? "GET", path, headers: init.headers });
      if (init.method === "POST") {
        return new Response(JSON.stringify({ job: JOB, runs: 200 }), {
          status: 202,
          headers: { "Content-Type": "text/csv; charset=utf-8" },
        });
      }
      if (init.method === "DELETE") return new Response('{"cancelled":true}', { status: 200 });
      if (eventsStatus !== 200) return new Response('{"error":"no such job"}', { status: eventsStatus });
      const encoder = new TextEncoder();
      const body = new ReadableStream<Uint8Array>({
        pull(controller) {
          const next = pieces.shift();
          if (next !== undefined) controller.enqueue(encoder.encode(next));
          else if (breaks) controller.error(new TypeError("network error"));
          else controller.close();
        },
      });
      return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream; charset=utf-8" } });
    }),
  );
  return calls;
}

// Runs a study through `runStudy`, noting its progress; `cancel` clicks
// Cancel as soon as it is offered.
async function run(cancel = false) {
  const progress: [number, number][] = [];
  const outcome = await runStudy("/api/sweep?format=csv", { input: "B3" }, {
    progress: (done, total) => progress.push([done, total]),
    started: (c) => {
      if (cancel) c();
    },
  });
  return { outcome, progress };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("a job's events", () => {
  test("progress, then the result as the call would give it at once", async () => {
    startSession({ pathname: "/", search: `?token=${TOKEN}`, hash: "" }, null, () => undefined);
    const calls = studio([
      'event: progress\ndata: {"done":100,"total":200}\n\n',
      ': still there\n\nevent: result\ndata: B3,cooling_load_1\ndata: 2,5\n\n',
    ]);
    const { outcome, progress } = await run();
    expect(progress).toEqual([
      [0, 200],
      [100, 200],
    ]);
    expect(outcome).toEqual({
      ok: true,
      answer: { status: 200, contentType: "text/csv; charset=utf-8", text: "B3,cooling_load_1\n2,5" },
    });
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual(["POST /api/sweep?format=csv", `GET /api/jobs/${JOB}/events`]);
    expect(calls[1].headers).toEqual({ Authorization: `Bearer ${TOKEN}`, Accept: "text/event-stream" });
  });

  test("cancelled: the DELETE goes out and the error event is the message", async () => {
    startSession({ pathname: "/", search: `?token=${TOKEN}`, hash: "" }, null, () => undefined);
    const calls = studio(['event: error\ndata: {"error":"the job was cancelled"}\n\n']);
    const { outcome } = await run(true);
    expect(outcome).toEqual({ ok: false, status: 500, message: "the job was cancelled", member: "" });
    expect(calls.some((c) => c.method === "DELETE" && c.path === `/api/jobs/${JOB}`)).toBe(true);
  });

  test.each([
    ["a stream that ends without a result", { breaks: false }],
    ["a stream that breaks off", { breaks: true }],
  ])("%s: the connection was lost", async (_what, how) => {
    startSession({ pathname: "/", search: `?token=${TOKEN}`, hash: "" }, null, () => undefined);
    studio(['event: progress\ndata: {"done":1,"total":200}\n\nevent: result\ndata: cut sho'], how);
    const { outcome } = await run();
    expect(outcome).toEqual({ ok: false, status: 0, message: "the connection to the studio was lost during the job", member: "" });
  });

  test("events the studio will not give: its reason", async () => {
    startSession({ pathname: "/", search: `?token=${TOKEN}`, hash: "" }, null, () => undefined);
    studio([], { eventsStatus: 404 });
    const { outcome } = await run();
    expect(outcome).toEqual({ ok: false, status: 404, message: "no such job", member: "" });
  });
});
