import { describe, expect, it } from "vitest";
import { type RateSample, type VideoStats, gpuLabelOf, readVideoStats, statsLineText, statsLineTone } from "./videoStats";

const report = (...entries: Record<string, unknown>[]) => new Map(entries.map((e, i) => [String(e.id ?? `e${i}`), e]));
const pair = { type: "candidate-pair", state: "succeeded", nominated: true, localCandidateId: "local", currentRoundTripTime: 0.0234 };

describe("reading a video sample", () => {
  it("takes the widest layer and computes the rate from the previous read, 0 on the first", () => {
    const stored: RateSample[] = [];
    const read = (bytes: number, timestamp: number, previous: RateSample | null) =>
      readVideoStats(
        report(
          { id: "low", type: "outbound-rtp", kind: "video", frameWidth: 640, bytesSent: 1, timestamp },
          { id: "high", type: "outbound-rtp", kind: "video", frameWidth: 1920, frameHeight: 1080, framesPerSecond: 59.6, bytesSent: bytes, timestamp, codecId: "c", encoderImplementation: "NVENC", framesEncoded: 100, framesSent: 97, qualityLimitationReason: "bandwidth" },
          { id: "c", type: "codec", mimeType: "video/H264" },
          { id: "local", type: "local-candidate", candidateType: "host", protocol: "udp" },
          pair,
        ),
        "outbound-rtp",
        previous,
        (s) => stored.push(s),
      );
    const first = read(1_000_000, 10_000, null)!;
    expect([first.kbps, first.width, first.fps, first.codec, first.hardware, first.dropped, first.limitedBy, first.transport, first.rttMs, first.bufferMs]).toEqual([
      0, 1920, 60, "H264", true, 3, "bandwidth", "udp", 23, null,
    ]);
    const second = read(3_000_000, 12_000, stored[0]!)!;
    expect(second.kbps).toBe(8000);
    // A sample that is not newer gives no rate rather than a division by nothing.
    expect(read(3_000_000, 12_000, stored[1]!)!.kbps).toBe(0);
    // A stream started again counts from nothing: its first read after the old one's is no negative rate.
    expect(read(40_000, 14_000, stored[2]!)!.kbps).toBe(0);
    expect(read(540_000, 16_000, stored[3]!)!.kbps).toBe(2000);
  });

  it("inbound: the decoder, dropped frames, the buffer, a relay path; nothing without video", () => {
    const s = readVideoStats(
      report(
        { type: "inbound-rtp", kind: "video", frameWidth: 1280, frameHeight: 720, bytesReceived: 5, decoderImplementation: "libvpx", framesDropped: 4, jitterBufferDelay: 12, jitterBufferEmittedCount: 200 },
        { id: "local", type: "local-candidate", candidateType: "relay", protocol: "udp" },
        pair,
      ),
      "inbound-rtp",
      null,
      () => {},
    )!;
    expect([s.hardware, s.dropped, s.bufferMs, s.transport, s.limitedBy, s.codec]).toEqual([false, 4, 60, "relay", null, "—"]);
    expect(readVideoStats(report({ type: "inbound-rtp", kind: "audio" }), "inbound-rtp", null, () => {})).toBeNull();
  });
});

const sample: VideoStats = {
  limitedBy: "none", dropped: 0, rttMs: null, transport: "udp", width: 1920, height: 1080, fps: 60, kbps: 7950,
  codec: "H264", implementation: "NVENC", hardware: true, bufferMs: null,
};

describe("the statistics line", () => {
  it.each([
    ["a GPU share", sample, "1080p · 60 fps · 8.0 Mbps · H264 · NVENC (NVIDIA) · UDP", "gpu"],
    ["a watched stream decoded on the GPU", { ...sample, bufferMs: 80, rttMs: 12 }, "1080p · 60 fps · 8.0 Mbps · H264 · decodificação na GPU · UDP 12 ms · buffer 80 ms", "gpu"],
    ["a CPU encoder held back", { ...sample, hardware: false, limitedBy: "cpu", dropped: 5 }, "1080p · 60 fps · 8.0 Mbps · H264 · CPU (sem aceleração) · UDP · 5 quadros perdidos · limitado pela CPU", "warn"],
    ["a TCP path of unknown hardware", { ...sample, hardware: null, transport: "tcp" as const, limitedBy: "other" }, "1080p · 60 fps · 8.0 Mbps · H264 · TCP (lento) · limitado", "warn"],
    ["the first sample", { ...sample, kbps: 0, transport: null }, "1080p · 60 fps · 0.0 Mbps · H264 · NVENC (NVIDIA)", "gpu"],
  ])("%s", (_, stats, text, tone) => {
    expect(statsLineText(stats, "NVENC (NVIDIA)")).toBe(text);
    expect(statsLineTone(stats)).toBe(tone);
  });

  it.each([
    ["ANGLE (NVIDIA GeForce RTX 3070)", "NVENC (NVIDIA)"],
    ["AMD Radeon RX 6700", "AMF (AMD)"],
    ["Mesa Intel(R) UHD Graphics 620", "Quick Sync (Intel)"],
    ["SwiftShader", "GPU"],
  ])("the renderer %s is labelled %s", (renderer, label) => expect(gpuLabelOf(renderer)).toBe(label));
});
