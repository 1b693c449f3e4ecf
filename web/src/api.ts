// Calls of tambro-studio's JSON API, each with the studio's token as a
// bearer token, and the server-sent events of its jobs.
//
// The studio prints an address with ?token=. The page takes the token from
// its address before anything else, keeps it in this tab's sessionStorage
// (storage of this origin only, whose port is part of it) and takes the
// query out of the address at once, keeping the fragment. No cookie is
// involved: a browser sends a cookie to every port of the host, and a page
// of another port could use it.

export interface ApiAnswer {
  status: number;
  contentType: string;
  text: string;
  // A job's result of many megabytes comes as bytes, not as a text ("").
  blob?: Blob;
}

// What the page says when it has no token, or the studio refused it.
export const LOGIN_LINE = "Open the address that tambro-studio printed when it started.";

const TOKEN_KEY = "tambro-studio-token";

// Where the token is kept between reloads: sessionStorage, or a fake in the
// tests. Any call may throw (storage refused by the browser).
export interface TokenStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// The page's address, as `location` gives it.
export interface Address {
  pathname: string;
  search: string;
  hash: string;
}

const session: { token: string | null; store: TokenStore | null } = { token: null, store: null };

function stored(store: TokenStore | null): string | null {
  try {
    return store?.getItem(TOKEN_KEY) ?? null;
  } catch {
    return null;
  }
}

function store(token: string): void {
  try {
    session.store?.setItem(TOKEN_KEY, token);
  } catch {
    // kept for this page only: a reload then asks for the printed address
  }
}

// Takes the token from `address`'s query, when it holds one, in place of
// any kept from an earlier run of the studio; else the one kept in `store`.
// An address with a query is replaced, through `replace`, by its path and
// fragment, so that the token stays in it no longer than this.
export function startSession(address: Address, tokenStore: TokenStore | null, replace: (url: string) => void): void {
  session.store = tokenStore;
  session.token = stored(tokenStore);
  if (address.search === "") return;
  const given = new URLSearchParams(address.search).get("token");
  if (given) {
    session.token = given;
    store(given);
  }
  replace(address.pathname + address.hash);
}

// Forgets the token, which the studio refused: an earlier run's, or a
// mistyped one.
function forgetToken(): void {
  session.token = null;
  try {
    session.store?.removeItem(TOKEN_KEY);
  } catch {
    // nothing kept
  }
}

// The answer to a call that cannot be made without a token: the studio's
// own refusal, without asking it.
function withoutToken(): ApiAnswer {
  return { status: 401, contentType: "application/json; charset=utf-8", text: JSON.stringify({ error: LOGIN_LINE }) };
}

function authorized(headers: Record<string, string> = {}): Record<string, string> {
  return { ...headers, Authorization: `Bearer ${session.token}` };
}

