// The link of the case: the URL's fragment holds what differs from the
// file, and a fragment opened or typed puts its values into the fields.

import { useValues } from "./case_runs";
import { fromFragment, toFragment, type Values } from "./fragment";
import type { PageState } from "./state";

// The page's own choices that a link keeps after the values (the units
// shown): each its key, its text in the state ("" for its default) and how
// a link's text is taken ("" when taken, else why not; "" for none named).
export interface LinkChoice {
  key: string;
  of(state: PageState): string;
  take(state: PageState, text: string): string;
}
const choices: LinkChoice[] = [];
export function addLinkChoice(choice: LinkChoice): void {
  choices.push(choice);
}

export function linkOf(state: PageState): string {
  const own = Object.fromEntries(choices.map((c) => [c.key, c.of(state)]).filter(([, t]) => t !== ""));
  return toFragment({ ...state.case.changed(), ...own });
}

// Takes the choices a fragment names (each not named goes back to its
// default); the rest of the fragment, and the problems of the choices.
function takeChoices(state: PageState, fragment: string): { rest: string; problems: string[] } {
  const named = new Map<LinkChoice, string>();
  const kept: string[] = [];
  for (const part of fragment.replace(/^#/, "").split("&")) {
    const eq = part.indexOf("=");
    const choice = eq > 0 ? choices.find((c) => c.key === part.slice(0, eq).toLowerCase()) : undefined;
    if (choice) named.set(choice, part.slice(eq + 1));
    else kept.push(part);
  }
  const problems = choices.map((c) => c.take(state, named.get(c) ?? "")).filter((p) => p !== "");
  return { rest: kept.join("&"), problems };
}

// The address is replaced (no new history entry) when its fragment is not
// the state's.
export function showLink(state: PageState): void {
  const base = location.pathname + location.search;
  const url = base + linkOf(state);
  if (url !== base + location.hash) window.history.replaceState(null, "", url);
}

// The view of the link: the address follows the state once the typing
// pauses, not at each keystroke (a new address costs the page a frame's
// work, and the browser asks for its icon again), and before the page goes.
export function linkView(pauseMs = 200): (state: PageState) => void {
  let latest: PageState | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (latest) showLink(latest);
  };
  window.addEventListener("pagehide", flush);
  return (state) => {
    latest = state;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(flush, pauseMs);
  };
}

// Puts the values of `fragment` into the fields, over the file's; the
// parts left out are named in the notice. False for an empty fragment.
export function openLink(state: PageState, fragment: string): boolean {
  if (!fragment) return false;
  const c = state.case;
  const keys = [...c.inputKeys, ...c.settingKeys];
  const own = takeChoices(state, fragment);
  const read = fromFragment(own.rest, keys);
  const problems = [...own.problems, ...read.problems];
  if (problems.length) state.notice = { kind: "plain", text: problems.join("; "), offers: [] };
  const values: Values = {};
  for (const key of keys) values[key] = c.file[key];
  Object.assign(values, read.values);
  for (const key of Object.keys(read.values)) {
    if (c.isSetting(key)) state.settingOrder = [...state.settingOrder.filter((k) => k !== key), key];
  }
  useValues(state, values);
  return true;
}
