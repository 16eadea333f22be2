import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";

type Log = typeof import("./clientLog");

async function loadInShell(): Promise<{ log: Log; lines: () => Array<{ level: string; source: string; text: string }> }> {
  vi.resetModules();
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
  const fetch = installFetch(Array.from({ length: 50 }, () => json(200, null)));
  const log = await import("./clientLog");
  const lines = () =>
    fetch.calls
      .filter((c) => c.url === "/__ipc/app_log")
      .map((c) => JSON.parse(c.init.body as string) as { level: string; source: string; text: string });
  return { log, lines };
}

beforeEach(() => vi.resetModules());
afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

describe("repeat key", () => {
  it.each([
    ["conexão caiu (código 1006); tentativa 1", "conexão caiu (código 4001); tentativa 12"],
    ["sala 0123456789abcdef0123456789abcdef sumiu", "sala fedcba9876543210fedcba9876543210 sumiu"],
    [`${"a".repeat(0)}${"x".repeat(60)} fim um`, `${"x".repeat(60)} fim dois`],
  ])("%s and %s share a key", async (a, b) => {
    const { repeatKey } = await import("./clientLog");
    expect(repeatKey("tela", a)).toBe(repeatKey("tela", b));
  });

  it("tries the long identifier rule before the digit rule, scanning once from the left", async () => {
    const { repeatKey } = await import("./clientLog");
    // "d=abc123def4567" is one run of 15 identifier characters; "deadbeef" has no digit and is short.
    expect(repeatKey("s", "id=abc123def4567 e 42 e deadbeef")).toBe("s:i# e # e deadbeef");
    expect(repeatKey("s", "v1.22.333")).toBe("s:v#.#.#");
  });
});

describe("clientLog", () => {
  it("writes the fifth repeat with the note and drops the sixth and later", async () => {
    const { log, lines } = await loadInShell();
    for (let n = 1; n <= 7; n++) log.clientLog("info", "tempo-real", `conexão caiu (código 1006); tentativa ${n}`);
    await vi.waitFor(() => expect(lines()).toHaveLength(5));
    expect(lines()[4]!.text).toBe("conexão caiu (código 1006); tentativa 5 (repetições seguintes omitidas)");
    expect(lines()[0]).toEqual({ level: "info", source: "tempo-real", text: "conexão caiu (código 1006); tentativa 1" });
  });

  it("counts the same text from two sources apart", async () => {
    const { log, lines } = await loadInShell();
    for (let n = 0; n < 6; n++) {
      log.clientLog("warn", "tela", "igual");
      log.clientLog("warn", "atualizador", "igual");
    }
    await vi.waitFor(() => expect(lines()).toHaveLength(10));
  });

  it("cuts the text to 1000 characters after the note, so a long text loses it", async () => {
    const { log, lines } = await loadInShell();
    const long = "é".repeat(1500);
    for (let n = 0; n < 5; n++) log.clientLog("error", "tela", long);
    await vi.waitFor(() => expect(lines()).toHaveLength(5));
    expect(Array.from(lines()[4]!.text)).toHaveLength(1000);
    expect(lines()[4]!.text.endsWith("omitidas)")).toBe(false);
  });

  it("never writes a bearer value or a token", async () => {
    const { log, lines } = await loadInShell();
    const jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOiJzMSJ9.c2lnbmF0dXJl";
    log.clientLog("error", "tela", `falhou Authorization: Bearer ${jwt}`);
    log.clientLog("error", "tela", `wss://svc/api/ws?token=${encodeURIComponent(jwt)}&x=1`);
    log.clientLog("error", "tela", `corpo {"token":"${jwt}","password":"hunter2"}`);
    log.clientLog("error", "tela", `token solto ${jwt} no meio`);
    await vi.waitFor(() => expect(lines()).toHaveLength(4));
    const all = lines().map((l) => l.text).join("\n");
    expect(all).not.toContain("eyJ");
    expect(all).not.toContain("hunter2");
    expect(all).toContain("Bearer [oculto]");
    expect(all).toContain("token=[oculto]&x=1");
  });

  it("does nothing outside the shell and never throws", async () => {
    const fetch = installFetch([]);
    const { clientLog } = await import("./clientLog");
    expect(() => clientLog("info", "tela", "x")).not.toThrow();
    expect(fetch.calls).toHaveLength(0);
  });

  it("ignores a failing app_log", async () => {
    vi.resetModules();
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
    installFetch(["fail"]);
    const { clientLog } = await import("./clientLog");
    expect(() => clientLog("info", "tela", "x")).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });
});
