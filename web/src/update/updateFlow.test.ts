import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClientLogForTests } from "../log/clientLog";
import { SERVICE_ORIGIN } from "../service/config";
import { installFetch, json } from "../test/fakeFetch";
import {
  CHECK_FAILED,
  NO_CONNECTION,
  checkForUpdates,
  getUpdateChannel,
  installUpdate,
  isNetworkError,
  releaseNotesAfterUpdate,
  resetUpdateFlowForTests,
  setUpdateChannel,
  tryDeltaUpdate,
  updateState,
} from "./updateFlow";

// The native side and the service behind the page's one fetch: IPC calls by command name, feeds by path.
type NativeAnswer = unknown | { error: string } | Promise<unknown>;
interface Scripted {
  native: Record<string, (args: Record<string, unknown>, init: RequestInit) => NativeAnswer>;
  feeds: Record<string, () => Response>;
  calls: { name: string; args: Record<string, unknown>; headers: Record<string, string> }[];
  logs: string[];
}

const PATCH = new Uint8Array(2048 + 300).map((_, i) => (i * 7) % 251);

async function hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

function scripted(): Scripted {
  const s: Scripted = {
    calls: [],
    logs: [],
    native: {
      "plugin:app|version": () => "0.2.9",
      "plugin:updater|check": () => ({ rid: 7, currentVersion: "0.2.9", version: "0.3.0", date: null, body: "Salas mais leves." }),
      "plugin:updater|download_and_install": () => null,
      "plugin:process|restart": () => null,
      apply_delta_update: () => null,
      app_log: (args) => {
        s.logs.push(`${String(args.level)} ${String(args.source)}: ${String(args.text)}`);
        return null;
      },
    },
    feeds: {},
  };
  installFetch(
    Array.from({ length: 200 }, () => (url: string, init: RequestInit) => {
      if (url.startsWith("/__ipc/")) {
        const name = decodeURIComponent(url.slice("/__ipc/".length));
        const headers = { ...(init.headers as Record<string, string>) };
        const args = headers["Content-Type"] === "application/json" ? (JSON.parse(String(init.body)) as Record<string, unknown>) : {};
        s.calls.push({ name, args, headers });
        const handler = s.native[name];
        if (!handler) return new Response(`Command ${name} not found`, { status: 400 });
        const answer = handler(args, init);
        if (typeof answer === "object" && answer !== null && "error" in answer) {
          return new Response(String((answer as { error: string }).error), { status: 400 });
        }
        return json(200, answer ?? null);
      }
      const feed = s.feeds[url];
      return feed ? feed() : json(404, { error: "Rota não encontrada." });
    }),
  );
  return s;
}

async function deltaFeed(s: Scripted, patch: Uint8Array, entry: Partial<{ size: number; sha256: string }> = {}, version = "0.3.0") {
  const sha256 = await hex(patch);
  s.feeds[`${SERVICE_ORIGIN}/desktop/delta.json`] = () =>
    json(200, {
      version,
      signature: "c2lnbmF0dXJl",
      from: { "0.2.9": { url: `${SERVICE_ORIGIN}/desktop/patches/0.2.9.patch`, size: patch.length, sha256, ...entry } },
    });
  s.feeds[`${SERVICE_ORIGIN}/desktop/patches/0.2.9.patch`] = () => new Response(patch.slice() as BodyInit, { status: 200 });
}

// The bridge's own notes (a channel closed) are not commands of the flow.
const names = (s: Scripted) =>
  s.calls.map((c) => c.name).filter((n) => n !== "app_log" && !n.startsWith("__mv_"));

// One bridge object for the whole file: the bridge module takes over its receive function once.
const BRIDGE = { key: "k", queue: [], receive() {} };

beforeEach(() => {
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = BRIDGE;
  localStorage.clear();
  resetUpdateFlowForTests();
  resetClientLogForTests();
});

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the update channel and network errors", () => {
  it.each([
    ["beta", "beta"],
    ["Beta", "stable"],
    ["stable", "stable"],
    [null, "stable"],
  ])("stored %s reads as %s", (stored, channel) => {
    if (stored !== null) localStorage.setItem("mirevalta:update-channel", stored);
    expect(getUpdateChannel()).toBe(channel);
  });

  it.each([
    ["error sending request for url", true],
    ["failed to connect to host", true],
    ["DNS lookup failed", true],
    ["Timeout was reached", true],
    ["operation timed out", true],
    ["time out", true],
    ["Connection refused (os error 111)", true],
    ["TLS handshake failed", true],
    ["invalid signature", false],
    ["o servidor respondeu 500", false],
  ])("%s is a network error: %s", (message, expected) => {
    expect(isNetworkError(message)).toBe(expected);
  });
});

