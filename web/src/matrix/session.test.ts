import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const apiRequest = vi.fn();
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: (...args: unknown[]) => apiRequest(...args),
}));

import { ApiError, OFFLINE_TEXT } from "../service/api";
import {
  dispatch,
  ensureMatrixClient,
  lastReceiptTarget,
  linkMatrixAccount,
  localpart,
  stopMatrixClient,
  onCallSignal,
  onRoomUpdate,
  obtainSession,
  resetMatrixSessionForTests,
  setMatrixClientForTests,
  setTyping,
  unreadCount,
} from "./session";
import { cryptoPrefix, ensureStoreKey } from "./storeKey";

const SESSION = { homeserverUrl: "http://127.0.0.1:1", accessToken: "t", mxid: "@ana:hs", deviceId: "DEV1" };

const devices = (ids: Record<string, string>) => sessionStorage.setItem("secret:matrix-device-id", JSON.stringify(ids));

beforeEach(() => {
  apiRequest.mockReset();
  resetMatrixSessionForTests();
  linkMatrixAccount(() => "u-ana");
});

afterEach(() => {
  vi.useRealTimers();
  resetMatrixSessionForTests();
});

describe("obtainSession", () => {
  it("asks for the stored device and caches the answer", async () => {
    devices({ "u-ana": "DEV1" });
    apiRequest.mockResolvedValue(SESSION);
    expect(await obtainSession()).toEqual(SESSION);
    expect(apiRequest).toHaveBeenCalledWith("/matrix/session", { method: "POST", body: { deviceId: "DEV1" } });
    expect(JSON.parse(sessionStorage.getItem("secret:matrix-session")!)).toEqual(SESSION);
  });

  it("asks with an empty object when no device is stored", async () => {
    apiRequest.mockResolvedValue(SESSION);
    await obtainSession();
    expect(apiRequest).toHaveBeenCalledWith("/matrix/session", { method: "POST", body: {} });
  });

  it.each([
    ["no answer, cached session of this device", new ApiError(0, OFFLINE_TEXT), "DEV1", SESSION, "cached"],
    ["no answer, no cached session", new ApiError(0, OFFLINE_TEXT), "DEV1", null, OFFLINE_TEXT],
    ["no answer, cached session of another device", new ApiError(0, OFFLINE_TEXT), "DEV2", SESSION, OFFLINE_TEXT],
    ["no answer, no device stored", new ApiError(0, OFFLINE_TEXT), null, SESSION, OFFLINE_TEXT],
    ["a service error never falls back", new ApiError(500, "Erro 500"), "DEV1", SESSION, "Erro 500"],
  ])("%s", async (_name, failure, storedDevice, cached, outcome) => {
    if (storedDevice) devices({ "u-ana": storedDevice });
    if (cached) sessionStorage.setItem("secret:matrix-session", JSON.stringify(cached));
    apiRequest.mockRejectedValue(failure);
    if (outcome === "cached") expect(await obtainSession()).toEqual(SESSION);
    else await expect(obtainSession()).rejects.toThrow(outcome);
  });
});

describe("start and stop", () => {
  it("a sign-out during a start lets the next sign-in start anew", async () => {
    let answer: (value: unknown) => void = () => undefined;
    apiRequest.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    apiRequest.mockImplementationOnce(() => new Promise(() => undefined));
    const first = ensureMatrixClient();
    await vi.waitFor(() => expect(apiRequest).toHaveBeenCalledTimes(1));
    await stopMatrixClient(true);
    void ensureMatrixClient();
    await vi.waitFor(() => expect(apiRequest).toHaveBeenCalledTimes(2));
    answer(null); // the old start ends with the service's answer and fails on its own
    await expect(first).rejects.toThrow();
  });
});

describe("one device per account on this PC", () => {
  it.each([
    ["another account's device is never asked for", { "u-bruno": "DEV9" }, {}],
    ["each account asks for its own device", { "u-bruno": "DEV9", "u-ana": "DEV1" }, { deviceId: "DEV1" }],
    ["a value from before accounts were told apart counts as none", "DEV1", {}],
  ])("%s", async (_name, stored, body) => {
    if (typeof stored === "string") sessionStorage.setItem("secret:matrix-device-id", stored);
    else devices(stored);
    apiRequest.mockResolvedValue(SESSION);
    await obtainSession();
    expect(apiRequest).toHaveBeenCalledWith("/matrix/session", { method: "POST", body });
  });

  it("offline, another account's cached session is not used", async () => {
    linkMatrixAccount(() => "u-bruno");
    devices({ "u-ana": "DEV1" });
    sessionStorage.setItem("secret:matrix-session", JSON.stringify(SESSION));
    apiRequest.mockRejectedValue(new ApiError(0, OFFLINE_TEXT));
    await expect(obtainSession()).rejects.toThrow(OFFLINE_TEXT);
  });

  it("store keys are kept per account and device; one account's key never replaces another's", async () => {
    const first = await ensureStoreKey("@ana:hs", "DEV1");
    const other = await ensureStoreKey("@bruno:hs", "DEV1");
    expect(Buffer.from(other).equals(Buffer.from(first))).toBe(false);
    expect(Buffer.from(await ensureStoreKey("@ana:hs", "DEV1")).equals(Buffer.from(first))).toBe(true);
    expect(cryptoPrefix("@ana:hs", "DEV1")).not.toBe(cryptoPrefix("@bruno:hs", "DEV1"));
  });
});

