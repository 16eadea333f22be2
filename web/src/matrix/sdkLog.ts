// Where the Matrix SDK's own narration goes. The SDK writes every request, retry and sync hiccup to the page
// console, errors included (a homeserver that cannot be reached for a while, which the server banner already
// tells the user about). Its warnings and errors go to the application log, where support reports find them,
// redacted and with repeats cut short like every client line; its debug and info lines are dropped.
import { clientLog } from "../log/clientLog";

export const SDK_LOG_SOURCE = "mensageria";

type Method = (...args: unknown[]) => void;

export interface SdkLogger {
  trace: Method;
  debug: Method;
  info: Method;
  warn: Method;
  error: Method;
  getChild(namespace: string): SdkLogger;
}

function argumentText(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** One SDK log call as one line: the prefix, then the arguments separated by spaces. */
export function sdkLineText(prefix: string, args: unknown[]): string {
  const text = args.map(argumentText).join(" ");
  return prefix ? `${prefix} ${text}` : text;
}

const quiet: Method = () => undefined;

export function createSdkLogger(prefix = ""): SdkLogger {
  return {
    trace: quiet,
    debug: quiet,
    info: quiet,
    warn: (...args) => clientLog("warn", SDK_LOG_SOURCE, sdkLineText(prefix, args)),
    error: (...args) => clientLog("error", SDK_LOG_SOURCE, sdkLineText(prefix, args)),
    getChild: (namespace) => createSdkLogger(prefix + namespace),
  };
}

interface LoglevelLike {
  methodFactory: (methodName: string, level: unknown, loggerName: unknown) => Method;
  rebuild?: () => void;
}

/**
 * The SDK's shared logger (used by the modules that are not handed the client's logger) is a loglevel
 * logger writing to the console; point its methods at the same place. Loggers the SDK derives from it
 * afterwards take the same methods.
 */
export function routeSdkLogging(shared: unknown): void {
  const target = shared as Partial<LoglevelLike> & { prefix?: string };
  if (typeof target.methodFactory !== "function") return;
  target.methodFactory = (methodName) => {
    if (methodName !== "warn" && methodName !== "error") return quiet;
    return function (this: { prefix?: string } | undefined, ...args: unknown[]) {
      clientLog(methodName, SDK_LOG_SOURCE, sdkLineText(this?.prefix ?? "", args));
    };
  };
  target.rebuild?.();
}