describe("checking", () => {
  it("sends the channel as a header with the 20 s time-out and keeps what it found", async () => {
    const s = scripted();
    localStorage.setItem("mirevalta:update-channel", "beta");
    const state = await checkForUpdates();
    expect(s.calls.find((c) => c.name === "plugin:updater|check")?.args).toEqual({
      headers: [["X-Mirevalta-Channel", "beta"]],
      timeout: 20000,
    });
    expect(state).toMatchObject({ available: true, version: "0.3.0", notes: "Salas mais leves.", error: null });

    s.native["plugin:updater|check"] = () => null;
    expect(await checkForUpdates()).toMatchObject({ available: false, error: null });
    // With nothing found there is nothing to install.
    await installUpdate();
    expect(names(s).filter((n) => n !== "plugin:updater|check")).toEqual([]);
  });

  it("answers a running check instead of starting a second, also for a channel change", async () => {
    const s = scripted();
    let release: (v: unknown) => void = () => {};
    s.native["plugin:updater|check"] = () => new Promise((r) => (release = r));
    const first = checkForUpdates();
    const second = setUpdateChannel("beta");
    expect(localStorage.getItem("mirevalta:update-channel")).toBe("beta");
    await vi.waitFor(() => expect(s.calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(1));
    release(null);
    expect(await second).toEqual(await first);
    expect(s.calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(1);
    expect(s.calls[0]?.args.headers).toEqual([["X-Mirevalta-Channel", "stable"]]);
  });

  it("shows a failure that is not a network error at once, without retrying, and keeps the update found earlier", async () => {
    vi.useFakeTimers();
    const s = scripted();
    await checkForUpdates();
    s.native["plugin:updater|check"] = () => ({ error: 'Unsupported protocol: Protocol "http" not supported' });
    const state = await checkForUpdates();
    expect(state).toMatchObject({ available: true, version: "0.3.0", error: CHECK_FAILED });
    await vi.advanceTimersByTimeAsync(120000);
    expect(s.calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(2);
    // The user reads the system's own words; the cause stays in the log.
    expect(s.logs).toEqual(['warn atualizador: verificação 1 falhou (stable): Unsupported protocol: Protocol "http" not supported']);
  });

  it("retries network failures after 5, 20 and 60 s, then says there is no connection", async () => {
    vi.useFakeTimers();
    const s = scripted();
    s.native["plugin:updater|check"] = () => ({ error: "error sending request: connection refused" });
    const checks = () => s.calls.filter((c) => c.name === "plugin:updater|check").length;
    expect((await checkForUpdates()).error).toBeNull();
    for (const [wait, count] of [[4999, 1], [1, 2], [19999, 2], [1, 3], [59999, 3], [1, 4]] as const) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(checks()).toBe(count);
    }
    await vi.waitFor(() => expect(updateState().error).toBe(NO_CONNECTION));
    await vi.advanceTimersByTimeAsync(600000);
    expect(checks()).toBe(4);
    expect(s.logs.map((l) => l.slice(0, 40))).toEqual([1, 2, 3, 4].map((n) => `warn atualizador: verificação ${n} falhou (stable): error sending`.slice(0, 40)));
  });

  it("a new check cancels a pending retry", async () => {
    vi.useFakeTimers();
    const s = scripted();
    s.native["plugin:updater|check"] = () => ({ error: "tcp connect error" });
    await checkForUpdates();
    s.native["plugin:updater|check"] = () => null;
    await checkForUpdates();
    await vi.advanceTimersByTimeAsync(100000);
    expect(s.calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(2);
  });

  it("does nothing outside the desktop shell", async () => {
    delete window.__MV_SHELL__;
    const s = scripted();
    expect(await checkForUpdates()).toMatchObject({ available: false, error: null, installing: false });
    expect(await releaseNotesAfterUpdate()).toBeNull();
    expect(s.calls).toEqual([]);
  });
});

describe("installing", () => {
  it("applies a good delta patch with its three headers and restarts without the full installer", async () => {
    const s = scripted();
    await deltaFeed(s, PATCH);
    await checkForUpdates();
    await installUpdate();
    expect(names(s)).toEqual(["plugin:updater|check", "plugin:app|version", "apply_delta_update", "plugin:process|restart"]);
    const apply = s.calls.find((c) => c.name === "apply_delta_update");
    expect(apply?.headers).toMatchObject({
      "x-from-version": "0.2.9",
      "x-version": "0.3.0",
      "x-signature": "c2lnbmF0dXJl",
      "Content-Type": "application/octet-stream",
    });
    expect(s.logs).toEqual(["info atualizador: delta 0.2.9 → 0.3.0: 2 KB"]);
    expect(updateState()).toMatchObject({ installing: true, error: null });
  });

  it.each([
    ["a patch one byte short", async (s: Scripted) => deltaFeed(s, PATCH, { size: PATCH.length + 1 }), "patch corrompido no download"],
    ["a digest in upper case", async (s: Scripted) => deltaFeed(s, PATCH, { sha256: (await hex(PATCH)).toUpperCase() }), "patch corrompido no download"],
    [
      "a patch the native side refuses",
      async (s: Scripted) => {
        await deltaFeed(s, PATCH);
        s.native.apply_delta_update = () => ({ error: "patch feito para a 0.2.8, este app é a 0.2.9" });
      },
      "patch feito para a 0.2.8, este app é a 0.2.9",
    ],
    [
      "a patch that cannot be downloaded",
      async (s: Scripted) => {
        await deltaFeed(s, PATCH);
        delete s.feeds[`${SERVICE_ORIGIN}/desktop/patches/0.2.9.patch`];
        s.feeds[`${SERVICE_ORIGIN}/desktop/patches/0.2.9.patch`] = () => {
          throw new TypeError("Failed to fetch");
        };
      },
      "Failed to fetch",
    ],
  ])("%s falls back to the full installer and says why in the log", async (_name, arrange, cause) => {
    const s = scripted();
    await arrange(s);
    await checkForUpdates();
    await installUpdate();
    expect(s.logs).toEqual([`warn atualizador: delta falhou, usando o instalador completo: ${cause}`]);
    expect(names(s).slice(-2)).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
    expect(s.calls.find((c) => c.name === "plugin:updater|download_and_install")?.args.rid).toBe(7);
  });

  it.each([
    ["no delta manifest", (_s: Scripted) => {}],
    ["a manifest for another version", (s: Scripted) => deltaFeed(s, PATCH, {}, "0.3.1")],
    [
      "no patch from the running version",
      async (s: Scripted) => {
        await deltaFeed(s, PATCH);
        s.native["plugin:app|version"] = () => "0.2.7";
      },
    ],
    [
      "a manifest without a signature",
      (s: Scripted) => {
        s.feeds[`${SERVICE_ORIGIN}/desktop/delta.json`] = () => json(200, { version: "0.3.0", from: { "0.2.9": { url: "x", size: 1, sha256: "" } } });
      },
    ],
    ["a manifest that is not JSON", (s: Scripted) => void (s.feeds[`${SERVICE_ORIGIN}/desktop/delta.json`] = () => new Response("<html>", { status: 200 }))],
  ])("%s goes straight to the full installer and logs nothing", async (_name, arrange) => {
    const s = scripted();
    await arrange(s);
    expect(await tryDeltaUpdate("0.3.0")).toBe(false);
    expect(s.logs).toEqual([]);
    expect(names(s)).not.toContain("apply_delta_update");
  });

  it("follows the full installer's download and shows a failure, with the buttons usable again", async () => {
    const s = scripted();
    const seen: unknown[] = [];
    s.native["plugin:updater|download_and_install"] = (args) => {
      const ch = (args.onEvent as { __mvChannel: number }).__mvChannel;
      const receive = (json: unknown) => (window.__MV_BRIDGE__ as { receive: (m: unknown) => void }).receive({ ch, json });
      receive({ event: "Started", data: { contentLength: 300000 } });
      seen.push(updateState().download);
      receive({ event: "Progress", data: { chunkLength: 65536 } });
      receive({ event: "Progress", data: { chunkLength: 65536 } });
      seen.push(updateState().download);
      receive({ event: "Finished" });
      seen.push(updateState().download);
      return { error: "atualização recusada: assinatura inválida" };
    };
    await checkForUpdates();
    await installUpdate();
    expect(seen).toEqual([
      { received: 0, total: 300000 },
      { received: 131072, total: 300000 },
      { received: 300000, total: 300000 },
    ]);
    expect(updateState()).toMatchObject({ installing: false, error: "atualização recusada: assinatura inválida", download: null, available: true });
    expect(names(s)).not.toContain("plugin:process|restart");
  });

  it("shows a failed restart", async () => {
    const s = scripted();
    s.native["plugin:process|restart"] = () => ({ error: "não foi possível reiniciar" });
    await checkForUpdates();
    await installUpdate();
    expect(updateState()).toMatchObject({ installing: false, error: "não foi possível reiniciar" });
  });
});

describe("release notes after an update", () => {
  const latest = (s: Scripted, body: unknown) => (s.feeds[`${SERVICE_ORIGIN}/desktop/latest.json`] = () => json(200, body));

  it("shows nothing on the first run or the same version, and stores the running version", async () => {
    const s = scripted();
    latest(s, { version: "0.2.9", notes: "Novidades." });
    expect(await releaseNotesAfterUpdate()).toBeNull();
    expect(localStorage.getItem("mirevalta:last-version")).toBe("0.2.9");
    expect(await releaseNotesAfterUpdate()).toBeNull();
    expect(s.calls.some((c) => c.name === "plugin:app|version")).toBe(true);
  });

  it.each([
    [{ version: "0.2.9", notes: "Salas mais leves." }, { version: "0.2.9", notes: "Salas mais leves." }],
    [{ version: "0.3.0-beta.1", notes: "Beta." }, null],
    [{ version: "0.2.9", notes: "" }, null],
  ])("after a version change the feed %j gives %j", async (feed, expected) => {
    const s = scripted();
    localStorage.setItem("mirevalta:last-version", "0.2.8");
    latest(s, feed);
    expect(await releaseNotesAfterUpdate()).toEqual(expected);
    expect(localStorage.getItem("mirevalta:last-version")).toBe("0.2.9");
  });
});