describe("operations on the running client", () => {
  it("typing: a repeat within 3 s is skipped, a stop always goes out and frees the next start", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    const sendTyping = vi.fn().mockResolvedValue({});
    setMatrixClientForTests({ sendTyping } as never);
    setTyping("!r", true);
    vi.advanceTimersByTime(1000);
    setTyping("!r", true);
    expect(sendTyping.mock.calls).toEqual([["!r", true, 5000]]);
    setTyping("!r", false);
    setTyping("!r", true);
    expect(sendTyping.mock.calls.map((call) => call[1])).toEqual([true, false, true]);
  });

  it("call signals reach the listeners once, never from the user's own devices; other events update the room", () => {
    const client = { getUserId: () => "@ana:hs" };
    setMatrixClientForTests(client as never);
    const calls: string[] = [];
    const rooms: string[] = [];
    onCallSignal((signal) => calls.push(`${signal.type} ${signal.sender}`));
    onRoomUpdate((roomId) => rooms.push(roomId));
    const event = (id: string | undefined, type: string, sender: string, roomId = "!r") =>
      ({
        getRoomId: () => roomId,
        getType: () => type,
        getId: () => id,
        getSender: () => sender,
        getContent: () => ({}),
        getTs: () => 1,
      }) as never;
    const invite = event("$c1", "m.call.invite", "@bruno:hs");
    dispatch(client as never, invite); // as a timeline event
    dispatch(client as never, invite); // and again when its decryption ends
    dispatch(client as never, event("$c2", "m.call.invite", "@ana:hs"));
    dispatch(client as never, event(undefined, "m.call.hangup", "@bruno:hs"));
    dispatch(client as never, event("$m", "m.room.message", "@bruno:hs"));
    dispatch(client as never, event("$n", "m.room.message", "@bruno:hs", ""));
    dispatch({} as never, event("$o", "m.room.message", "@bruno:hs"));
    expect(calls).toEqual(["m.call.invite @bruno:hs"]);
    expect(rooms).toEqual(["!r"]);
  });

  it("an event shown undecryptable that decrypts as a call's signalling updates its room, once, whoever sent it", () => {
    const client = { getUserId: () => "@ana:hs" };
    setMatrixClientForTests(client as never);
    const rooms: string[] = [];
    onRoomUpdate((roomId) => rooms.push(roomId));
    const event = (id: string, type: string, sender: string, failed: boolean) =>
      ({
        getRoomId: () => "!dm",
        getType: () => type,
        getId: () => id,
        getSender: () => sender,
        getContent: () => ({}),
        getTs: () => 1,
        isDecryptionFailure: () => failed,
      }) as never;
    // Before the keys came: two rows of "cannot be read", one from the user's own other device.
    dispatch(client as never, event("$bruno", "m.room.encrypted", "@bruno:hs", true));
    dispatch(client as never, event("$own", "m.room.encrypted", "@ana:hs", true));
    rooms.length = 0;
    // The keys came: both decrypt as call events, and the room's list is built again without them.
    dispatch(client as never, event("$bruno", "m.call.candidates", "@bruno:hs", false));
    dispatch(client as never, event("$own", "m.call.hangup", "@ana:hs", false));
    expect(rooms).toEqual(["!dm", "!dm"]);
    // A call event that was never a row, or the same one again, updates nothing.
    dispatch(client as never, event("$live", "m.call.candidates", "@bruno:hs", false));
    dispatch(client as never, event("$bruno", "m.call.candidates", "@bruno:hs", false));
    expect(rooms).toEqual(["!dm", "!dm"]);
  });

  it("a read receipt names the newest event the server has, never a local copy on its way", () => {
    const event = (id: string, status: string | null = null) => ({ getId: () => id, status });
    const sent = event("$sent");
    expect(lastReceiptTarget([event("$old"), sent, event("~!r:mv1", "sending"), event("~!r:mv2", "not_sent")])).toBe(sent);
    expect(lastReceiptTarget([event("~!r:mv1", "encrypting")])).toBeNull();
    expect(lastReceiptTarget([])).toBeNull();
  });

  it("nothing is sent or counted without a client", () => {
    setTyping("!r", true);
    expect(unreadCount("!r")).toBe(0);
  });

  it.each([
    ["@ana:mirevalta.test", "ana"],
    ["@bruno", "bruno"],
    ["carla:hs:extra", "carla"],
  ])("localpart(%j) = %j", (id, name) => {
    expect(localpart(id)).toBe(name);
  });
});
