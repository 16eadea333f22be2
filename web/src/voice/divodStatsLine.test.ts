// The statistics line of the own Divod stream: the engine's figures as the stage shows them.
import { describe, expect, it } from "vitest";
import { divodVideoStats, encoderLabel } from "../stream/options";
import { statsLineText } from "./videoStats";

describe("the Divod statistics line", () => {
  const source = { kind: "monitor" as const, label: "Tela", width: 1920, height: 1080, fps: 60 };
  it.each([
    ["a hardware encoder names the GPU", "h264_nvenc", 1, "1080p · 60 fps · 8.0 Mbps · H264 · Placa X · UDP"],
    ["Media Foundation is the software path", "h264_mf", 1, "1080p · 60 fps · 8.0 Mbps · H264 · CPU (sem aceleração) · UDP"],
    ["so is libx264, the engine's encoder without a graphics card", "libx264", 1, "1080p · 60 fps · 8.0 Mbps · H264 · CPU (sem aceleração) · UDP"],
    ["a slow encoder says what holds it back", "h264_amf", 0.8, "1080p · 60 fps · 8.0 Mbps · H264 · Placa X · UDP · limitado pela CPU"],
  ])("%s", (_name, encoder, speed, line) => {
    const stats = divodVideoStats({ fps: 59.6, kbps: 8000, dropped: 0, speed, encoder }, source);
    expect(statsLineText(stats, "Placa X")).toBe(line);
    expect(stats.implementation).toBe(encoderLabel(encoder));
  });

  // The engine's speed as its progress blocks give it: its first block, written before any output, says
  // "N/A", which reaches the page as 0; "speed=   1x" at the rate; a figure under 0.95 when it falls behind.
  it.each([
    ["the first block, before the engine has a speed", 0, "none"],
    ["the engine at its rate", 1, "none"],
    ["the engine just at the bound", 0.95, "none"],
    ["the engine falling behind", 0.94, "cpu"],
    ["the engine well behind", 0.5, "cpu"],
  ])("%s: speed %s is limited by %s", (_name, speed, limitedBy) => {
    expect(divodVideoStats({ fps: 60, kbps: 8000, dropped: 0, speed, encoder: "libx264" }, source).limitedBy).toBe(limitedBy);
  });

  it("without a source the line has no size, so it shows nothing rather than \"0p\"", () => {
    expect(divodVideoStats({ fps: 60, kbps: 8000, dropped: 0, speed: 1, encoder: "h264_nvenc" }, null).width).toBe(0);
  });
});
