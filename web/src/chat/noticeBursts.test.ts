import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTICE_BURST_MS, noticeBursts } from "./noticeBursts";

describe("noticeBursts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a burst of one room gives one notification, with the latest message, once the burst is over", () => {
    const send = vi.fn();
    const bursts = noticeBursts(send);
    for (let i = 1; i <= 20; i++) {
      bursts.add("!a", "Bruno", `Bruno: mensagem ${i}`);
      vi.advanceTimersByTime(NOTICE_BURST_MS / 40);
    }
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(NOTICE_BURST_MS);
    expect(send.mock.calls).toEqual([["Bruno", "Bruno: mensagem 20"]]);
  });

  it("each room has its own burst, and a message after a burst starts the next one", () => {
    const send = vi.fn();
    const bursts = noticeBursts(send);
    bursts.add("!a", "Bruno", "Bruno: oi");
    bursts.add("!b", "#geral", "Caio: bora?");
    bursts.add("!a", "Bruno", "Bruno: tá aí?");
    vi.advanceTimersByTime(NOTICE_BURST_MS);
    expect(send.mock.calls).toEqual([
      ["Bruno", "Bruno: tá aí?"],
      ["#geral", "Caio: bora?"],
    ]);
    bursts.add("!a", "Bruno", "Bruno: voltei");
    vi.advanceTimersByTime(NOTICE_BURST_MS - 1);
    expect(send).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(send.mock.calls[2]).toEqual(["Bruno", "Bruno: voltei"]);
  });

  it("stopping drops what is still gathering, and later notices gather again", () => {
    const send = vi.fn();
    const bursts = noticeBursts(send);
    bursts.add("!a", "Bruno", "Bruno: oi");
    bursts.stop();
    vi.advanceTimersByTime(NOTICE_BURST_MS * 2);
    expect(send).not.toHaveBeenCalled();
    bursts.add("!a", "Bruno", "Bruno: de novo");
    vi.advanceTimersByTime(NOTICE_BURST_MS);
    expect(send.mock.calls).toEqual([["Bruno", "Bruno: de novo"]]);
  });
});
