import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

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
  const mod = await import("./consoleCapture");
  mod.installConsoleCapture();
  mod.installConsoleCapture();
  return { ring: mod.consoleRing, reached };
}

describe("console capture", () => {
  it("keeps errors and warnings in the ring and still reaches the console once", async () => {
    const { ring, reached } = await capture();
    console.error(new TypeError("quebrou"), "em", { a: 1 });
    console.warn("aviso");
    expect(ring.map((e) => [e.level, e.text])).toEqual([
      ["error", 'TypeError: quebrou em {"a":1}'],
      ["warn", "aviso"],
    ]);
    expect(ring[0]!.at).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(reached).toHaveLength(2);
  });

  it("a warning whose argument has no JSON text is neither kept nor logged, but reaches the console", async () => {
    const { ring, reached } = await capture();
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    console.warn("x", circular);
    console.warn(undefined);
    expect(ring).toHaveLength(0);
    expect(reached).toHaveLength(2);
  });

  it("keeps the newest 200 of 250 errors, each cut to 500 characters", async () => {
    const { ring } = await capture();
    for (let i = 0; i < 250; i++) console.error(`erro ${i} ${"z".repeat(600)}`);
    expect(ring).toHaveLength(200);
    expect(ring[0]!.text.startsWith("erro 50 ")).toBe(true);
    expect(ring[199]!.text.startsWith("erro 249 ")).toBe(true);
    expect(ring[0]!.text).toHaveLength(500);
  });

  it("captures uncaught errors and unhandled rejections", async () => {
    const { ring } = await capture();
    window.dispatchEvent(new ErrorEvent("error", { message: "x is not defined", filename: "app://localhost/assets/index-a.js", lineno: 7 }));
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(rejection, "reason", { value: "sem motivo" });
    window.dispatchEvent(rejection);
    expect(ring.map((e) => e.text)).toEqual(["x is not defined", "sem motivo"]);
  });
});
