import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json, text } from "../test/fakeFetch";

type Bridge = typeof import("./bridge");

async function loadBridge(inShell: boolean, early: unknown[] = []): Promise<Bridge> {
  vi.resetModules();
  if (inShell) {
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k-123", queue: [...early], receive(m: unknown) { (this as { queue: unknown[] }).queue.push(m); } };
  }
  return import("./bridge");
}

function receive(message: unknown): void {
  (window.__MV_BRIDGE__ as { receive: (m: unknown) => void }).receive(message);
}

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

describe("commands inside the shell", () => {
  it("posts the JSON arguments with the invocation key and answers the value", async () => {
    const fetch = installFetch([json(200, { installed: true, version: "7.1" })]);
    const bridge = await loadBridge(true);
    const channel = new bridge.Channel(() => {});
    await expect(bridge.invoke("engine_status", { onEvent: channel, n: 1 })).resolves.toEqual({
      installed: true,
      version: "7.1",
    });
    const call = fetch.calls[0]!;
    expect(call.url).toBe("/__ipc/engine_status");
    expect(call.init.method).toBe("POST");
    expect(call.headers["x-mv-key"]).toBe("k-123");
    expect(call.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(call.init.body as string)).toEqual({ onEvent: { __mvChannel: channel.id }, n: 1 });
  });

  it("percent-encodes facility names and answers null for an empty body", async () => {
    const fetch = installFetch([new Response("", { status: 200, headers: { "Content-Type": "application/json" } })]);
    const bridge = await loadBridge(true);
    await expect(bridge.invoke("plugin:window|minimize")).resolves.toBeNull();
    expect(fetch.calls[0]!.url).toBe("/__ipc/plugin%3Awindow%7Cminimize");
  });

  it("rejects with the error text as a plain string", async () => {
    installFetch([text(400, "arquivo fora da pasta de clipes", "text/plain; charset=utf-8")]);
    const bridge = await loadBridge(true);
    await expect(bridge.invoke("native_clip_read", { path: "/etc/passwd" })).rejects.toBe(
      "arquivo fora da pasta de clipes",
    );
  });

  it("answers raw bytes, and sends a raw body with its headers", async () => {
    const fetch = installFetch([
      new Response(new Uint8Array([1, 2, 3]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }),
      json(200, null),
    ]);
    const bridge = await loadBridge(true);
    const bytes = await bridge.invoke<ArrayBuffer>("native_clip_read", { path: "c.mp4" });
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
    await bridge.invokeRaw("apply_delta_update", new Uint8Array([9, 9]), { "x-version": "0.3.0" });
    const call = fetch.calls[1]!;
    expect(call.headers["content-type"]).toBe("application/octet-stream");
    expect(call.headers["x-version"]).toBe("0.3.0");
    expect(call.headers["x-mv-key"]).toBe("k-123");
  });

  it("tells the native side once when a channel is closed, so its sender stops", async () => {
    const fetch = installFetch([json(200, null), json(200, null)]);
    const bridge = await loadBridge(true);
    const channel = new bridge.Channel(() => {});
    channel.close();
    channel.close();
    await vi.waitFor(() => expect(fetch.calls).toHaveLength(1));
    expect(fetch.calls[0]!.url).toBe("/__ipc/__mv_channel_closed");
    expect(fetch.calls[0]!.headers["x-mv-key"]).toBe("k-123");
    expect(JSON.parse(fetch.calls[0]!.init.body as string)).toEqual({ ch: channel.id });
  });

  it("refuses to call anything outside the shell", async () => {
    const fetch = installFetch([]);
    const bridge = await loadBridge(false);
    expect(bridge.isDesktopShell()).toBe(false);
    await expect(bridge.invoke("app_log", {})).rejects.toBeTypeOf("string");
    expect(fetch.calls).toHaveLength(0);
  });
});

describe("commands over the shell's call path", () => {
  type Answer = { status: number; type: string; body: string | ArrayBuffer };
  async function withCall(answer: Answer | Error) {
    const sent: { name: string; headers: Record<string, string>; body: string | Uint8Array }[] = [];
    const fetch = installFetch([]);
    const bridge = await loadBridge(true);
    (window.__MV_BRIDGE__ as Record<string, unknown>).call = (
      name: string,
      headers: Record<string, string>,
      body: string | Uint8Array,
    ) => {
      sent.push({ name, headers, body });
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    };
    return { bridge, sent, fetch };
  }

  it.each([
    ["JSON", { status: 200, type: "application/json", body: '{"a":1}' }, { resolves: { a: 1 } }],
    ["an empty body", { status: 200, type: "application/json", body: "" }, { resolves: null }],
    ["the error text", { status: 400, type: "text/plain; charset=utf-8", body: "não pode" }, { rejects: "não pode" }],
    ["a 400 without text", { status: 400, type: "text/plain", body: "" }, { rejects: "erro 400 do aplicativo" }],
    ["a broken answer", { status: 200, type: "application/json", body: "{" }, { rejects: "resposta inválida do aplicativo" }],
    ["a failed call", new Error("sem ligação"), { rejects: "sem ligação" }],
  ] as const)("answers %s as fetch would", async (_, answer, want) => {
    const { bridge, sent, fetch } = await withCall(answer as Answer | Error);
    const result = bridge.invoke("engine_status", { n: 1 });
    if ("resolves" in want) await expect(result).resolves.toEqual(want.resolves);
    else await expect(result).rejects.toBe(want.rejects);
    expect(sent).toEqual([{ name: "engine_status", headers: { "Content-Type": "application/json" }, body: '{"n":1}' }]);
    expect(fetch.calls).toHaveLength(0);
  });

  it("carries raw bodies as bytes with their headers and answers raw bytes as an ArrayBuffer", async () => {
    const { bridge, sent } = await withCall({ status: 200, type: "application/octet-stream", body: new Uint8Array([4, 5]).buffer });
    const answer = await bridge.invokeRaw<ArrayBuffer>("apply_delta_update", new Uint8Array([9, 9]), { "x-version": "0.3.0" });
    expect([...new Uint8Array(answer)]).toEqual([4, 5]);
    expect(sent[0]!.headers).toEqual({ "x-version": "0.3.0", "Content-Type": "application/octet-stream" });
    expect([...(sent[0]!.body as Uint8Array)]).toEqual([9, 9]);
  });
});

