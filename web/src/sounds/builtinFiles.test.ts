// The sound files the page and the asset table carry: real WAV tones of the stated format and length.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const PUBLIC = join(__dirname, "..", "..", "public");

// Walks the chunks after "RIFF" and "WAVE": each an id, a size and its bytes, padded to an even length.
function chunks(bytes: Buffer): Map<string, Buffer> {
  const found = new Map<string, Buffer>();
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    found.set(id === "LIST" ? `LIST:${bytes.toString("ascii", at + 8, at + 12)}` : id, bytes.subarray(at + 8, at + 8 + size));
    at += 8 + size + (size % 2);
  }
  return found;
}

function wavInfo(path: string) {
  const bytes = readFileSync(path);
  const parts = chunks(bytes);
  const fmt = parts.get("fmt ")!;
  const data = parts.get("data")!;
  const channels = fmt.readUInt16LE(2);
  const rate = fmt.readUInt32LE(4);
  const bits = fmt.readUInt16LE(14);
  const samples = new Int16Array(data.buffer, data.byteOffset, data.length / 2);
  let peak = 0;
  for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
  const ids = [...parts.keys()];
  return {
    riff: bytes.toString("ascii", 0, 4) + bytes.toString("ascii", 8, 12),
    riffSize: bytes.readUInt32LE(4) === bytes.length - 8,
    chunks: ids,
    infoBeforeData: ids.includes("LIST:INFO") && ids.indexOf("LIST:INFO") < ids.indexOf("data"),
    channels,
    rate,
    bits,
    seconds: data.length / (rate * channels * (bits / 8)),
    audible: peak > 1000,
  };
}

describe("built-in sound files", () => {
  it.each([
    ["bip.wav", 8.28],
    ["notify.wav", 1.0],
    ["open.wav", 2.0],
  ])("%s is a 48 kHz stereo 16-bit tone of %s s with an INFO list before its data", (name, seconds) => {
    const info = wavInfo(join(PUBLIC, name));
    expect(info).toMatchObject({ riff: "RIFFWAVE", riffSize: true, infoBeforeData: true, channels: 2, rate: 48000, bits: 16, audible: true });
    expect(info.seconds).toBeCloseTo(seconds, 2);
  });

  it("the interface sounds are mono 44.1 kHz with a format and a data chunk only", () => {
    const info = wavInfo(join(PUBLIC, "sounds", "sfx_message_in.wav"));
    expect(info).toMatchObject({ chunks: ["fmt ", "data"], channels: 1, rate: 44100, bits: 16, audible: true });
    expect(info.seconds).toBeCloseTo(0.27, 2);
  });
});
