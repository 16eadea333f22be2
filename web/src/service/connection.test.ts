import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { API_BASE } from "./config";
import {
  connectionState,
  onConnectionState,
  probeHealth,
  resetConnectionForTests,
  setConnectionState,
} from "./connection";

beforeEach(() => {
  vi.useFakeTimers();
  resetConnectionForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("health probe", () => {
  it("probes after 5, 10, 20, 40, 60 and 60 s during one outage, then stops at the first answer", async () => {
    const fetch = installFetch(["fail", "fail", "fail", "fail", "fail", "fail", json(404, {})]);
    const probeTimes: number[] = [];
    const start = Date.now();
    fetch.calls.push = new Proxy(fetch.calls.push, {
      apply(target, self, args) {
        probeTimes.push(Math.round((Date.now() - start) / 1000));
        return Reflect.apply(target, self, args);
      },
    });
    setConnectionState("offline");
    await vi.advanceTimersByTimeAsync(5000 + 10000 + 20000 + 40000 + 60000 + 60000 + 60000 + 1000);
    expect(probeTimes).toEqual([5, 15, 35, 75, 135, 195, 255]);
    expect(fetch.calls.every((c) => c.url === `${API_BASE}/health`)).toBe(true);
    expect(fetch.calls[0]!.headers).toEqual({});
    // A 404 counts as reachable.
    expect(connectionState()).toBe("online");
    await vi.advanceTimersByTimeAsync(300000);
    expect(fetch.calls).toHaveLength(7);
  });

  it("a return to online resets the delay to 5 s and cancels the pending probe", async () => {
    const fetch = installFetch(["fail", "fail"]);
    setConnectionState("offline");
    await vi.advanceTimersByTimeAsync(5000); // first probe fails, next in 10 s
    setConnectionState("online");
    await vi.advanceTimersByTimeAsync(20000);
    expect(fetch.calls).toHaveLength(1);
    setConnectionState("offline");
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetch.calls).toHaveLength(2);
  });

  it("a probe that gets no answer within 8 s, or a 5xx, is unreachable", async () => {
    installFetch(["hang", json(503, {})]);
    const first = probeHealth();
    await vi.advanceTimersByTimeAsync(8000);
    await expect(first).resolves.toBe(false);
    await expect(probeHealth()).resolves.toBe(false);
    expect(connectionState()).toBe("offline");
  });

  it("listeners hear the current state at once and every change, not repeats", () => {
    const seen: string[] = [];
    const stop = onConnectionState((s) => seen.push(s));
    setConnectionState("online");
    setConnectionState("offline");
    setConnectionState("offline");
    stop();
    setConnectionState("online");
    expect(seen).toEqual(["online", "offline"]);
  });
});
