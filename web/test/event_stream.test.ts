import { describe, expect, test } from "vitest";
import { EventStreamParser, type ServerEvent } from "../src/api";

const bytes = (text: string) => new TextEncoder().encode(text);

// The events of `stream` given in pieces that end at `cuts` (byte offsets).
function parse(stream: Uint8Array, cuts: number[] = []): ServerEvent[] {
  const parser = new EventStreamParser();
  const events: ServerEvent[] = [];
  let from = 0;
  for (const cut of [...cuts, stream.length]) {
    events.push(...parser.push(stream.subarray(from, cut)));
    from = cut;
  }
  events.push(...parser.end());
  return events;
}

describe("EventStreamParser", () => {
  test.each([
    ["one event", "event: result\ndata: {}\n\n", [{ type: "result", data: "{}" }]],
    [
      "data lines joined with newlines, in order",
      'event: result\ndata: {\ndata:   "runs": 2\ndata: }\n\n',
      [{ type: "result", data: '{\n  "runs": 2\n}' }],
    ],
    [
      "events one after another, each its own type",
      'event: progress\ndata: {"done":1}\n\nevent: progress\ndata: {"done":2}\n\nevent: error\ndata: {"error":"x"}\n\n',
      [
        { type: "progress", data: '{"done":1}' },
        { type: "progress", data: '{"done":2}' },
        { type: "error", data: '{"error":"x"}' },
      ],
    ],
    ["no type: a message", "data: a\n\n", [{ type: "message", data: "a" }]],
    ["comments and unknown fields are skipped", ": keep-alive\nid: 7\nretry: 10\nfoo: bar\ndata: a\n: x\n\n", [{ type: "message", data: "a" }]],
    ["one space after the colon is dropped, no more", "data:a\ndata:  b\ndata\n\n", [{ type: "message", data: "a\n b\n" }]],
    ["an empty data line is a line", "data:\ndata:\n\n", [{ type: "message", data: "\n" }]],
    ["a colon in the value is kept", 'data: {"a":"b:c"}\n\n', [{ type: "message", data: '{"a":"b:c"}' }]],
    ["an event without data is none", "event: progress\n\nevent: result\ndata: r\n\n", [{ type: "result", data: "r" }]],
    ["the type does not carry over", "event: progress\ndata: 1\n\ndata: 2\n\n", [
      { type: "progress", data: "1" },
      { type: "message", data: "2" },
    ]],
    ["CRLF and CR end lines too", "event: result\r\ndata: a\rdata: b\r\n\r\n", [{ type: "result", data: "a\nb" }]],
    ["blank lines between events change nothing", "\n\ndata: a\n\n\n\ndata: b\n\n", [
      { type: "message", data: "a" },
      { type: "message", data: "b" },
    ]],
    ["a byte order mark at the start is dropped", "\uFEFFevent: result\ndata: a\n\n", [{ type: "result", data: "a" }]],
    ["an event that the stream leaves unfinished is dropped", "data: a\n\nevent: result\ndata: half", [{ type: "message", data: "a" }]],
    ["unfinished after its data line", "event: result\ndata: half\n", []],
    ["text beyond ASCII", "data: 5 °C – ünder\n\n", [{ type: "message", data: "5 °C – ünder" }]],
  ])("%s", (_what, text, expected) => {
    const stream = bytes(text);
    expect(parse(stream)).toEqual(expected);
    // Cut anywhere, in a CRLF or in a character too, the stream gives the
    // same events.
    for (let cut = 0; cut <= stream.length; cut++) {
      expect(parse(stream, [cut])).toEqual(expected);
    }
    expect(parse(stream, Array.from({ length: stream.length }, (_, i) => i))).toEqual(expected);
  });

  test("a CR that ends the stream ends its last line", () => {
    expect(parse(bytes("data: a\r\r"), [8])).toEqual([{ type: "message", data: "a" }]);
  });

  test("an event comes as soon as its blank line does, not later", () => {
    const parser = new EventStreamParser();
    expect(parser.push(bytes("event: progress\ndata: 1\n"))).toEqual([]);
    expect(parser.push(bytes("\nevent: res"))).toEqual([{ type: "progress", data: "1" }]);
    expect(parser.push(bytes("ult\ndata: 2\n\n"))).toEqual([{ type: "result", data: "2" }]);
  });

  test("a line of 16 MB in 4 KiB pieces is read whole, each piece once, as bytes", async () => {
    const line = "x".repeat(16 << 20);
    const stream = bytes(`event: result\ndata: ${line}\n\n`);
    const cuts = Array.from({ length: Math.floor(stream.length / 4096) }, (_, i) => (i + 1) * 4096);
    const start = performance.now();
    const events = parse(stream, cuts);
    // Scanned anew with each piece, the line so far takes some 20 s.
    expect(performance.now() - start).toBeLessThan(2000);
    expect(events.map((e) => [e.type, e.data])).toEqual([["result", ""]]);
    expect(await events[0].blob!.text()).toBe(line);
  });

  test("a result of more than a megabyte in many lines comes as its bytes, the lines in order", async () => {
    const lines = Array.from({ length: 100003 }, (_, i) => `${i},${i * 3.5},`);
    const text = "event: result\n" + lines.map((l) => `data: ${l}\n`).join("") + "\nevent: progress\ndata: {}\n\n";
    const events = parse(bytes(text), [65536, 65537, 1 << 20]);
    expect(events.map((e) => [e.type, e.data, e.blob === undefined])).toEqual([
      ["result", "", false],
      ["progress", "{}", true],
    ]);
    expect(await events[0].blob!.text()).toBe(lines.join("\n"));
  });

  test("a result of many lines is read whole", () => {
    const lines = Array.from({ length: 20000 }, (_, i) => `  "r${i}": ${i},`);
    const text = "event: result\n" + lines.map((l) => `data: ${l}\n`).join("") + "\n";
    const stream = bytes(text);
    const cuts = Array.from({ length: Math.floor(stream.length / 4096) }, (_, i) => (i + 1) * 4096);
    expect(parse(stream, cuts)).toEqual([{ type: "result", data: lines.join("\n") }]);
  });
});
