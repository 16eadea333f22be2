import { describe, expect, it } from "vitest";
import { MUTED_CHAIN_MS, REBUILD_SPACING_MS, SILENT_ROOM_MS, VoiceWatch, type WatchSample } from "./voiceWatch";

const base: WatchSample = { connected: true, remotePackets: 100, micLive: true, inputLevel: 0.08, sentLevel: 0.25 };

/** Feeds one sample a second; answers the verdicts. */
function run(samples: Partial<WatchSample>[]) {
  const watch = new VoiceWatch();
  return samples.map((s, i) => watch.step({ ...base, ...s }, i * 1000));
}

describe("the voice room's watch of its own media", () => {
  it.each([
    ["packets stop arriving while connected", [100, 100, 100, 100, 100], [false, false, false, true, true]],
    ["packets keep arriving", [100, 110, 120, 130, 140], [false, false, false, false, false]],
    ["packets come back after a stop", [100, 100, 100, 100, 105, 105], [false, false, false, true, false, false]],
  ])("the room is silent only after %s for %d ms", (_what, packets, silent) => {
    const verdicts = run((packets as number[]).map((remotePackets) => ({ remotePackets })));
    expect(verdicts.map((v) => v.silentRoom)).toEqual(silent);
    expect(SILENT_ROOM_MS).toBe(3000);
  });

  it("does not call the room silent while it reconnects on its own account or while there is nobody to hear", () => {
    expect(run(Array.from({ length: 6 }, () => ({ connected: false }))).some((v) => v.silentRoom)).toBe(false);
    expect(run(Array.from({ length: 6 }, () => ({ remotePackets: null }))).some((v) => v.silentRoom)).toBe(false);
    // A reconnection in the middle starts the count again.
    const verdicts = run([{}, {}, { connected: false }, {}, {}, {}, {}]);
    expect(verdicts.map((v) => v.silentRoom)).toEqual([false, false, false, false, false, false, true]);
  });

  it("rebuilds the microphone once the capture is loud and the sent level silent for seconds, then not again soon", () => {
    const silentChain = { inputLevel: 0.08, sentLevel: 0.001 };
    const seconds = MUTED_CHAIN_MS / 1000;
    const verdicts = run(Array.from({ length: seconds + 10 }, () => silentChain));
    expect(verdicts.findIndex((v) => v.rebuildMic)).toBe(seconds);
    expect(verdicts.filter((v) => v.rebuildMic)).toHaveLength(1);

    const watch = new VoiceWatch();
    const at = (t: number) => watch.step({ ...base, ...silentChain }, t).rebuildMic;
    expect(at(0) || at(MUTED_CHAIN_MS)).toBe(true);
    expect(at(MUTED_CHAIN_MS + REBUILD_SPACING_MS - 1000)).toBe(false);
    expect(at(MUTED_CHAIN_MS + REBUILD_SPACING_MS + MUTED_CHAIN_MS)).toBe(true);
  });

  it.each([
    ["the microphone is off or muted", { micLive: false }],
    ["the capture itself is quiet", { inputLevel: 0.002 }],
    ["the capture is the room's background (a fan), which the chain is there to take away", { inputLevel: 0.02 }],
    ["the sender sends sound", { sentLevel: 0.02 }],
    ["the chain does not tell its capture level", { inputLevel: null }],
    ["the sender reports no level", { sentLevel: null }],
  ])("leaves the microphone alone when %s", (_what, over) => {
    const verdicts = run(Array.from({ length: 12 }, () => ({ inputLevel: 0.08, sentLevel: 0.001, ...over })));
    expect(verdicts.some((v) => v.rebuildMic)).toBe(false);
  });

  it("needs the silence without a break: one sent sound starts the count again", () => {
    const quiet = { sentLevel: 0.001 };
    const verdicts = run([quiet, quiet, quiet, {}, quiet, quiet, quiet, quiet, quiet]);
    expect(verdicts.findIndex((v) => v.rebuildMic)).toBe(8);
  });
});
