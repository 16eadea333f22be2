// The real RNNoise (the noise suppression library's WebAssembly builds) over a 440 Hz tone at a voice's
// level, with the holes the echo canceller leaves after reconnections: every other 10 ms block zero-filled
// for a few seconds. The library's own worklet, which keeps one denoise state, is run beside ours over the
// same sound to show that the sound does silence RNNoise.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { beforeAll, describe, expect, it } from "vitest";
import { GapAwareDenoiser } from "./gapAwareDenoiser";
import { Rnnoise } from "./rnnoiseModule";

const RATE = 48000;
const BLOCK = 128;
const AMPLITUDE = 0.35; // RMS 0.25, the level the program's tone is sent at

const LIBRARY = "@sapphi-red/web-noise-suppressor";

function wasm(file: string): ArrayBuffer {
  const bytes = readFileSync(createRequire(import.meta.url).resolve(`${LIBRARY}/${file}`));
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

interface Chain {
  process(block: Float32Array): Float32Array;
}

type LibraryProcessor = { processor?: unknown; process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean };
let LibraryWorklet: new (options: unknown) => LibraryProcessor;

beforeAll(async () => {
  // The library's worklet, run against a stand-in of the audio thread's globals; its WebAssembly loader
  // takes this for Node and wants a folder it never reads from, the binary being given.
  const g = globalThis as Record<string, unknown>;
  g.__dirname = "/";
  g.AudioWorkletProcessor = class {
    port = { addEventListener() {}, postMessage() {} };
  };
  g.registerProcessor = (_name: string, cls: typeof LibraryWorklet) => {
    LibraryWorklet = cls;
  };
  await import(`${LIBRARY}/rnnoiseWorklet.js`);
});

async function libraryChain(binary: ArrayBuffer): Promise<Chain> {
  const node = new LibraryWorklet({ processorOptions: { wasmBinary: binary, maxChannels: 1 } });
  await expect.poll(() => node.processor, { timeout: 10_000 }).toBeDefined();
  return {
    process(block) {
      const out = new Float32Array(BLOCK);
      node.process([[block]], [[out]]);
      return out;
    },
  };
}

async function ourChain(binary: ArrayBuffer): Promise<Chain> {
  const denoiser = new GapAwareDenoiser(await Rnnoise.load(binary));
  return {
    process(block) {
      const out = new Float32Array(BLOCK);
      denoiser.process(block, block, out);
      return out;
    },
  };
}

/**
 * Seconds of tone, of tone with every other 10 ms block zero-filled, and of tone again; the RMS level of the
 * chain's output in each second.
 */
function levelsPerSecond(chain: Chain, seconds: { before: number; holes: number; after: number }): number[] {
  const total = (seconds.before + seconds.holes + seconds.after) * RATE;
  const holesFrom = seconds.before * RATE;
  const holesTo = holesFrom + seconds.holes * RATE;
  const levels: number[] = [];
  let sum = 0;
  let count = 0;
  for (let n = 0; n < total; ) {
    const block = new Float32Array(BLOCK);
    for (let i = 0; i < BLOCK; i++, n++) {
      // Holes on the second half of each 20 ms, a placing that does silence the library's chain.
      const hole = n >= holesFrom && n < holesTo && n % 960 >= 480;
      block[i] = hole ? 0 : AMPLITUDE * Math.sin((2 * Math.PI * 440 * n) / RATE);
    }
    for (const v of chain.process(block)) sum += v * v;
    count += BLOCK;
    if (count >= RATE) {
      levels.push(Math.sqrt(sum / count));
      sum = 0;
      count = 0;
    }
  }
  return levels;
}

const SPAN = { before: 5, holes: 5, after: 8 };
const SENT = 0.2; // near the tone's own 0.25: RNNoise leaves a steady tone as it is

describe.each(["rnnoise.wasm", "rnnoise_simd.wasm"])("the microphone's RNNoise (%s) after a run of holes in the capture", (file) => {
  it("one state kept through the holes (the library's worklet) comes to silence the tone for good", async () => {
    const levels = levelsPerSecond(await libraryChain(wasm(file)), SPAN);
    expect(levels[SPAN.before - 1]).toBeGreaterThan(SENT);
    // Seconds after the holes stopped, the tone goes in as before and next to nothing comes out.
    expect(Math.max(...levels.slice(-3))).toBeLessThan(0.01);
  });

  it("ours passes the capture through the holes and sends the tone at its level once they stop", async () => {
    const levels = levelsPerSecond(await ourChain(wasm(file)), SPAN);
    expect(levels[SPAN.before - 1]).toBeGreaterThan(SENT);
    // Through the holes half the blocks are gone, so half the energy (0.7 of the level) passes as it is.
    expect(Math.min(...levels.slice(SPAN.before, SPAN.before + SPAN.holes))).toBeGreaterThan(0.6 * 0.25);
    for (const level of levels.slice(-SPAN.after + 1)) expect(level).toBeGreaterThan(SENT);
  });
});