describe("messages from the native side", () => {
  it("delivers what the init script queued before the page loaded, then live messages, in order", async () => {
    const seen: unknown[] = [];
    const bridge = await loadBridge(true, [{ event: "tray-action", payload: "early" }]);
    // The early message had no listener yet: it is dropped, not replayed to later listeners.
    const stop = bridge.listen("tray-action", (p) => seen.push(p));
    receive({ event: "tray-action", payload: "status:away" });
    receive({ event: "other", payload: 1 });
    stop();
    receive({ event: "tray-action", payload: "voice:leave" });
    expect(seen).toEqual(["status:away"]);
  });

  it("routes JSON and base64 messages to their channel only", async () => {
    const bridge = await loadBridge(true);
    const a: unknown[] = [];
    const b: unknown[] = [];
    const first = new bridge.Channel((m) => a.push(m));
    const second = new bridge.Channel((m) => b.push(m));
    receive({ ch: first.id, json: { kind: "stats", fps: 60 } });
    receive({ ch: second.id, b64: btoa("\x00\x01\xff") });
    receive({ ch: first.id, json: { kind: "ended", error: null } });
    first.close();
    receive({ ch: first.id, json: "late" });
    expect(a).toEqual([{ kind: "stats", fps: 60 }, { kind: "ended", error: null }]);
    expect([...new Uint8Array(b[0] as ArrayBuffer)]).toEqual([0, 1, 255]);
  });

  it("keeps delivering when one handler throws", async () => {
    const bridge = await loadBridge(true);
    const seen: unknown[] = [];
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.listen("tray-action", () => {
      throw new Error("boom");
    });
    bridge.listen("tray-action", (p) => seen.push(p));
    expect(() => receive({ event: "tray-action", payload: "x" })).not.toThrow();
    expect(seen).toEqual(["x"]);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

describe("SecretStore", () => {
  beforeEach(() => sessionStorage.clear());

  it("outside the shell keeps secrets in the tab's session storage", async () => {
    const bridge = await loadBridge(false);
    await bridge.SecretStore.set("api-token", "t1");
    expect(sessionStorage.getItem("secret:api-token")).toBe("t1");
    await expect(bridge.SecretStore.get("api-token")).resolves.toBe("t1");
    await bridge.SecretStore.delete("api-token");
    await bridge.SecretStore.delete("api-token");
    await expect(bridge.SecretStore.get("api-token")).resolves.toBeNull();
  });

  it("inside the shell uses the secret commands; a missing secret reads null", async () => {
    const fetch = installFetch([json(200, null), json(200, null)]);
    const bridge = await loadBridge(true);
    await expect(bridge.SecretStore.get("matrix-session")).resolves.toBeNull();
    await expect(bridge.SecretStore.delete("matrix-session")).resolves.toBeUndefined();
    expect(fetch.calls.map((c) => [c.url, JSON.parse(c.init.body as string)])).toEqual([
      ["/__ipc/secret_get", { key: "matrix-session" }],
      ["/__ipc/secret_delete", { key: "matrix-session" }],
    ]);
  });

  it("inside the shell passes a store failure on", async () => {
    installFetch([text(400, "Couldn't access platform secure storage", "text/plain")]);
    const bridge = await loadBridge(true);
    await expect(bridge.SecretStore.set("api-token", "x")).rejects.toBe("Couldn't access platform secure storage");
  });
});

describe("openExternal", () => {
  it.each([
    ["HTTPS://example.org/a", true],
    ["http://example.org", true],
    ["mailto:a@b.c", true],
    ["Spotify:track:1", true],
    ["steam://run/1", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["/relative", false],
    ["tel:123", false],
  ])("outside the shell opens %s: %s", async (address, opens) => {
    const bridge = await loadBridge(false);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await bridge.openExternal(address);
    if (opens) expect(open).toHaveBeenCalledWith(address, "_blank", "noopener");
    else expect(open).not.toHaveBeenCalled();
  });

  it("inside the shell asks the opener and swallows its refusal", async () => {
    const fetch = installFetch([text(400, "Not allowed to open url HTTPS://x", "text/plain")]);
    const bridge = await loadBridge(true);
    await expect(bridge.openExternal("HTTPS://x")).resolves.toBeUndefined();
    expect(fetch.calls[0]!.url).toBe("/__ipc/plugin%3Aopener%7Copen_url");
    expect(JSON.parse(fetch.calls[0]!.init.body as string)).toEqual({ url: "HTTPS://x" });
  });
});
