import { describe, expect, it } from "vitest";
import { FIRST_RETRY_MAX_MS, GIVE_UP_AFTER_MS, QuickReconnectPolicy, RETRY_MS } from "./reconnectPolicy";

describe("the media room's reconnect schedule", () => {
  it("tries again at once, then about every half second, and never waits longer than the retry's jitter allows", () => {
    for (const random of [0, 0.5, 0.999]) {
      const policy = new QuickReconnectPolicy(() => random);
      expect(policy.nextRetryDelayInMs({ retryCount: 0, elapsedMs: 0 })).toBeLessThanOrEqual(FIRST_RETRY_MAX_MS);
      for (const retryCount of [1, 5, 40]) {
        const delay = policy.nextRetryDelayInMs({ retryCount, elapsedMs: 30_000 }) ?? Infinity;
        expect(delay).toBeGreaterThanOrEqual(RETRY_MS * 0.75);
        expect(delay).toBeLessThanOrEqual(RETRY_MS * 1.25);
      }
    }
  });

  it("keeps trying through a long stall of the server (past the SDK's ten tries) and gives up after its limit", () => {
    const policy = new QuickReconnectPolicy(() => 0.5);
    expect(policy.nextRetryDelayInMs({ retryCount: 60, elapsedMs: 45_000 })).not.toBeNull();
    expect(policy.nextRetryDelayInMs({ retryCount: 60, elapsedMs: GIVE_UP_AFTER_MS })).toBeNull();
  });
});
