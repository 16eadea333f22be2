// The sound files the page and the asset table carry: real WAV tones of the stated format and length.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const PUBLIC = join(__dirname, "..", "..", "public");

function wavInfo(path: string) {
  const bytes = readFileSync(path);
  const fmt = 12;
  const channels = bytes.readUInt16LE(fmt + 10);
  const rate = bytes.readUInt32LE(fmt + 12);
  const bits = bytes.readUInt16LE(fmt + 22);
  const dataSize = bytes.readUInt32LE(40);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset + 44, dataSize / 2);
  let peak = 0;
  for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
  return {
    riff: bytes.toString("ascii", 0, 4) + bytes.toString("ascii", 8, 12),
    channels,
    rate,
    bits,
    seconds: dataSize / (rate * channels * (bits / 8)),
    audible: peak > 1000,
  };
}

describe("built-in sound files", () => {
  it.each([
    ["bip.wav", 8.28],
    ["notify.wav", undefined],
    ["open.wav", undefined],
  ])("%s is a 48 kHz stereo 16-bit tone", (name, seconds) => {
    const info = wavInfo(join(PUBLIC, name));
    expect(info).toMatchObject({ riff: "RIFFWAVE", channels: 2, rate: 48000, bits: 16, audible: true });
    if (seconds !== undefined) expect(info.seconds).toBeCloseTo(seconds, 2);
    else expect(info.seconds).toBeGreaterThan(0.1);
  });
});
