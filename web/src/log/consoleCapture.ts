// The page's console errors and warnings and its uncaught errors: kept in a small ring for support reports
// and written to the application log.
import { clientLog } from "./clientLog";
import { redact } from "./redact";
import { firstChars } from "./text";

export interface ConsoleEntry {
  level: "error" | "warn";
  at: string;
  text: string;
}

const RING_SIZE = 200;
const ENTRY_CHARS = 500;

export const consoleRing: ConsoleEntry[] = [];
let installed = false;

function remember(level: ConsoleEntry["level"], text: string): void {
  consoleRing.push({ level, at: new Date().toISOString(), text: firstChars(redact(text), ENTRY_CHARS) });
  if (consoleRing.length > RING_SIZE) consoleRing.splice(0, consoleRing.length - RING_SIZE);
}

function argumentText(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === "string") return value;
  const json = JSON.stringify(value);
  // undefined and functions have no JSON text; such an argument spoils the whole line
  if (json === undefined) throw new TypeError("sem texto JSON");
  return json;
}

function reasonText(reason: unknown): string {
  if (reason instanceof Error) return `${reason.name}: ${reason.message}`;
  try {
    return String(reason);
  } catch {
    return "?";
  }
}

export function installConsoleCapture(): void {
  if (installed) return;
  installed = true;

  for (const level of ["error", "warn"] as const) {
    const original = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      try {
        const text = args.map(argumentText).join(" ");
        remember(level, text);
        clientLog(level, "tela", text);
      } catch {
        // the capture's own failures are swallowed
      }
      original(...args);
    };
  }

  window.addEventListener("error", (event: ErrorEvent) => {
    try {
      const message = String(event.message ?? "");
      remember("error", message);
      const file = String(event.filename ?? "").split("/").pop() ?? "";
      clientLog("error", "tela", `${message} (${file}:${event.lineno ?? 0})`);
    } catch {
      // swallowed
    }
  });

  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    try {
      const text = reasonText(event.reason);
      remember("error", text);
      clientLog("error", "tela", `promessa sem tratamento: ${text}`);
    } catch {
      // swallowed
    }
  });
}
