// The client's own lines in the program's application log.
import { invoke, isDesktopShell } from "../shell/bridge";
import { redact } from "./redact";
import { firstChars } from "./text";

export type LogLevel = "error" | "warn" | "info";

const MAX_REPEATS = 5;
const REPEAT_NOTE = " (repetições seguintes omitidas)";
const MAX_TEXT = 1000;
const KEY_CHARS = 60;

// Long runs of identifier-like characters first, then any other run of digits.
const VARIABLE_PART = /[0-9a-fA-F$_=:+/-]{12,}|[0-9]+/g;

const repeats = new Map<string, number>();

/** The key under which repeated lines are counted: source, a colon and the start of the normalised text. */
export function repeatKey(source: string, text: string): string {
  return `${source}:${firstChars(text.replace(VARIABLE_PART, "#"), KEY_CHARS)}`;
}

/** Writes one line through the shell's log; returns at once and never fails. */
export function clientLog(level: LogLevel, source: string, text: string): void {
  try {
    if (!isDesktopShell()) return;
    const clean = redact(String(text));
    const key = repeatKey(source, clean);
    const count = (repeats.get(key) ?? 0) + 1;
    repeats.set(key, count);
    if (count > MAX_REPEATS) return;
    const line = count === MAX_REPEATS ? clean + REPEAT_NOTE : clean;
    invoke("app_log", { level, source, text: firstChars(line, MAX_TEXT) }).catch(() => {});
  } catch {
    // logging never disturbs the page
  }
}

export function resetClientLogForTests(): void {
  repeats.clear();
}
