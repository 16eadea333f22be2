import { describe, expect, it } from "vitest";
import { BreakClock, takesOverReconnect } from "./freshJoin";

describe("when the room joins afresh in place of the SDK's reconnect", () => {
  const joined = { state: "reconnecting", joined: true, sharing: false, rejoining: false, others: 0 };
  it.each([
    ["the SDK's full reconnect of a joined room", joined, true],
    ["a resume of the same session", { ...joined, state: "signalReconnecting" }, false],
    ["a connection that looks offline, the others kept for the resume", { ...joined, others: 2 }, false],
    ["the room connected", { ...joined, state: "connected" }, false],
    ["a room still being entered", { ...joined, joined: false }, false],
    ["a share in progress, which the SDK publishes again", { ...joined, sharing: true }, false],
    ["a join of its own already under way", { ...joined, rejoining: true }, false],
  ])("%s: %s", (_what, status, expected) => {
    expect(takesOverReconnect(status)).toBe(expected);
  });
});

describe("the time since the connection broke", () => {
  it("counts from the first state that is not connected, through the later ones, until connected again", () => {
    const clock = new BreakClock();
    expect(clock.elapsed(5_000)).toBe(0);
    clock.note("connected", 1_000);
    clock.note("signalReconnecting", 2_000);
    clock.note("reconnecting", 7_000);
    expect(clock.elapsed(12_000)).toBe(10_000);
    clock.note("connected", 13_000);
    expect(clock.elapsed(20_000)).toBe(0);
    clock.note("reconnecting", 30_000);
    expect(clock.elapsed(31_000)).toBe(1_000);
  });
});
