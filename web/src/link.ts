// The link of the case: the URL's fragment holds what differs from the
// file, then the baseline's and the scenarios' values, and a fragment
// opened or typed puts its values into the fields and its baseline and
// scenarios in place of the page's.

import { useValues } from "./case_runs";
import { fromLink, toLink, type Values } from "./fragment";
import { rebase } from "./scenario_file";
import { MAX_SCENARIOS, putScenarios } from "./scenarios";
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
  return toLink({
    values: { ...state.case.changed(), ...own },
    baseline: state.baselineValues,
    scenarios: state.scenarios.map((s) => ({ name: s.name, values: s.values })),
  });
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

// What opening `fragment` did: nothing (an empty fragment), the case's
// values, and whether it brought a baseline or scenarios, which then need
// their runs.
export interface OpenedLink {
  values: boolean;
  scenarios: boolean;
}

// Puts the values of `fragment` into the fields, over the file's, and its
// baseline and scenarios, when it holds any, in place of the page's; the
// parts left out are named in the notice.
export function openLink(state: PageState, fragment: string): OpenedLink {
  if (!fragment || fragment === "#") return { values: false, scenarios: false };
  const c = state.case;
  const keys = [...c.inputKeys, ...c.settingKeys];
  const choiceParts = takeChoices(state, fragment);
  const read = fromLink(choiceParts.rest, keys);
  read.problems.unshift(...choiceParts.problems);
  if (read.scenarios.length > MAX_SCENARIOS) {
    read.problems.push(`the link holds ${read.scenarios.length} scenarios: the first ${MAX_SCENARIOS} are opened`);
  }
  if (read.problems.length) state.notice = { kind: "plain", text: read.problems.join("; "), offers: [] };
  const values: Values = {};
  for (const key of keys) values[key] = c.file[key];
  Object.assign(values, read.values);
  for (const key of Object.keys(read.values)) {
    if (c.isSetting(key)) state.settingOrder = [...state.settingOrder.filter((k) => k !== key), key];
  }
  useValues(state, values);
  const scenarios = read.baseline !== null || read.scenarios.length > 0;
  // Each set holds only what differs from the file, as a kept one does.
  const own = (v: Values) => rebase(v, c.file, c.file, c.inputKeys, c.settingKeys);
  if (scenarios) {
    putScenarios(
      state,
      read.baseline && own(read.baseline),
      read.scenarios.map((s) => ({ name: s.name, values: own(s.values) })),
    );
  }
  return { values: true, scenarios };
}
