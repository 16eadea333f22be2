import { beforeEach, describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { ChannelStore, DEFAULT_CHANNELS, droppedOrder } from "./channelStore";
import type { Channel } from "./types";

function channel(id: string, kind: "text" | "voice", extra: Partial<Channel> = {}): Channel {
  return { id, kind, name: id, topic: null, position: 0, is_default: false, matrix_room_id: null, user_limit: null, peers: [], ...extra };
}

const LIST = {
  channels: [
    channel("geral", "text", { is_default: true }),
    channel("clipes", "text"),
    channel("sala", "voice", { is_default: true }),
    channel("ranked", "voice"),
  ],
  can_manage: true,
};

let store: ChannelStore;
beforeEach(() => {
  store = new ChannelStore();
});

describe("loading channels", () => {
  it("two views opening the same squad at once cause one GET", async () => {
    const fetch = installFetch([json(200, LIST)]);
    const [a, b] = await Promise.all([store.loadChannels("s1"), store.loadChannels("s1")]);
    expect(fetch.calls).toHaveLength(1);
    expect(fetch.calls[0]!.url).toMatch(/\/api\/squads\/s1\/channels$/);
    expect(a).toBe(b);
    expect(a).toMatchObject({ canManage: true, loaded: true });
    // Once done, a new load asks again.
    fetch.plan(json(200, LIST));
    await store.loadChannels("s1");
    expect(fetch.calls).toHaveLength(2);
  });

  it("without the service a squad shows the two defaults without management; a later failure keeps the last list", async () => {
    installFetch(["fail", "fail"]);
    const seen: string[][] = [];
    store.subscribe("s1", (v) => seen.push(v.channels.map((c) => c.name)));
    const first = await store.loadChannels("s1");
    expect(first.channels.map((c) => [c.id, c.kind, c.name])).toEqual(DEFAULT_CHANNELS.map((c) => [c.id, c.kind, c.name]));
    expect(first).toMatchObject({ canManage: false, loaded: true });
    expect(seen).toEqual([["geral", "Sala de voz"]]);

    installFetch([json(200, LIST), "fail", "fail"]);
    await store.loadChannels("s1");
    const later = await store.loadChannels("s1");
    expect(later.channels.map((c) => c.id)).toEqual(["geral", "clipes", "sala", "ranked"]);
    expect(later.canManage).toBe(true);
  });

  it("a pushed \"squad.channels\" reloads that squad", async () => {
    const fetch = installFetch([json(200, LIST)]);
    store.handleRealtime({ type: "squad.channels", squadId: "s9" });
    store.handleRealtime({ type: "squad.channels", squadId: 9 });
    await Promise.resolve();
    expect(fetch.calls.map((c) => new URL(c.url).pathname)).toEqual(["/api/squads/s9/channels"]);
  });
});

describe("voice.members", () => {
  it("goes to the named voice channel, or to the default voice room when no channelId is given", async () => {
    installFetch([json(200, LIST)]);
    await store.loadChannels("s1");
    let notified = 0;
    store.subscribe("s1", () => notified++);
    const peers = [{ id: "u-b", username: "bruno" }];
    store.handleRealtime({ type: "voice.members", squadId: "s1", peers });
    const byId = () => Object.fromEntries(store.channelsOf("s1").map((c) => [c.id, c.peers.map((p) => p.id)]));
    expect(byId()).toEqual({ geral: [], clipes: [], sala: ["u-b"], ranked: [] });
    store.handleRealtime({ type: "voice.members", squadId: "s1", channelId: "ranked", peers });
    store.handleRealtime({ type: "voice.members", squadId: "s1" });
    expect(byId()).toEqual({ geral: [], clipes: [], sala: [], ranked: ["u-b"] });
    expect(notified).toBe(3);
    // A squad not in the store, or an unknown channel, changes nothing.
    store.handleRealtime({ type: "voice.members", squadId: "other", peers });
    store.handleRealtime({ type: "voice.members", squadId: "s1", channelId: "gone", peers });
    expect(notified).toBe(3);
  });
});

describe("droppedOrder", () => {
  const list = [
    channel("a", "text"),
    channel("b", "text"),
    channel("v1", "voice"),
    channel("c", "text"),
    channel("v2", "voice"),
  ];
  const by = (id: string) => list.find((c) => c.id === id)!;
  it.each([
    ["third onto first", "c", "a", ["c", "a", "b"]],
    ["first onto third", "a", "c", ["b", "a", "c"]],
    ["second onto first", "b", "a", ["b", "a", "c"]],
    ["voice onto voice", "v2", "v1", ["v2", "v1"]],
    ["onto itself", "b", "b", null],
    ["across kinds", "v1", "a", null],
  ])("%s", (_name, dragged, target, expected) => {
    expect(droppedOrder(list, by(dragged), by(target))).toEqual(expected);
  });
});
