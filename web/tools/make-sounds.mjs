// Writes the interface sounds into public/sounds/ (RIFF WAVE, 16-bit PCM, mono, 44100 Hz; a format chunk and a
// data chunk only) and the Bip's alarm and the two notice sounds into public/ (the same format at 48000 Hz
// stereo, with an INFO list chunk naming the sound before the data). Each is a synthesised tone shaped by its
// use; pairs have equal lengths.
// Run: node tools/make-sounds.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const RATE = 44100;
const PUBLIC = join(dirname(fileURLToPath(import.meta.url)), "..", "public");
const OUT = join(PUBLIC, "sounds");
const ALARM_RATE = 48000;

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

// The squad call alarm: 8.28 s of a two-tone ring, six rings of 0.92 s with a short pause after each pair,
// loud enough to be heard over a game. The notice sounds are chimes: a rising one for opening (2.0 s) and a
// two-note one for a notice (1.0 s).
const RING = [[988, 988], [1319, 1319], [988, 988], [1319, 1319]];
const ALARM = {
  bip: [8.28, Array.from({ length: 9 }, (_, i) => (i % 3 === 2 ? [[0, 0]] : RING)).flat()],
  notify: [1.0, [[784, 784], [1047, 1047]]],
  open: [2.0, [[523, 659], [659, 784], [784, 1047]]],
};

// An INFO list chunk: the sound's name and the program that made it, each text NUL-ended and padded to an
// even length.
function infoChunk(name) {
  const fields = [["INAM", name], ["ISFT", "Mirevalta"]].map(([id, value]) => {
    const text = Buffer.from(`${value}\0`, "ascii");
    const padded = Buffer.concat([text, Buffer.alloc(text.length % 2)]);
    const head = Buffer.alloc(8);
    head.write(id, 0, "ascii");
    head.writeUInt32LE(text.length, 4);
    return Buffer.concat([head, padded]);
  });
  const body = Buffer.concat([Buffer.from("INFO", "ascii"), ...fields]);
  const head = Buffer.alloc(8);
  head.write("LIST", 0, "ascii");
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}

function wav(seconds, tones, rate = RATE, channels = 1, info = null) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2 * channels);
  const per = Math.ceil(frames / tones.length);
  let phase = 0;
  for (let i = 0; i < frames; i++) {
    const t = Math.min(tones.length - 1, Math.floor(i / per));
    const [f0, f1] = tones[t];
    const local = (i - t * per) / per;
    const freq = f0 + (f1 - f0) * local;
    phase += (2 * Math.PI * freq) / rate;
    // A quick rise and a soft fall on every tone, so nothing clicks.
    const envelope = Math.min(1, local * 40) * Math.pow(1 - local, 1.5);
    const sample = Math.sin(phase) * envelope * 0.45;
    for (let c = 0; c < channels; c++) data.writeInt16LE(Math.round(sample * 32767), (i * channels + c) * 2);
  }
  const list = info === null ? Buffer.alloc(0) : infoChunk(info);
  const header = Buffer.alloc(36);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + list.length + data.length, 4);
  header.write("WAVE", 8, "ascii");
  header.write("fmt ", 12, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2 * channels, 28);
  header.writeUInt16LE(2 * channels, 32);
  header.writeUInt16LE(16, 34);
  const dataHead = Buffer.alloc(8);
  dataHead.write("data", 0, "ascii");
  dataHead.writeUInt32LE(data.length, 4);
  return Buffer.concat([header, list, dataHead, data]);
}

mkdirSync(OUT, { recursive: true });
for (const [name, [seconds, tones]] of Object.entries(SOUNDS)) {
  writeFileSync(join(OUT, `sfx_${name}.wav`), wav(seconds, tones));
}
for (const [name, [seconds, tones]] of Object.entries(ALARM)) {
  writeFileSync(join(PUBLIC, `${name}.wav`), wav(seconds, tones, ALARM_RATE, 2, name));
}
console.log(`${Object.keys(SOUNDS).length} sons em ${OUT}, ${Object.keys(ALARM).length} em ${PUBLIC}`);
