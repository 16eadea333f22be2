import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSockets, type FakeSocket } from "../test/fakeSocket";
import { RealtimeChannel, type RealtimeMessage } from "./realtime";

const logs: string[] = [];
vi.mock("../log/clientLog", () => ({
  clientLog: (_level: string, _source: string, text: string) => logs.push(text),
}));

let Sockets: typeof FakeSocket;
let channel: RealtimeChannel;
let seen: RealtimeMessage[];

beforeEach(() => {
  vi.useFakeTimers();
  Sockets = installSockets();
  logs.length = 0;
  sessionStorage.setItem("secret:api-token", "tok/+");
  channel = new RealtimeChannel();
  seen = [];
  channel.subscribe((m) => seen.push(m));
});

afterEach(() => {
  channel.stop();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const last = () => Sockets.all[Sockets.all.length - 1]!;

/** Lets the token read (a promise) finish. */
async function flush() {
  await vi.advanceTimersByTimeAsync(0);
}

describe("realtime channel", () => {
  it("connects with the percent-encoded token and hands messages to subscribers", async () => {
    channel.start();
    await flush();
    expect(last().url).toMatch(/^wss?:\/\/[^/]+\/api\/ws\?token=tok%2F%2B$/);
    last().open();
    last().receive('{"type":"notification.new","notification":{"id":"1"}}');
    last().receive("not json");
    channel.send({ type: "ptt.join", squadId: "s", channelId: null });
    expect(seen).toEqual([
      { type: "connection", online: true },
      { type: "notification.new", notification: { id: "1" } },
    ]);
    expect(last().sent).toEqual(['{"type":"ptt.join","squadId":"s","channelId":null}']);
  });

  it("waits 1, 2, 4, 8, 16 and then 30 s between drops; an open resets the sequence", async () => {
    channel.start();
    await flush();
    const waits: number[] = [];
    for (let drop = 0; drop < 7; drop++) {
      const before = Sockets.all.length;
      last().drop();
      let waited = 0;
      while (Sockets.all.length === before) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1, 2, 4, 8, 16, 30, 30]);
    expect(logs[0]).toBe("conexão caiu (código 1006); tentativa 1");
    expect(logs[6]).toBe("conexão caiu (código 1006); tentativa 7");
    last().open();
    last().drop();
    await vi.advanceTimersByTimeAsync(999);
    const count = Sockets.all.length;
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(Sockets.all.length).toBe(count + 1);
  });

  it("after ten minutes asleep reconnects within 15 s, logs once, and the old close schedules nothing", async () => {
    channel.start();
    await flush();
    const old = last();
    old.open();
    // The machine sleeps: no timers run, the clock jumps.
    vi.setSystemTime(Date.now() + 10 * 60 * 1000);
    await vi.advanceTimersByTimeAsync(15000);
    expect(logs.filter((l) => l === "reconectando agora (PC acordou ou a internet voltou)")).toHaveLength(1);
    expect(Sockets.all).toHaveLength(2);
    expect(seen.filter((m) => m.type === "connection").map((m) => m.online)).toEqual([true, false]);
    // The old socket's close arrives late and is ignored.
    old.onclose?.({ code: 1006 });
    await vi.advanceTimersByTimeAsync(60000);
    expect(Sockets.all).toHaveLength(2);
    expect(logs.some((l) => l.startsWith("conexão caiu"))).toBe(false);
  });

  it("stop cancels a pending reconnect, and a later close of the stopped socket does nothing", async () => {
    channel.start();
    await flush();
    last().drop();
    channel.stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(Sockets.all).toHaveLength(1);

    channel.start();
    await flush();
    const socket = last();
    socket.open();
    channel.stop();
    socket.onclose?.({ code: 1000 });
    await vi.advanceTimersByTimeAsync(60000);
    expect(Sockets.all).toHaveLength(2);
    expect(channel.online).toBe(false);
  });

  it("start without a stored token opens nothing and schedules nothing", async () => {
    sessionStorage.clear();
    channel.start();
    await vi.advanceTimersByTimeAsync(120000);
    expect(Sockets.all).toHaveLength(0);
    expect(channel.retry).toBeNull();
  });

  it("the browser's online event reconnects only when the socket is not open", async () => {
    channel.start();
    await flush();
    last().open();
    window.dispatchEvent(new Event("online"));
    await flush();
    expect(Sockets.all).toHaveLength(1);
    last().drop();
    window.dispatchEvent(new Event("online"));
    await flush();
    expect(Sockets.all).toHaveLength(2);
    // The forced reconnect replaced the pending retry: no third socket appears later.
    await vi.advanceTimersByTimeAsync(5000);
    expect(Sockets.all).toHaveLength(2);
  });
});
