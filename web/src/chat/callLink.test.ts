import { afterEach, describe, expect, it, vi } from "vitest";
import { setDirectCallStarter, startDirectCall } from "./callLink";

afterEach(() => setDirectCallStarter(null));

describe("a call asked for from a chat", () => {
  it("before the call manager is ready waits for it, then is placed, instead of failing", async () => {
    const start = vi.fn();
    const asked = startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "video");
    let settled = false;
    void asked.then(
      () => (settled = true),
      () => (settled = true),
    );
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(false);
    setDirectCallStarter(start);
    await asked;
    expect(start).toHaveBeenCalledWith("!dm:hs", "@bruno:hs", "Bruno", "video");
  });

  it("once the manager is ready goes straight to it, and its failure reaches the chat", async () => {
    setDirectCallStarter(async () => {
      throw new Error("Permission denied");
    });
    await expect(startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice")).rejects.toThrow("Permission denied");
  });
});
