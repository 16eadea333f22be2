// The support report: a description of the installation, recent page errors and the log's tail.
import { getMatrixClient } from "../matrix/session";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { invoke, isDesktopShell } from "../shell/bridge";
import { appVersion } from "../shell/facilities";
import { consoleRing, type ConsoleEntry } from "../log/consoleCapture";
import { redact } from "../log/redact";

export interface DiagnosticsReport {
  app: "windows";
  version: string | null;
  userAgent: string;
  screen: { w: number; h: number; dpr: number };
  online: boolean;
  realtimeOnline: boolean;
  matrix: { connected: boolean; device: string | null };
  logs: ConsoleEntry[];
  fileLog: string;
}

const LOG_TAIL_BYTES = 153600;

async function logTail(): Promise<string> {
  if (!isDesktopShell()) return "";
  try {
    const text = await invoke<unknown>("read_app_log", { maxBytes: LOG_TAIL_BYTES });
    return typeof text === "string" ? redact(text) : "";
  } catch {
    return "";
  }
}

export async function buildDiagnosticsReport(): Promise<DiagnosticsReport> {
  const [version, fileLog] = await Promise.all([
    isDesktopShell() ? appVersion() : Promise.resolve("web"),
    logTail(),
  ]);
  return {
    app: "windows",
    version,
    userAgent: navigator.userAgent,
    screen: { w: window.screen?.width ?? 0, h: window.screen?.height ?? 0, dpr: window.devicePixelRatio || 1 },
    online: navigator.onLine,
    realtimeOnline: realtime.online,
    matrix: { connected: getMatrixClient() !== null, device: getMatrixClient()?.getDeviceId() ?? null },
    logs: consoleRing.slice(-200),
    fileLog,
  };
}

/** Posts a report; answers the service's report id. */
export async function sendDiagnostics(): Promise<string> {
  const report = await buildDiagnosticsReport();
  const answer = await apiRequest("/diagnostics", { method: "POST", body: report });
  return typeof answer.id === "string" || typeof answer.id === "number" ? String(answer.id) : "";
}
