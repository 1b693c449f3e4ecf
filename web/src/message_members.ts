// The part of a request that an error answer of the studio is about, read
// from the text of its message: "--set B3=abc: ..." is about inputs.B3.
// A member is a path into the request, as the panels name their controls:
// inputs.B3, settings.heat.o2, from, step, solve[0].lo, targets[1].value,
// vary[0].dist, runs, outputs. This module is the one place that reads
// the messages' words; an answer that names its member itself needs none
// of it.

// The member of a run's refusal: the input or setting its "--set KEY="
// names, in the case the page lists it; "" for none.
export function caseMemberOf(
  message: string,
  inputKeys: readonly string[],
  settingKeys: readonly string[],
): string {
  const m = /^--set ([^=]+)=/.exec(message);
  if (!m) return "";
  const named = m[1].toLowerCase();
  const input = inputKeys.find((k) => k.toLowerCase() === named);
  if (input) return `inputs.${input}`;
  const setting = settingKeys.find((k) => k.toLowerCase() === named);
  return setting ? `settings.${setting}` : "";
}

// A refusal's message as said beside its field, without the option that
// the field already names.
export function fieldMessage(key: string, text: string, message: string): string {
  const prefix = `--set ${key}=${text}: `;
  return message.startsWith(prefix) ? message.slice(prefix.length) : message;
}

// Why a case file opened from disk was refused: the studio names its own
// file, and this is another.
export function openedFileMessage(message: string, ownFile: string): string {
  const own = `${ownFile}: `;
  return message.startsWith(own) ? message.slice(own.length) : message;
}

export type StudyName = "sweep" | "solve" | "sensitivity" | "monte-carlo";

// The parts of a study's request that its messages are matched against.
export interface StudyRequestParts {
  from?: unknown;
  to?: unknown;
  step?: unknown;
  solve?: { input: string }[];
  targets?: { result: string }[];
  vary?: unknown[];
}

function firstPrefix(message: string, prefixes: [string, string][]): string {
  for (const [prefix, member] of prefixes) if (message.startsWith(prefix)) return member;
  return "";
}

// The member of the study's request that `message` is about; "" when it
// names none.
export function studyMemberOf(study: StudyName, message: string, request: StudyRequestParts): string {
  switch (study) {
    case "sweep": {
      if (!message.startsWith("--sweep")) {
        return firstPrefix(message, [
          ["--output", "outputs"],
          ["--set", "input"],
        ]);
      }
      // "--sweep B1=4:x:1: "x" is not a number": the text quoted is one of them.
      const quoted = /"([^"]*)" is not a number/.exec(message)?.[1];
      for (const k of ["from", "to", "step"] as const) {
        if (quoted !== undefined && String(request[k] ?? "").trim() === quoted) return k;
      }
      return /STEP/.test(message) ? "step" : /\bTO\b/.test(message) ? "to" : "from";
    }
    case "solve": {
      const solves = request.solve ?? [];
      const targets = request.targets ?? [];
      for (let i = 0; i < Math.max(solves.length, targets.length); i++) {
        const input = solves[i]?.input;
        const result = targets[i]?.result;
        if (input && message.startsWith(`--solve ${input}=`)) return `solve[${i}].lo`;
        if (result && message.startsWith(`--target ${result}=`)) return `targets[${i}].value`;
        if (input && message.startsWith(`--set ${input}:`)) return `solve[${i}].input`;
        if (input && message.includes(` at ${input}=`)) return `solve[${i}].lo`;
      }
      return "";
    }
    case "sensitivity":
      return firstPrefix(message, [
        ["--sensitivity", "pct"],
        ["--vary", "vary"],
        ["--output", "outputs"],
        ["--set", "vary"],
      ]);
    case "monte-carlo": {
      const vary = (request.vary ?? []) as { input?: string }[];
      for (const [i, v] of vary.entries()) {
        if (!v.input) continue;
        if (message.startsWith(`--vary ${v.input}=`)) return `vary[${i}].dist`;
        if (message.startsWith(`--set ${v.input}:`)) return `vary[${i}].input`;
      }
      return firstPrefix(message, [
        ["--monte-carlo", "runs"],
        ["--seed", "seed"],
        ["--output", "outputs"],
        ["keeping every run", "runs"],
      ]);
    }
  }
}
