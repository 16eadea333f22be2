import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";

let original: { error: typeof console.error; warn: typeof console.warn };

beforeEach(() => {
  vi.resetModules();
  original = { error: console.error, warn: console.warn };
});
afterEach(() => {
  console.error = original.error;
  console.warn = original.warn;
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

async function capture() {
  const reached: unknown[][] = [];
  console.error = (...args: unknown[]) => reached.push(["error", ...args]);
  console.warn = (...args: unknown[]) => reached.push(["warn", ...args]);
  const mod = await import("../log/consoleCapture");
  mod.installConsoleCapture();
  mod.installConsoleCapture();
  return { ring: mod.consoleRing, reached };
}

describe("diagnostics report", () => {
  it("outside the shell says 'web', sends no file log, and keeps app 'windows'", async () => {
    const fetch = installFetch([json(200, { id: "R-42" })]);
    const { ring } = await capture();
    console.error(`falhou com Bearer abc.def.ghi`);
    const { sendDiagnostics } = await import("./diagnostics");
    await expect(sendDiagnostics()).resolves.toBe("R-42");
    const call = fetch.calls[0]!;
    expect(call.url.endsWith("/api/diagnostics")).toBe(true);
    const report = JSON.parse(call.init.body as string);
    expect(Object.keys(report)).toEqual([
      "app", "version", "userAgent", "screen", "online", "realtimeOnline", "matrix", "logs", "fileLog",
    ]);
    expect(report).toMatchObject({ app: "windows", version: "web", fileLog: "", realtimeOnline: false });
    expect(report.logs).toHaveLength(ring.length);
    expect(JSON.stringify(report)).not.toContain("abc.def.ghi");
  });

  it("inside the shell carries the version and the redacted log tail; their failures give null and ''", async () => {
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
    const fetch = installFetch([
      (url) => (url.includes("version") ? json(200, "0.2.9") : json(200, "linha Bearer segredo123\n")),
      (url) => (url.includes("version") ? json(200, "0.2.9") : json(200, "linha Bearer segredo123\n")),
      json(200, { id: 7 }),
    ]);
    const { buildDiagnosticsReport, sendDiagnostics } = await import("./diagnostics");
    await expect(sendDiagnostics()).resolves.toBe("7");
    const report = JSON.parse(fetch.calls[2]!.init.body as string);
    expect(report.version).toBe("0.2.9");
    expect(report.fileLog).toBe("linha Bearer [oculto]\n");
    expect(fetch.calls.some((c) => c.url === "/__ipc/read_app_log" && c.init.body === '{"maxBytes":153600}')).toBe(true);

    installFetch(["fail", "fail"]);
    await expect(buildDiagnosticsReport()).resolves.toMatchObject({ version: null, fileLog: "" });
  });
});
