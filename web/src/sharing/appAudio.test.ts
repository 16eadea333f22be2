import { describe, expect, it, vi } from "vitest";
import { chunkToAudioData } from "./appAudio";

class FakeAudioData {
  constructor(public init: Record<string, unknown>) {}
}

describe("application audio chunks", () => {
  it("a 3840-byte chunk is one AudioData of 480 stereo frames and 10 ms; an empty one is dropped", () => {
    vi.stubGlobal("AudioData", FakeAudioData);
    const chunk = chunkToAudioData(new ArrayBuffer(3840), 20000);
    expect((chunk?.data as unknown as FakeAudioData).init).toMatchObject({
      format: "f32",
      sampleRate: 48000,
      numberOfFrames: 480,
      numberOfChannels: 2,
      timestamp: 20000,
    });
    expect(chunk?.next).toBe(30000);
    expect(chunkToAudioData(new ArrayBuffer(0), 0)).toBeNull();
    vi.unstubAllGlobals();
  });
});
