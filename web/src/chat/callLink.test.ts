import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALL_START_FAILED, CALL_WAIT_MS, dropWaitingCall, setDirectCallStarter, startDirectCall } from "./callLink";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dropWaitingCall();
  setDirectCallStarter(null);
  vi.useRealTimers();
});

function outcome(asked: Promise<void>) {
  const seen: { state: "waiting" | "done" | "failed"; error?: string } = { state: "waiting" };
  void asked.then(
    () => void (seen.state = "done"),
    (e: Error) => Object.assign(seen, { state: "failed", error: e.message }),
  );
  return seen;
}

describe("a call asked for from a chat", () => {
  it("before the call manager is ready waits for it, then is placed, instead of failing", async () => {
    const start = vi.fn();
    const asked = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "video"));
    await vi.advanceTimersByTimeAsync(CALL_WAIT_MS - 1);
    expect(asked.state).toBe("waiting");
    setDirectCallStarter(start);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked.state).toBe("done");
    expect(start).toHaveBeenCalledWith("!dm:hs", "@bruno:hs", "Bruno", "video");
  });

  it("fails with the call's start text when the manager never comes, and a manager coming later rings nobody", async () => {
    const asked = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice"));
    await vi.advanceTimersByTimeAsync(CALL_WAIT_MS);
    expect(asked).toEqual({ state: "failed", error: CALL_START_FAILED });
    const start = vi.fn();
    setDirectCallStarter(start);
    await vi.advanceTimersByTimeAsync(0);
    expect(start).not.toHaveBeenCalled();
  });

  it("repeated clicks while waiting place one call, the last one asked for", async () => {
    const first = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice"));
    const second = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice"));
    const third = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "video"));
    const start = vi.fn();
    setDirectCallStarter(start);
    await vi.advanceTimersByTimeAsync(CALL_WAIT_MS);
    expect(start.mock.calls).toEqual([["!dm:hs", "@bruno:hs", "Bruno", "video"]]);
    expect([first.state, second.state, third.state]).toEqual(["done", "done", "done"]);
  });

  it("a call dropped at the end of the sign-in is not placed when the next one's manager comes", async () => {
    const asked = outcome(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice"));
    dropWaitingCall();
    const start = vi.fn();
    setDirectCallStarter(start);
    await vi.advanceTimersByTimeAsync(CALL_WAIT_MS);
    expect(start).not.toHaveBeenCalled();
    expect(asked.state).toBe("done");
  });

  it("once the manager is ready goes straight to it, and its failure reaches the chat", async () => {
    setDirectCallStarter(async () => {
      throw new Error("Permission denied");
    });
    await expect(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice")).rejects.toThrow("Permission denied");
  });
});
