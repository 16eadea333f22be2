import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PresenceLoop, TICK_MS, type PresenceDeps } from "./presenceLoop";
import { activityText, friendLine, presenceDot, readActivity } from "./presets";

interface World {
  deps: PresenceDeps;
  calls: { path: string; method: string; body: unknown }[];
  game: string | null;
  idle: number | "fail";
  me: { status_text: string | null; status_emoji: string | null } | "fail";
  prefs: { shareGame: boolean; autoAway: boolean };
  target: EventTarget;
  shown: (string | null)[][];
}

function world(): World {
  const w = {
    calls: [],
    game: null,
    idle: 0,
    me: { status_text: null, status_emoji: null },
    prefs: { shareGame: true, autoAway: true },
    target: new EventTarget(),
    shown: [],
  } as unknown as World;
  w.deps = {
    request: async (path, options = {}) => {
      w.calls.push({ path, method: options.method ?? "GET", body: options.body });
      if (path === "/auth/me") {
        if (w.me === "fail") throw new Error("offline");
        return { user: w.me };
      }
      return {};
    },
    runningGame: async () => w.game,
    systemIdleMs: async () => {
      if (w.idle === "fail") throw "sem comando";
      return w.idle;
    },
    prefs: () => w.prefs,
    now: () => Date.now(),
    target: w.target,
    statusSet: (text, emoji) => void w.shown.push([text, emoji]),
  };
  return w;
}

const writes = (w: World, path: string) => w.calls.filter((c) => c.path === path && c.method !== "GET").map((c) => c.body);

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("PresenceLoop", () => {
  it.each([
    ["no status", null, null],
    ["\"Disponível\"", "Disponível", "🟢"],
  ])("with %s becomes \"Ausente\" after ten idle minutes and puts it back at the first input", async (_n, text, emoji) => {
    const w = world();
    w.me = { status_text: text, status_emoji: emoji };
    w.idle = 600001;
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    expect(loop.away).toBe(true);
    expect(writes(w, "/users/me")).toEqual([{ statusText: "Ausente", statusEmoji: "🌙" }]);
    w.target.dispatchEvent(new Event("mousemove"));
    await settle();
    expect(loop.away).toBe(false);
    expect(writes(w, "/users/me")[1]).toEqual({ statusText: text, statusEmoji: emoji });
    // The page's own record follows each change, so the account button never says otherwise than others see.
    expect(w.shown).toEqual([["Ausente", "🌙"], [text, emoji]]);
    loop.stop();
  });

  it("never overrides a chosen status such as \"Não perturbe\"; exactly ten minutes is not yet away", async () => {
    const w = world();
    w.me = { status_text: "Não perturbe", status_emoji: "⛔" };
    w.idle = 700000;
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    expect(loop.away).toBe(false);
    w.me = { status_text: null, status_emoji: null };
    w.idle = 600000;
    await vi.advanceTimersByTimeAsync(TICK_MS);
    expect(writes(w, "/users/me")).toEqual([]);
    loop.stop();
  });

  it("a failed \"/auth/me\" still sets \"Ausente\" and later restores an empty status; an idle time below a minute also returns", async () => {
    const w = world();
    w.me = "fail";
    w.idle = 900000;
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    expect(loop.away).toBe(true);
    w.idle = 59999;
    await vi.advanceTimersByTimeAsync(TICK_MS);
    expect(writes(w, "/users/me")).toEqual([
      { statusText: "Ausente", statusEmoji: "🌙" },
      { statusText: null, statusEmoji: null },
    ]);
    loop.stop();
  });

  it("while a game runs: no auto-away, the title is posted again every minute; stopping clears it", async () => {
    const w = world();
    w.game = "Valorant";
    w.idle = 900000;
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    await vi.advanceTimersByTimeAsync(TICK_MS * 2);
    expect(writes(w, "/activity/game")).toEqual([{ title: "Valorant" }, { title: "Valorant" }, { title: "Valorant" }]);
    expect(writes(w, "/users/me")).toEqual([]);
    w.game = null;
    await vi.advanceTimersByTimeAsync(TICK_MS);
    expect(writes(w, "/activity/game").at(-1)).toEqual({ title: "" });
    // Away now that no game runs.
    expect(loop.away).toBe(true);
    w.game = "CS2";
    await vi.advanceTimersByTimeAsync(TICK_MS);
    loop.stop();
    expect(writes(w, "/activity/game").slice(-2)).toEqual([{ title: "CS2" }, { title: "" }]);
  });

  it("turning game sharing off while a game was reported posts an empty title once", async () => {
    const w = world();
    w.game = "Dota 2";
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    w.prefs = { shareGame: false, autoAway: true };
    await vi.advanceTimersByTimeAsync(TICK_MS * 3);
    expect(writes(w, "/activity/game")).toEqual([{ title: "Dota 2" }, { title: "" }]);
    loop.stop();
    expect(writes(w, "/activity/game")).toHaveLength(2);
  });

  it("without the idle command the time since the page's last input counts", async () => {
    const w = world();
    w.idle = "fail";
    const loop = new PresenceLoop(w.deps);
    loop.start();
    await settle();
    expect(loop.away).toBe(false);
    await vi.advanceTimersByTimeAsync(TICK_MS * 11);
    expect(loop.away).toBe(true);
    // Auto-away off: never away.
    loop.stop();
    const w2 = world();
    w2.idle = 900000;
    w2.prefs = { shareGame: true, autoAway: false };
    const loop2 = new PresenceLoop(w2.deps);
    loop2.start();
    await settle();
    expect(loop2.away).toBe(false);
    loop2.stop();
  });
});

describe("presence texts", () => {
  const base = { user: { id: "u1" }, online: false };
  it.each([
    [{ game: { title: "LoL" }, listening: { name: "Lo-fi" } }, "Jogando LoL"],
    [{ listening: { name: "Lo-fi" }, jam_url: "https://x" }, "Ouvindo Lo-fi"],
    [{ jam_url: "https://x", status_text: "oi" }, "Numa Jam do Spotify"],
    [{ status_text: "No trampo", status_emoji: "💼" }, "💼 No trampo"],
    [{ status_text: "Sem emoji" }, "Sem emoji"],
    [{ online: true }, "Online agora"],
    [{ last_seen_at: new Date(Date.now() - 5 * 60000).toISOString() }, "Visto há 5 min"],
    [{}, "Offline"],
    // A person whose last-seen rule hides them from the viewer arrives offline without a time.
    [{ online: false, last_seen_at: null }, "Offline"],
    [{ last_seen_at: "ontem à noite" }, "Offline"],
  ])("activityText %#", (extra, expected) => {
    expect(activityText(readActivity({ ...base, ...extra })!)).toBe(expected);
  });

  it("friendLine styles and the presence dot", () => {
    expect(friendLine({ online: true }, readActivity({ ...base, game: { title: "LoL" } }))).toEqual({ text: "Jogando LoL", style: "playing" });
    expect(friendLine({ online: true }, null)).toEqual({ text: "Online", style: "online" });
    expect(friendLine({ online: false }, readActivity({ ...base, status_text: "ok" }))).toEqual({ text: "ok", style: null });
    expect([presenceDot("Não perturbe"), presenceDot("Ausente"), presenceDot("Jogando"), presenceDot("outro"), presenceDot(null)]).toEqual([
      "dnd",
      "idle",
      "on",
      "on",
      "on",
    ]);
  });
});
