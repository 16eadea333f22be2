// The real RNNoise, through the microphone's chain, over what the program's RNNoise was given after a
// reconnection while its microphone heard a steady 440 Hz tone: the fixture is one second of it (16-bit,
// lossless), the echo canceller pushing blocks of the tone down by up to 40 dB. Set between seconds of
// the clean tone, it starts RNNoise taking the tone for the steady noise it is there to remove: the clean
// tone after it fades second by second, as in the program, where a clean tone alone passes for minutes. A
// voice (the real ffmpeg's speech synthesis) under the same dips, the fixture's level block by block,
// passes whole: the fade belongs to a stationary tone, not to speech.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { GapAwareDenoiser, LATENCY } from "./gapAwareDenoiser";
import { FRAME, Rnnoise } from "./rnnoiseModule";

const RATE = 48000;
const BLOCK = 128;
const OMEGA = (2 * Math.PI * 440) / RATE;
const LEVEL = 0.0875; // the tone's level in the program's capture, about −21 dBFS
const LEAD = 2 * RATE;
const AFTER = 40 * RATE;
/** Two periods of the tone (48000 / 440 samples each): the window its level and phase are read over. */
const PERIODS = 218;
const DIP_BLOCK = 96;

function wasm(file: string): ArrayBuffer {
  const bytes = readFileSync(createRequire(import.meta.url).resolve(`@sapphi-red/web-noise-suppressor/${file}`));
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

function decode(args: string[]): Float32Array {
  const raw = execFileSync("ffmpeg", ["-loglevel", "error", ...args, "-ar", String(RATE), "-ac", "1", "-f", "f32le", "-"], {
    maxBuffer: 64 << 20,
  });
  return new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
}

const recorded = decode(["-i", join(dirname(fileURLToPath(import.meta.url)), "fixtures", "echoCancellerTone.flac")]);

/** The tone's amplitude and phase in `samples` around `at`. */
function toneAt(samples: Float32Array, at: number): { amplitude: number; phase: number } {
  let c = 0;
  let s = 0;
  for (let k = at; k < at + PERIODS; k++) {
    c += (samples[k] ?? 0) * Math.cos(OMEGA * k);
    s += (samples[k] ?? 0) * Math.sin(OMEGA * k);
  }
  return { amplitude: (2 * Math.hypot(c, s)) / PERIODS, phase: Math.atan2(c, s) };
}

/** The clean tone, the recorded second, the clean tone again, each joined to the next in phase. */
function toneWithDips(): Float32Array {
  const length = LEAD + recorded.length + AFTER;
  const first = toneAt(recorded, 0).phase;
  const last = toneAt(recorded, recorded.length - PERIODS).phase;
  const A = LEVEL * Math.SQRT2;
  return Float32Array.from({ length }, (_, n) => {
    const k = n - LEAD;
    if (k < 0) return A * Math.sin(OMEGA * k + first);
    if (k < recorded.length) return recorded[k] ?? 0;
    return A * Math.sin(OMEGA * k + last);
  });
}

function cleanTone(): Float32Array {
  return Float32Array.from({ length: LEAD + recorded.length + AFTER }, (_, n) => LEVEL * Math.SQRT2 * Math.sin(OMEGA * n));
}

let spoken: Float32Array | null = null;

/** Sentences from ffmpeg's synthesiser at the tone's level while voiced, repeated to the length. */
function speech(): Float32Array {
  spoken ??= (() => {
    const text = "Ana fala com Bruno na sala de voz enquanto os servidores falham. O servidor parou e voltou.";
    const samples = decode(["-f", "lavfi", "-i", `flite=text='${text}':voice=slt`]);
    const voiced = voicedFrames(samples, 0.01);
    const level = Math.sqrt(voiced.reduce((sum, f) => sum + rms(frameOf(samples, f)) ** 2, 0) / voiced.length);
    return samples.map((v) => (v * LEVEL) / level);
  })();
  const clip = spoken;
  return Float32Array.from({ length: LEAD + recorded.length + AFTER }, (_, n) => clip[n % clip.length] ?? 0);
}

/** The voice, with the fixture's level (against the steady tone's) put on it block by block. */
function speechWithDips(): Float32Array {
  const voice = speech();
  for (let k = 0; k + DIP_BLOCK <= recorded.length; k += DIP_BLOCK) {
    const gain = Math.min(1, toneAt(recorded, Math.max(0, k + DIP_BLOCK / 2 - PERIODS / 2)).amplitude / (LEVEL * Math.SQRT2));
    for (let n = LEAD + k; n < LEAD + k + DIP_BLOCK; n++) voice[n] = (voice[n] ?? 0) * gain;
  }
  return voice;
}

function rms(samples: Float32Array): number {
  let sum = 0;
  for (const v of samples) sum += v * v;
  return Math.sqrt(sum / samples.length);
}

function frameOf(samples: Float32Array, f: number): Float32Array {
  return samples.subarray(f * FRAME, (f + 1) * FRAME);
}

/** The frames where the sound is at a voice's level (the pauses between words left out). */
function voicedFrames(samples: Float32Array, floor = LEVEL / 4): number[] {
  const frames: number[] = [];
  for (let f = 0; (f + 1) * FRAME <= samples.length; f++) if (rms(frameOf(samples, f)) > floor) frames.push(f);
  return frames;
}

/** Per second after the recorded one, the level the chain sent against the level that went in, voiced frames. */
async function sentPerSecond(binary: ArrayBuffer, input: Float32Array): Promise<number[]> {
  const denoiser = new GapAwareDenoiser(await Rnnoise.load(binary));
  const output = new Float32Array(input.length);
  for (let n = 0; n + BLOCK <= input.length; n += BLOCK) {
    const block = input.slice(n, n + BLOCK);
    const out = new Float32Array(BLOCK);
    denoiser.process(block, block, out);
    output.set(out, n);
  }
  const sent = output.subarray(LATENCY);
  const voiced = new Set(voicedFrames(input));
  const ratios: number[] = [];
  for (let from = LEAD + recorded.length; from + RATE <= sent.length; from += RATE) {
    let into = 0;
    let out = 0;
    for (let f = from / FRAME; f < (from + RATE) / FRAME; f++) {
      if (!voiced.has(f)) continue;
      into += rms(frameOf(input, f)) ** 2;
      out += rms(frameOf(sent, f)) ** 2;
    }
    ratios.push(Math.sqrt(out / into));
  }
  return ratios;
}

describe.each(["rnnoise.wasm", "rnnoise_simd.wasm"])("the microphone's RNNoise (%s) after the echo canceller's dips", (file) => {
  it.each([
    ["a clean tone", cleanTone],
    ["a voice", speech],
    ["a voice under the recorded dips", speechWithDips],
  ] as const)("%s: sent at its level every second", async (_name, sound) => {
    for (const ratio of await sentPerSecond(wasm(file), sound())) expect(ratio).toBeGreaterThan(0.8);
  });

  it("a tone after the recorded second: taken for noise, fading second by second", async () => {
    const ratios = await sentPerSecond(wasm(file), toneWithDips());
    expect(ratios[2]).toBeGreaterThan(0.8);
    expect(Math.max(...ratios.slice(-5))).toBeLessThan(0.5);
  });
});
