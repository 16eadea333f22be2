import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nativeCommands } from "../shell/commands";
import { resetPowerReasonsForTests, setKeepAwakeReason, setMediaBoostReason } from "./keepAwake";

beforeEach(() => {
  resetPowerReasonsForTests();
  (window as { __MV_SHELL__?: unknown }).__MV_SHELL__ = true;
});
afterEach(() => {
  delete (window as { __MV_SHELL__?: unknown }).__MV_SHELL__;
});

describe("keep awake and media boost", () => {
  it("send the first computation even when nothing changed, then only changes, over all reasons", () => {
    const awake = vi.spyOn(nativeCommands, "keepAwake").mockResolvedValue(null);
    const boost = vi.spyOn(nativeCommands, "mediaBoost").mockRejectedValue("falhou");
    setKeepAwakeReason(false, "voice");
    setMediaBoostReason("voice", 0);
    setKeepAwakeReason(false, "voice");
    setMediaBoostReason("voice", 0);
    setKeepAwakeReason(true, "voice");
    setKeepAwakeReason(true, "call");
    setKeepAwakeReason(false, "voice");
    setMediaBoostReason("voice", 2);
    setMediaBoostReason("call", 1);
    setMediaBoostReason("voice", 0);
    setMediaBoostReason("call", 0);
    expect(awake.mock.calls).toEqual([[false], [true]]);
    expect(boost.mock.calls).toEqual([[0], [2], [1], [0]]);
  });

  it("outside the program nothing is sent", () => {
    delete (window as { __MV_SHELL__?: unknown }).__MV_SHELL__;
    const awake = vi.spyOn(nativeCommands, "keepAwake");
    setKeepAwakeReason(true, "voice");
    expect(awake).not.toHaveBeenCalled();
  });
});