// One call; a body is sent as JSON. Rejects only when the server cannot be
// reached (it stopped, or the network failed): every answer, an error
// status too, resolves. A 401 forgets the token.
export async function callApi(
  method: "GET" | "POST" | "DELETE",
  path: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<ApiAnswer> {
  if (session.token === null) return withoutToken();
  const init: RequestInit = { method, credentials: "omit", signal, headers: authorized() };
  if (body !== undefined) {
    init.headers = authorized({ "Content-Type": "application/json" });
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  if (response.status === 401) forgetToken();
  return {
    status: response.status,
    contentType: response.headers.get("Content-Type") ?? "",
    text: await response.text(),
  };
}

// An error answer's message and the member of the request it is about
// ({"error": ..., "member": PATH}; "" when it names none), or a line
// naming its status.
export function errorOf(answer: ApiAnswer): { message: string; member: string } {
  if (answer.status === 401) return { message: LOGIN_LINE, member: "" };
  try {
    const parsed: unknown = JSON.parse(answer.text);
    if (parsed && typeof parsed === "object" && "error" in parsed) {
      const { error, member } = parsed as { error: unknown; member?: unknown };
      return { message: String(error), member: typeof member === "string" ? member : "" };
    }
  } catch {
    // not JSON: the status says it
  }
  return { message: `the studio answered ${answer.status}`, member: "" };
}

export function errorMessage(answer: ApiAnswer): string {
  return errorOf(answer).message;
}

// One server-sent event: its type ("message" when it names none) and its
// data lines joined with newlines; data of many megabytes (a long sweep's
// CSV) as bytes instead, never made one text.
export interface ServerEvent {
  type: string;
  data: string;
  blob?: Blob;
}

// The most data of an event given as a text.
const kEventTextBytes = 1 << 20;

// Reads a text/event-stream from its bytes, as they come in pieces of any
// size: UTF-8 (a byte order mark at the start dropped), lines ended by CR,
// LF or CRLF; "event:" names the type of the event, each "data:" adds a
// line to its data, a blank line ends it, a line that begins with ":" is a
// comment; one space after the colon is dropped. An event without data
// is no event, and one left unfinished when the stream ends is dropped.
const kLinesInGroup = 4096;

export class EventStreamParser {
  private readonly decoder = new TextDecoder("utf-8");
  // The line so far, in the pieces it came in, so that a long line costs
  // no more than its length; and whether the last piece ended in a CR,
  // whose LF may begin the next one.
  private parts: string[] = [];
  private afterCR = false;
  private type = "";
  // The data lines so far: the last few as they came, the others joined in
  // groups, so that an event of millions of lines (a long sweep's CSV)
  // holds no small string for each of them.
  private data: string[] = [];
  private groups: string[] = [];

  // The events that `bytes`, the next piece of the stream, completes.
  push(bytes: Uint8Array): ServerEvent[] {
    const events: ServerEvent[] = [];
    this.feed(this.decoder.decode(bytes, { stream: true }), events);
    return events;
  }

  // The events completed at the end of the stream.
  end(): ServerEvent[] {
    const events: ServerEvent[] = [];
    this.feed(this.decoder.decode(), events);
    this.parts = [];
    this.afterCR = false;
    this.type = "";
    this.data = [];
    this.groups = [];
    return events;
  }

  private feed(text: string, events: ServerEvent[]): void {
    let start = 0;
    if (this.afterCR && text.length > 0) {
      if (text[0] === "\n") start = 1;
      this.afterCR = false;
    }
    const ends = /\r\n|\r|\n/g;
    ends.lastIndex = start;
    for (let m = ends.exec(text); m !== null; m = ends.exec(text)) {
      this.parts.push(text.slice(start, m.index));
      this.line(this.parts.join(""), events);
      this.parts = [];
      start = m.index + m[0].length;
      if (m[0] === "\r" && start === text.length) this.afterCR = true;
    }
    if (start < text.length) this.parts.push(text.slice(start));
  }

  private line(line: string, events: ServerEvent[]): void {
    if (line === "") {
      if (this.data.length > 0 || this.groups.length > 0) {
        if (this.data.length > 0) this.groups.push(this.data.join("\n"));
        const type = this.type || "message";
        const size = this.groups.reduce((n, g) => n + g.length + 1, 0);
        if (size > kEventTextBytes) {
          events.push({ type, data: "", blob: new Blob(this.groups.flatMap((g, i) => (i === 0 ? [g] : ["\n", g]))) });
        } else {
          events.push({ type, data: this.groups.join("\n") });
        }
      }
      this.type = "";
      this.data = [];
      this.groups = [];
      return;
    }
    if (line.startsWith(":")) return;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.type = value;
    else if (field === "data") {
      this.data.push(value);
      if (this.data.length >= kLinesInGroup) {
        this.groups.push(this.data.join("\n"));
        this.data = [];
      }
    }
    // "id" and "retry" serve reconnecting, which a job's events never do.
  }
}

// Follows the server-sent events at `path`, with the token, giving each to
// `onEvent` as it comes; `onEvent` returns true once it wants no more, and
// the stream is then closed. Resolves with null once the stream was read
// (to its end, or as far as `onEvent` wanted), or with the studio's answer
// when it gave no stream (an error status). Rejects when the studio cannot
// be reached or the stream breaks off.
export async function readEvents(path: string, onEvent: (event: ServerEvent) => boolean): Promise<ApiAnswer | null> {
  if (session.token === null) return withoutToken();
  const response = await fetch(path, {
    credentials: "omit",
    cache: "no-store",
    headers: authorized({ Accept: "text/event-stream" }),
  });
  const contentType = response.headers.get("Content-Type") ?? "";
  if (response.status !== 200 || !contentType.startsWith("text/event-stream") || !response.body) {
    if (response.status === 401) forgetToken();
    return { status: response.status, contentType, text: await response.text() };
  }
  const reader = response.body.getReader();
  const parser = new EventStreamParser();
  for (;;) {
    const { done, value } = await reader.read();
    for (const event of done ? parser.end() : parser.push(value)) {
      if (onEvent(event)) {
        await reader.cancel().catch(() => undefined);
        return null;
      }
    }
    if (done) return null;
  }
}

// The page's own start, when this module is first imported: main.ts imports
// it before the modules that read the address.
if (typeof window !== "undefined" && typeof location !== "undefined") {
  let tabStore: TokenStore | null = null;
  try {
    tabStore = window.sessionStorage;
  } catch {
    // storage refused: the token lasts as long as the page
  }
  startSession(location, tabStore, (url) => window.history.replaceState(window.history.state, "", url));
}
