// Writes the interface sounds into public/sounds/: RIFF WAVE, 16-bit PCM, mono, 44100 Hz, a format chunk and
// a data chunk only. Each is a short synthesised tone shaped by its use; pairs have equal lengths.
// Run: node tools/make-sounds.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const RATE = 44100;
const OUT = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "sounds");

// name: seconds and the tones (frequency start → end in Hz) played one after another.
const SOUNDS = {
  voice_join: [0.35, [[440, 660], [660, 880]]],
  voice_leave: [0.35, [[880, 660], [660, 440]]],
  peer_join: [0.14, [[700, 900]]],
  peer_leave: [0.16, [[900, 650]]],
  stream_start: [0.38, [[520, 520], [780, 780], [1040, 1040]]],
  stream_stop: [0.38, [[1040, 1040], [780, 780], [520, 520]]],
  mute: [0.09, [[600, 420]]],
  unmute: [0.09, [[420, 600]]],
  deafen: [0.19, [[500, 300]]],
  undeafen: [0.19, [[300, 500]]],
  message_in: [0.27, [[880, 880], [1175, 1175]]],
  message_sent: [0.1, [[990, 1320]]],
  reaction: [0.13, [[1320, 1760]]],
  error: [0.3, [[220, 180], [180, 160]]],
  success: [0.33, [[660, 660], [990, 990]]],
};

function wav(seconds, tones) {
  const frames = Math.round(seconds * RATE);
  const data = Buffer.alloc(frames * 2);
  const per = Math.ceil(frames / tones.length);
  let phase = 0;
  for (let i = 0; i < frames; i++) {
    const t = Math.min(tones.length - 1, Math.floor(i / per));
    const [f0, f1] = tones[t];
    const local = (i - t * per) / per;
    const freq = f0 + (f1 - f0) * local;
    phase += (2 * Math.PI * freq) / RATE;
    // A quick rise and a soft fall on every tone, so nothing clicks.
    const envelope = Math.min(1, local * 40) * Math.pow(1 - local, 1.5);
    const sample = Math.sin(phase) * envelope * 0.45;
    data.writeInt16LE(Math.round(sample * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8, "ascii");
  header.write("fmt ", 12, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

mkdirSync(OUT, { recursive: true });
for (const [name, [seconds, tones]] of Object.entries(SOUNDS)) {
  writeFileSync(join(OUT, `sfx_${name}.wav`), wav(seconds, tones));
}
console.log(`${Object.keys(SOUNDS).length} sons em ${OUT}`);
